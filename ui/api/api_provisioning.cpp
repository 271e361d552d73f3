// The provisioning of an e-mail sign-in that the backend finishes later: the
// capability is stored before the first poll, so that the sign-in screens can
// resume it after a restart; one poll runs per provisioning id.
#include "ui/api/api_client.h"
#include "ui/records/lenient_json.h"

namespace ostrel::ui {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// A non-empty JSON string member, or none.
std::optional<QString> nonEmptyString(const Json& object, const char* key) {
  std::optional<QString> text = jsonStringOf(jsonMember(object, key));
  if (!text || text->isEmpty()) return std::nullopt;
  return text;
}

// Unix seconds as a time, clamped into what the clock can hold.
WallClock::time_point fromUnixSeconds(qint64 value) {
  const qint64 limit = std::chrono::duration_cast<seconds>(WallClock::duration::max()).count() - 1;
  return WallClock::time_point(seconds(std::clamp(value, -limit, limit)));
}

QCoro::Task<void> clearIgnoringFailure() {
  try {
    auto clear = ApiClient::_provisioningStore().clear();
    co_await clear;
  } catch (...) {
    // A capability left behind is deleted by the next sign-in or start.
  }
}

}  // namespace

QCoro::Task<std::optional<Json>> ApiClient::_completeProvisioning(std::optional<Json> answer, QString authMethod) {
  if (!answer) co_return std::nullopt;
  if (jsonStringOf(jsonMember(*answer, "status")) != QStringLiteral("pending")) co_return answer;
  const std::optional<QString> id = nonEmptyString(*answer, "provision_id");
  const std::optional<QString> secret = nonEmptyString(*answer, "provision_secret");
  const std::optional<QString> deviceId = nonEmptyString(*answer, "device_id");
  const Json* expiresAt = jsonMember(*answer, "expires_at");
  if (!id || !secret || !deviceId || !expiresAt || !expiresAt->is_number_integer() ||
      (expiresAt->is_number_unsigned() && expiresAt->get<std::uint64_t>() > std::uint64_t(INT64_MAX))) {
    co_return std::nullopt;
  }
  ProvisioningCapability capability{*id, *secret, *deviceId, expiresAt->get<qint64>(), authMethod};
  try {
    auto write = _provisioningStore().write(capability);
    co_await write;
  } catch (...) {
    co_return std::nullopt;  // unstored, a restart could not resume it: the screen shows its error
  }
  auto poll = _pollProvisioningSingleFlight(std::move(capability));
  co_return co_await poll;
}

QCoro::Task<std::optional<Json>> ApiClient::_pollProvisioningSingleFlight(ProvisioningCapability capability) {
  PendingResult<std::optional<Json>> flight = _provisioningPolls().run(
      capability.id, [capability] { return _pollProvisioningCapability(capability); });
  auto result = flight.result();
  co_return co_await result;
}

QCoro::Task<std::optional<Json>> ApiClient::_pollProvisioningCapability(ProvisioningCapability capability) {
  const WallClock::time_point deadline = fromUnixSeconds(capability.expiresAt);
  Json body = Json::object();
  body["provision_id"] = jsonText(capability.id);
  body["provision_secret"] = jsonText(capability.secret);
  body["device_id"] = jsonText(capability.deviceId);
  while (now() < deadline) {
    auto send = _postJsonAnswer(QStringLiteral("/api/auth/provision/poll"), body,
                                {.retryPolicy = ApiRetryPolicy::idempotent, .timeout = seconds(20),
                                 .gate = ApiGatedEndpoint::provisionPoll});
    const std::optional<ApiAnswer> answer = co_await send;
    if (!answer || answer->status == 202) {
      const WallClock::time_point at = now();
      const std::int64_t retryAfter = answer ? parseRetryAfterSeconds(answer->header("retry-after"), at) : 0;
      const milliseconds asked = seconds(std::clamp<std::int64_t>(retryAfter, 1, 30));
      auto pause = time().delay(std::max(asked, _gates(ApiGatedEndpoint::provisionPoll).remaining(at)));
      co_await pause;
      continue;
    }
    if (answer->status == 200) {
      std::optional<Json> payload = _decodeJsonObject(answer->body);
      if (!payload || !nonEmptyString(*payload, "token")) co_return std::nullopt;
      (*payload)["_provisioning_ack_required"] = true;  // the completion deletes the capability
      co_return payload;
    }
    if (answer->status == 404) {
      auto clear = clearIgnoringFailure();
      co_await clear;
    }
    co_return std::nullopt;  // any other status (the local throttle answer too) leaves it stored
  }
  auto clear = clearIgnoringFailure();
  co_await clear;
  co_return std::nullopt;
}

QCoro::Task<std::optional<Json>> ApiClient::resumeProvisioning() {
  try {
    auto read = _provisioningStore().read();
    const std::optional<ProvisioningCapability> capability = co_await read;
    if (!capability) co_return std::nullopt;
    auto poll = _pollProvisioningSingleFlight(*capability);
    std::optional<Json> payload = co_await poll;
    if (payload) (*payload)["_provisioning_auth_method"] = jsonText(capability->authMethod);
    co_return payload;
  } catch (...) {
    co_return std::nullopt;  // an undecodable document stays until a sign-in replaces or acknowledges it
  }
}

QCoro::Task<void> ApiClient::acknowledgeProvisioning() {
  auto clear = clearIgnoringFailure();
  co_await clear;
}

}  // namespace ostrel::ui
