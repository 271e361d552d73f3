// One key of the per-user secure store at a time, behind a small seam: the
// session document and the pending provisioning are kept through it, and tests
// hand in a backend of their own.
#pragma once

#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace ostrel::ui {

// Read, write and delete of one key of the secure store. Failures of the store
// reach the caller as the store raised them (PlatformException).
class SecretStorageBackend {
 public:
  virtual ~SecretStorageBackend() = default;
  // None when the key is absent.
  virtual QCoro::Task<std::optional<QString>> read(QString key) const = 0;
  virtual QCoro::Task<void> write(QString key, QString value) const = 0;
  virtual QCoro::Task<void> remove(QString key) const = 0;
};

// The platform's per-user secure store (the "secure_storage" plug-in).
class PlatformSecretStorageBackend final : public SecretStorageBackend {
 public:
  QCoro::Task<std::optional<QString>> read(QString key) const override;
  QCoro::Task<void> write(QString key, QString value) const override;
  QCoro::Task<void> remove(QString key) const override;

  static std::shared_ptr<const SecretStorageBackend> shared();
};

}  // namespace ostrel::ui
