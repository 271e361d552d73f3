// A pending e-mail sign-in that the backend completes later, kept in the
// per-user secure store so that it survives a restart of the application: at
// most one at a time, under one key.
#pragma once

#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "ui/foundation/json.h"
#include "ui/foundation/secret_storage_backend.h"

namespace ostrel::ui {

inline constexpr char kProvisioningCapabilityKey[] = "ostrel.provisioning.capability.v1";

struct ProvisioningCapability {
  QString id;          // the backend's provisioning id
  QString secret;      // proves the client's right to the result
  QString deviceId;    // the device id the sign-in was started under
  qint64 expiresAt{};  // Unix seconds after which the provisioning is void
  QString authMethod;  // the sign-in method to report when it completes

  // Fails with FormatException "invalid provisioning capability" (not an
  // object, "version" not 1 or 2) or "invalid provisioning capability fields".
  // An absent or empty "auth_method" reads as "pending".
  static ProvisioningCapability fromJson(const Json& value);
  // "version" 2 first, then the fields in the order above.
  Json toJson() const;

  bool operator==(const ProvisioningCapability&) const = default;
};

class ProvisioningCapabilityStore {
 public:
  explicit ProvisioningCapabilityStore(
      std::shared_ptr<const SecretStorageBackend> backend = PlatformSecretStorageBackend::shared())
      : _backend(std::move(backend)) {}

  // None when nothing is stored; a document that cannot be decoded or
  // validated fails (the JSON reader's error or FormatException).
  QCoro::Task<std::optional<ProvisioningCapability>> read() const;
  QCoro::Task<void> write(ProvisioningCapability capability) const;
  QCoro::Task<void> clear() const;

 private:
  std::shared_ptr<const SecretStorageBackend> _backend;
};

}  // namespace ostrel::ui
