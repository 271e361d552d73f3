/*
 * Converts a pending provisioning capability to and from a versioned JSON document and keeps it in
 * a secret storage backend under one fixed key, so read, write and clear all address the same
 * single entry. fromJson accepts version 1 or 2 and checks every required field before building
 * the value. toJson always writes version 2 with the auth method. read parses the stored text and
 * lets parse and format failures reach its caller.
 */
#include "ui/api/provisioning_capability.h"

#include "ui/foundation/format_exception.h"

namespace ostrel::ui {
namespace {

QString key() { return QString::fromLatin1(kProvisioningCapabilityKey); }

}  // namespace

ProvisioningCapability ProvisioningCapability::fromJson(const Json& value) {
  if (!value.is_object()) throw FormatException(QStringLiteral("invalid provisioning capability"));
  const auto version = value.find("version");
  // The version is compared as a double, so 1.0 and 2.0 also pass.
  if (version == value.end() || !version->is_number() ||
      (version->get<double>() != 1 && version->get<double>() != 2)) {
    throw FormatException(QStringLiteral("invalid provisioning capability"));
  }
  const auto id = value.find("id");
  const auto secret = value.find("secret");
  const auto deviceId = value.find("device_id");
  const auto expiresAt = value.find("expires_at");
  // An unsigned expiry above INT64_MAX is rejected, so get<qint64> cannot wrap to a negative time.
  if (id == value.end() || !id->is_string() || secret == value.end() || !secret->is_string() ||
      deviceId == value.end() || !deviceId->is_string() || expiresAt == value.end() ||
      !expiresAt->is_number_integer() ||
      (expiresAt->is_number_unsigned() && expiresAt->get<std::uint64_t>() > std::uint64_t(INT64_MAX))) {
    throw FormatException(QStringLiteral("invalid provisioning capability fields"));
  }
  // The auth method starts as "pending" and is replaced only by a non-empty string, so a version-1
  // document without one reads as "pending".
  ProvisioningCapability capability{jsonString(*id), jsonString(*secret), jsonString(*deviceId),
                                    expiresAt->get<qint64>(), QStringLiteral("pending")};
  const auto method = value.find("auth_method");
  if (method != value.end() && method->is_string() && !method->get_ref<const std::string&>().empty()) {
    capability.authMethod = jsonString(*method);
  }
  return capability;
}

Json ProvisioningCapability::toJson() const {
  Json document = Json::object();
  document["version"] = 2;
  document["id"] = jsonText(id);
  document["secret"] = jsonText(secret);
  document["device_id"] = jsonText(deviceId);
  document["expires_at"] = expiresAt;
  document["auth_method"] = jsonText(authMethod);
  return document;
}

QCoro::Task<std::optional<ProvisioningCapability>> ProvisioningCapabilityStore::read() const {
  auto read = _backend->read(key());
  const std::optional<QString> text = co_await read;
  if (!text) co_return std::nullopt;
  // Errors from parseJson and fromJson are not caught here; they reach the caller of read.
  co_return ProvisioningCapability::fromJson(parseJson(text->toStdString()));
}

QCoro::Task<void> ProvisioningCapabilityStore::write(ProvisioningCapability capability) const {
  auto write = _backend->write(key(), QString::fromStdString(capability.toJson().dump()));
  co_await write;
}

QCoro::Task<void> ProvisioningCapabilityStore::clear() const {
  auto remove = _backend->remove(key());
  co_await remove;
}

}  // namespace ostrel::ui
