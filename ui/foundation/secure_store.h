// The per-user secure store for secrets, through the "secure_storage" plug-in
// (platform/plugins/secure_storage). Failures raise PlatformException with the
// plug-in's code ("corrupt", "insecure_file", "io_error", ...).
//
//   auto read = SecureStore::read("ostrel.session.secrets.v1");
//   std::optional<QString> document = co_await read;
//
// Tests: testing::FakeSecureStorage (ui/foundation/testing/fake_secure_storage.h).
#pragma once

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace ostrel::ui {

inline constexpr char kSecureStoragePlugin[] = "secure_storage";

class SecureStore {
 public:
  // The text under `key`, none when the key is absent.
  static QCoro::Task<std::optional<QString>> read(QString key);
  static QCoro::Task<void> write(QString key, QString value);
  // Deleting an absent key succeeds.
  static QCoro::Task<void> remove(QString key);
};

}  // namespace ostrel::ui
