// The session document in the per-user secure store: read, write, a write
// proved by reading it back, and a clear that leaves at most the empty
// document behind, through the storage seam that the other secrets of the UI
// share (SecretStorageBackend).
#pragma once

#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

#include "ui/account/session_secret_snapshot.h"
#include "ui/foundation/secret_storage_backend.h"

namespace ostrel::ui {

inline constexpr char kSessionSecretsKey[] = "ostrel.session.secrets.v1";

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
