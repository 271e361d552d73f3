// The session document in the per-user secure store: read, write, a write
// proved by reading it back, and a clear that leaves at most the empty
// document behind. SecretStorageBackend is the small storage seam shared with
// the other secrets of the UI.
#pragma once

#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

#include "ui/session_secret_snapshot.h"

namespace ostrel::ui {

inline constexpr char kSessionSecretsKey[] = "ostrel.session.secrets.v1";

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

// A verified write that did not read back what was written.
class SessionSecretStateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class SessionSecretStore {
 public:
  explicit SessionSecretStore(
      std::shared_ptr<const SecretStorageBackend> backend = PlatformSecretStorageBackend::shared())
      : _backend(std::move(backend)) {}

  // The stored snapshot, none when there is no document; an unreadable
  // document fails (JSON reader's error or FormatException).
  QCoro::Task<std::optional<SessionSecretSnapshot>> read() const;
  // Stores the normalised form of `snapshot` as compact JSON.
  QCoro::Task<void> write(SessionSecretSnapshot snapshot) const;
  // write, then read back: fails with SessionSecretStateError("secure session
  // write failed") unless the document reads back equal.
  QCoro::Task<void> writeVerified(SessionSecretSnapshot snapshot) const;
  // Overwrites the document with the empty snapshot (verified; its failure
  // stops the clear), then deletes the key, ignoring a failed delete.
  QCoro::Task<void> clear() const;

  const std::shared_ptr<const SecretStorageBackend>& backend() const { return _backend; }

 private:
  std::shared_ptr<const SecretStorageBackend> _backend;
};

}  // namespace ostrel::ui
