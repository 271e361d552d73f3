// The backend side of configuration recovery: the recovery-bot link and the
// redemption of a recovery code, each answer mapped to its status.
#include "ui/api/api_client.h"
#include "ui/records/lenient_json.h"

namespace ostrel::ui {
namespace {

using std::chrono::seconds;

// Both recovery calls share this per-request limit; the start call is sent with the idempotent
// retry policy and the redeem call with the never policy.
constexpr seconds kRecoveryTimeout{15};

std::optional<Json> bodyOf(const ApiAnswer& answer) { return ApiClient::_decodeJsonObject(answer.body); }

// Maps a start answer to its status. No answer or any 5xx gives unavailable. A 200 gives success
// only if the body is an object with a string "bot_url" and an integer "expires_at" that fits in
// qint64, and RecoveryBotClaim::tryParse accepts both against the client clock. A 401 or 403 gives
// its own status; any other status, such as 404 or 429, gives invalidResponse.
RecoveryStartResult startResult(const std::optional<ApiAnswer>& answer) {
  if (!answer || answer->status >= 500) return {RecoveryStartStatus::unavailable};
  switch (answer->status) {
    case 200: {
      const std::optional<Json> body = bodyOf(*answer);
      if (!body) return {RecoveryStartStatus::invalidResponse};
      const std::optional<QString> url = jsonStringOf(jsonMember(*body, "bot_url"));
      const Json* expiresAt = jsonMember(*body, "expires_at");
      if (!url || expiresAt == nullptr || !expiresAt->is_number_integer()) {
        return {RecoveryStartStatus::invalidResponse};
      }
      // An unsigned value beyond the signed range cannot be a time we hold.
      if (expiresAt->is_number_unsigned() && expiresAt->get<std::uint64_t>() > std::uint64_t(INT64_MAX)) {
        return {RecoveryStartStatus::invalidResponse};
      }
      std::optional<RecoveryBotClaim> claim = RecoveryBotClaim::tryParse(*url, expiresAt->get<qint64>(), ApiClient::time());
      if (!claim) return {RecoveryStartStatus::invalidResponse};
      return {RecoveryStartStatus::success, std::move(claim)};
    }
    case 401:
      return {RecoveryStartStatus::unauthorized};
    case 403:
      return {RecoveryStartStatus::forbidden};
    default:
      return {RecoveryStartStatus::invalidResponse};
  }
}

// "configs" must be a list of strings only.
std::optional<QStringList> stringList(const Json* value) {
  if (value == nullptr || !value->is_array()) return std::nullopt;
  QStringList list;
  for (const Json& entry : *value) {
    if (!entry.is_string()) return std::nullopt;
    list.append(jsonString(entry));
  }
  return list;
}

// A 200 needs a non-empty "config" string and a valid "configs" list, which may be empty. A 409 is
// told apart by its error key: "recovery_code_used" gives alreadyUsed, "device_limit" gives
// deviceLimit, and any other key gives invalidResponse. A 410 gives expired. As with start, a
// missing answer or a 5xx gives unavailable.
RecoveryRedeemResult redeemResult(const std::optional<ApiAnswer>& answer) {
  if (!answer || answer->status >= 500) return {RecoveryRedeemStatus::unavailable};
  switch (answer->status) {
    case 200: {
      const std::optional<Json> body = bodyOf(*answer);
      if (!body) return {RecoveryRedeemStatus::invalidResponse};
      const std::optional<QString> config = jsonStringOf(jsonMember(*body, "config"));
      std::optional<QStringList> configs = stringList(jsonMember(*body, "configs"));
      if (!config || config->isEmpty() || !configs) return {RecoveryRedeemStatus::invalidResponse};
      return {RecoveryRedeemStatus::success, RecoveryConfigBundle{*config, std::move(*configs)}};
    }
    case 401:
      return {RecoveryRedeemStatus::unauthorized};
    case 403:
      return {RecoveryRedeemStatus::forbidden};
    case 409: {
      const QString error = ApiClient::_errorKey(*answer);
      if (error == QLatin1String("recovery_code_used")) return {RecoveryRedeemStatus::alreadyUsed};
      if (error == QLatin1String("device_limit")) return {RecoveryRedeemStatus::deviceLimit};
      return {RecoveryRedeemStatus::invalidResponse};
    }
    case 410:
      return {RecoveryRedeemStatus::expired};
    default:
      return {RecoveryRedeemStatus::invalidResponse};
  }
}

}  // namespace

QCoro::Task<RecoveryStartResult> ApiClient::startRecovery(QString token) {
  // An empty token is answered locally as unauthorized, and no request is sent.
  if (token.isEmpty()) co_return RecoveryStartResult{RecoveryStartStatus::unauthorized};
  ApiHeaders headers = _authHeaders(token);
  headers.append({QStringLiteral("Cache-Control"), QStringLiteral("no-store")});
  // The start request has an empty body, and "Cache-Control: no-store" is added after the auth
  // headers.
  auto send = _send(apiPost(_http(), QStringLiteral("/api/config/recovery/start"), std::move(headers), QByteArray()),
                    {.retryPolicy = ApiRetryPolicy::idempotent, .timeout = kRecoveryTimeout});
  const std::optional<ApiAnswer> answer = co_await send;
  co_return startResult(answer);
}

QCoro::Task<RecoveryRedeemResult> ApiClient::redeemRecovery(QString token, RecoveryPayload payload) {
  if (token.isEmpty()) co_return RecoveryRedeemResult{RecoveryRedeemStatus::unauthorized};
  Json body = Json::object();
  // The body is version 1 of the signed recovery payload: the code, its expiry in seconds, and the
  // key id and signature as the payload holds them.
  body["v"] = 1;
  body["code"] = payload.code.toStdString();
  body["exp"] = payload.expiresAtSeconds();
  body["kid"] = payload.kid.toStdString();
  body["sig"] = payload.sig.toStdString();
  ApiHeaders headers{{QStringLiteral("Content-Type"), QStringLiteral("application/json")}};
  headers.append(_authHeaders(token));
  // With the never retry policy, a lost answer comes back as unavailable and the code is not sent
  // a second time.
  auto send = _send(apiPost(_http(), QStringLiteral("/api/config/recovery/redeem"), std::move(headers),
                            QByteArray::fromStdString(body.dump())),
                    {.retryPolicy = ApiRetryPolicy::never, .timeout = kRecoveryTimeout});
  const std::optional<ApiAnswer> answer = co_await send;
  co_return redeemResult(answer);
}

}  // namespace ostrel::ui
