/*
 * Forwards each call of the backend seam to SecureStore's static functions, so the store's
 * failures reach the caller unchanged. shared() hands out one process-wide instance, built on
 * first use.
 */
#include "ui/foundation/secret_storage_backend.h"

#include "ui/foundation/secure_store.h"

namespace ostrel::ui {

QCoro::Task<std::optional<QString>> PlatformSecretStorageBackend::read(QString key) const {
  auto call = SecureStore::read(std::move(key));
  co_return co_await call;
}

QCoro::Task<void> PlatformSecretStorageBackend::write(QString key, QString value) const {
  auto call = SecureStore::write(std::move(key), std::move(value));
  co_await call;
}

QCoro::Task<void> PlatformSecretStorageBackend::remove(QString key) const {
  auto call = SecureStore::remove(std::move(key));
  co_await call;
}

std::shared_ptr<const SecretStorageBackend> PlatformSecretStorageBackend::shared() {
  // A function-local static is initialised once, on the first call, and the same pointer is
  // returned on every call.
  static const auto backend = std::make_shared<const PlatformSecretStorageBackend>();
  return backend;
}

}  // namespace ostrel::ui
