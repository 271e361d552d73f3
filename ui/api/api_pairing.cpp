// The backend side of device pairing: the device-link operations of both ends
// and the TV or desktop approval, each answer mapped to its status enum.
#include <QtGlobal>
#include <cmath>
#include <limits>

#include "ui/api/api_client.h"
#include "ui/api/api_identity.h"
#include "ui/foundation/crypto.h"
#include "ui/foundation/uri_encoding.h"
#include "ui/records/lenient_json.h"
#include "ui/records/pairing_link.h"

namespace ostrel::ui {
namespace {

using std::chrono::seconds;

// A code lifetime the backend leaves out (or gives as below 1 s).
constexpr int kDefaultLinkLifetimeSeconds = 300;

// Content-Type comes first, and the bearer headers are added only for a non-empty token; linkClaim
// passes an empty one, so its POST carries no credentials.
ApiHeaders jsonHeaders(const QString& token) {
  ApiHeaders headers{{QStringLiteral("Content-Type"), QStringLiteral("application/json")}};
  if (!token.isEmpty()) headers.append(ApiClient::_authHeaders(token));
  return headers;
}

// Compact output with no indentation and non-ASCII left unescaped; the replace handler puts U+FFFD
// in place of invalid UTF-8 in strings instead of throwing.
QByteArray jsonPayload(const Json& body) {
  return QByteArray::fromStdString(body.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// The builder holds the shared client by reference and ApiClient::_send calls it once for each
// base it tries.
QCoro::Task<std::optional<ApiAnswer>> sendGet(QString path, ApiHeaders headers, ApiSendOptions options) {
  auto send = ApiClient::_send(apiGet(ApiClient::_http(), std::move(path), std::move(headers)), options);
  co_return co_await send;
}

// POST of `body` as JSON, with the bearer header for a token.
QCoro::Task<std::optional<ApiAnswer>> sendPost(QString path, QString token, Json body, ApiSendOptions options) {
  auto send = ApiClient::_send(apiPost(ApiClient::_http(), std::move(path), jsonHeaders(token), jsonPayload(body)),
                               options);
  co_return co_await send;
}

// None when no answer came; otherwise whatever _decodeJsonObject makes of the body text.
std::optional<Json> bodyOf(const std::optional<ApiAnswer>& answer) {
  return answer ? ApiClient::_decodeJsonObject(answer->body) : std::nullopt;
}

// A 404 that names its reason means the code is gone; a bare one may come
// from anything on the way (a proxy, an old backend).
bool goneWithReason(const ApiAnswer& answer) { return !ApiClient::_errorKey(answer).isEmpty(); }

// No answer and any status not listed give the default result. A 200 counts only when its body
// carries a well-formed code and a URL for that same code.
LinkCreateResult createResult(const std::optional<ApiAnswer>& answer) {
  if (!answer) return {};
  switch (answer->status) {
    case 200: {
      const std::optional<Json> body = bodyOf(answer);
      const QString code = ApiClient::_stringField(body, "code");
      const QString url = ApiClient::_stringField(body, "url");
      const std::optional<PairingCode> linked = parsePairingQr(url);
      // The URL must parse as a device-link QR naming exactly this code. A QR of another kind, or
      // one for another code, would not match what is shown, so the answer is dropped.
      if (!isPairingCode(code) || linked != PairingCode{PairingKind::deviceLink, code}) return {};
      // A missing or non-numeric expires_in reads as 0, which is below 1, so it becomes 300. For
      // example, 0 or -5 gives 300, while 120 stays 120.
      const int expiresIn = ApiClient::_intField(body);
      return {LinkCreateStatus::created, code, url, expiresIn < 1 ? kDefaultLinkLifetimeSeconds : expiresIn};
    }
    case 401:
      return {LinkCreateStatus::unauthorized};
    case 403:
      return {LinkCreateStatus::noAccount};
    case 429:
      return {LinkCreateStatus::rateLimited};
    default:
      return {};
  }
}

// Only the four known state strings count. Any other string, or none at all, gives the default
// result, the same as a failed request.
LinkStatusResult statusResult(const std::optional<ApiAnswer>& answer) {
  if (!answer) return {};
  switch (answer->status) {
    case 200: {
      const std::optional<Json> body = bodyOf(answer);
      const QString status = ApiClient::_stringField(body, "status");
      LinkState state;
      if (status == QLatin1String("waiting")) {
        state = LinkState::waiting;
      } else if (status == QLatin1String("claimed")) {
        state = LinkState::claimed;
      } else if (status == QLatin1String("approved")) {
        state = LinkState::approved;
      } else if (status == QLatin1String("denied")) {
        state = LinkState::denied;
      } else {
        return {};
      }
      return {state, ApiClient::_stringField(body, "device_name"), ApiClient::_intField(body)};
    }
    case 401:
      return {LinkState::unauthorized};
    case 403:
      return {LinkState::notOwner};
    case 404:
      // A 404 that carries an error key means the code has expired. A bare 404 is only
      // unavailable, because it may have come from something on the way.
      return {goneWithReason(*answer) ? LinkState::expired : LinkState::unavailable};
    case 429:
      return {LinkState::rateLimited};
    default:
      return {};
  }
}

// The answer must say ok: true. A denied flag from the backend wins over `allow`; otherwise the
// result follows what was asked for.
LinkApproveResult approveResult(const std::optional<ApiAnswer>& answer, bool allow) {
  if (!answer) return {};
  switch (answer->status) {
    case 200: {
      const std::optional<Json> body = bodyOf(answer);
      if (!body || !jsonIsTrue(jsonMember(*body, "ok"))) return {};
      if (jsonIsTrue(jsonMember(*body, "denied"))) return {LinkApproveStatus::denied};
      return {allow ? LinkApproveStatus::approved : LinkApproveStatus::denied,
              ApiClient::_stringField(body, "device_name")};
    }
    case 401:
      return {LinkApproveStatus::unauthorized};
    case 403:
      return {LinkApproveStatus::notOwner};
    case 404:
      return {goneWithReason(*answer) ? LinkApproveStatus::expired : LinkApproveStatus::unavailable};
    case 409:
      // Only the not_claimed key means no device has claimed the code yet. Any other 409, with
      // another key or none, reads as the code already used.
      return {ApiClient::_errorKey(*answer) == QLatin1String("not_claimed") ? LinkApproveStatus::notClaimed
                                                                             : LinkApproveStatus::used};
    case 429:
      return {LinkApproveStatus::rateLimited};
    default:
      return {};
  }
}

// Returns a bare status rather than a result struct, and unavailable stands for no answer, odd
// bodies and unlisted statuses alike.
LinkClaimStatus claimStatus(const std::optional<ApiAnswer>& answer) {
  if (!answer) return LinkClaimStatus::unavailable;
  switch (answer->status) {
    case 200:
      // A 200 is a claim only when its body says status "claimed".
      return ApiClient::_stringField(bodyOf(answer), "status") == QLatin1String("claimed")
                 ? LinkClaimStatus::claimed
                 : LinkClaimStatus::unavailable;
    case 400:
      return LinkClaimStatus::invalid;
    case 404:
      return goneWithReason(*answer) ? LinkClaimStatus::expired : LinkClaimStatus::unavailable;
    case 409:
      // same_device is told apart from every other 409, all of which mean another device holds the
      // code.
      return ApiClient::_errorKey(*answer) == QLatin1String("same_device") ? LinkClaimStatus::sameDevice
                                                                          : LinkClaimStatus::takenByOther;
    case 429:
      return LinkClaimStatus::rateLimited;
    default:
      return LinkClaimStatus::unavailable;
  }
}

LinkPoll pollResult(const std::optional<ApiAnswer>& answer) {
  // No answer, a rate limit or a server error gives the default result, with no status drawn from
  // the body.
  if (!answer || answer->status == 429 || answer->status >= 500) return {};
  std::optional<Json> body = bodyOf(answer);
  // Unlike goneWithReason, any body that decodes as a JSON object makes a 404 mean expired. A 404
  // without one is unavailable.
  if (answer->status == 404) return {body ? LinkPollStatus::expired : LinkPollStatus::unavailable};
  if (answer->status != 200 || !body) return {};
  const QString status = ApiClient::_stringField(body, "status");
  if (status == QLatin1String("ok")) return {LinkPollStatus::approved, std::move(body)};
  if (status == QLatin1String("denied")) return {LinkPollStatus::denied};
  // Any status besides ok and denied, a missing one included, reads as still pending. Only ok
  // hands the decoded body on to the caller.
  return {LinkPollStatus::pending};
}

// The code's claim secret, or none when the secure random source fails (the
// operation then answers as if the backend were unreachable).
std::optional<QString> claimSecretOf(const QString& code) {
  // _linkClaimSecret throws only if the random source does, and then nothing is cached for the
  // code.
  try {
    return ApiClient::_linkClaimSecret(code);
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

// An empty token ends at once with no request. The retry policy never means a create that may have
// reached the backend is not sent a second time.
QCoro::Task<LinkCreateResult> ApiClient::linkCreate(QString token) {
  if (token.isEmpty()) co_return LinkCreateResult{LinkCreateStatus::unauthorized};
  auto send = sendPost(QStringLiteral("/api/auth/link/create"), token, Json::object(),
                       {.retryPolicy = ApiRetryPolicy::never, .timeout = seconds(15)});
  const std::optional<ApiAnswer> answer = co_await send;
  co_return createResult(answer);
}

// A malformed code answers expired without contacting the backend.
QCoro::Task<LinkStatusResult> ApiClient::linkStatus(QString token, QString code) {
  if (token.isEmpty()) co_return LinkStatusResult{LinkState::unauthorized};
  if (!isPairingCode(code)) co_return LinkStatusResult{LinkState::expired};
  auto send = sendGet(QStringLiteral("/api/auth/link/status?code=") + uriQueryComponent(code), _authHeaders(token),
                      {.gate = ApiGatedEndpoint::linkStatus,
                       .retryPolicy = ApiRetryPolicy::idempotent,
                       .timeout = seconds(10)});
  const std::optional<ApiAnswer> answer = co_await send;
  co_return statusResult(answer);
}

// Retried as idempotent: approving or denying the same code again sends the same code and allow
// values.
QCoro::Task<LinkApproveResult> ApiClient::linkApprove(QString token, QString code, bool allow) {
  if (token.isEmpty()) co_return LinkApproveResult{LinkApproveStatus::unauthorized};
  if (!isPairingCode(code)) co_return LinkApproveResult{LinkApproveStatus::expired};
  auto send = sendPost(QStringLiteral("/api/auth/link/approve"), token,
                       Json{{"code", code.toStdString()}, {"allow", allow}},
                       {.retryPolicy = ApiRetryPolicy::idempotent, .timeout = seconds(15)});
  const std::optional<ApiAnswer> answer = co_await send;
  co_return approveResult(answer, allow);
}

// Sends no token. The device id, the device name and the per-code claim secret identify the
// claimer, and linkPoll later sends the same secret for the same code.
QCoro::Task<LinkClaimStatus> ApiClient::linkClaim(QString code) {
  if (!isPairingCode(code)) co_return LinkClaimStatus::invalid;
  const std::optional<QString> secret = claimSecretOf(code);
  if (!secret) co_return LinkClaimStatus::unavailable;
  const Json body{{"code", code.toStdString()},
                  {"device_id", ApiIdentity::current().deviceId().toStdString()},
                  {"device_name", ApiIdentity::current().deviceName().toStdString()},
                  {"claim_secret", secret->toStdString()}};
  auto send = sendPost(QStringLiteral("/api/auth/link/claim"), QString(), body,
                       {.retryPolicy = ApiRetryPolicy::never, .timeout = seconds(15)});
  const std::optional<ApiAnswer> answer = co_await send;
  co_return claimStatus(answer);
}

// The poll proves that it comes from the claimer by sending the secret cached for this code in a
// header, not in the URL.
QCoro::Task<LinkPoll> ApiClient::linkPoll(QString code) {
  if (!isPairingCode(code)) co_return LinkPoll{LinkPollStatus::expired};
  const std::optional<QString> secret = claimSecretOf(code);
  if (!secret) co_return LinkPoll{};
  auto send = sendGet(QStringLiteral("/api/auth/poll?nonce=") + uriQueryComponent(code),
                      {{QStringLiteral("X-Ostrel-Link-Secret"), *secret}},
                      {.gate = ApiGatedEndpoint::authPoll,
                       .retryPolicy = ApiRetryPolicy::idempotent,
                       .timeout = seconds(10)});
  const std::optional<ApiAnswer> answer = co_await send;
  co_return pollResult(answer);
}

// The same mapping as tvPairApprove, except that a 200 means pending here instead of approved.
QCoro::Task<TvPairResult> ApiClient::tvPairInfo(QString token, QString nonce) {
  if (token.isEmpty()) co_return TvPairResult{TvPairStatus::unauthorized};
  if (!isPairingCode(nonce)) co_return TvPairResult{TvPairStatus::badNonce};
  auto send = sendGet(QStringLiteral("/api/auth/tv/info?nonce=") + uriQueryComponent(nonce), _authHeaders(token),
                      {.retryPolicy = ApiRetryPolicy::idempotent, .timeout = seconds(10)});
  const std::optional<ApiAnswer> answer = co_await send;
  co_return _tvPairResult(answer, TvPairStatus::pending);
}

QCoro::Task<TvPairResult> ApiClient::tvPairApprove(QString token, QString nonce) {
  if (token.isEmpty()) co_return TvPairResult{TvPairStatus::unauthorized};
  if (!isPairingCode(nonce)) co_return TvPairResult{TvPairStatus::badNonce};
  auto send = sendPost(QStringLiteral("/api/auth/tv/approve"), token, Json{{"nonce", nonce.toStdString()}},
                       {.retryPolicy = ApiRetryPolicy::idempotent, .timeout = seconds(15)});
  const std::optional<ApiAnswer> answer = co_await send;
  co_return _tvPairResult(answer, TvPairStatus::approved);
}

// Lives for the whole process. Entries are added by _linkClaimSecret and nothing shown removes
// them.
QHash<QString, QString>& ApiClient::_linkClaimSecrets() {
  static QHash<QString, QString> secrets;
  return secrets;
}

// The first call for a code draws 32 random bytes and base64url-encodes them. Later calls return
// that cached value, so the claim and every poll for one code send the same secret.
QString ApiClient::_linkClaimSecret(const QString& code) {
  QHash<QString, QString>& secrets = _linkClaimSecrets();
  auto found = secrets.constFind(code);
  if (found != secrets.constEnd()) return *found;
  const QString secret = base64Url(secureRandomBytes(32));
  secrets.insert(code, secret);
  return secret;
}

// A 200 needs a JSON object body. It reports the device name and whether form_factor is exactly
// "desktop"; any other value, or none, gives false.
TvPairResult ApiClient::_tvPairResult(const std::optional<ApiAnswer>& answer, TvPairStatus success) {
  if (!answer) return {};
  switch (answer->status) {
    case 200: {
      const std::optional<Json> body = bodyOf(answer);
      if (!body) return {};
      return {success, _stringField(body, "device_name"), _stringField(body, "form_factor") == QLatin1String("desktop")};
    }
    case 400:
      return {TvPairStatus::badNonce};
    case 401:
      return {TvPairStatus::unauthorized};
    case 403:
      return {TvPairStatus::noAccount};
    case 404:
      // Only the error key "unknown" means the nonce is unknown. Any other 404 is unavailable.
      return {_errorKey(*answer) == QLatin1String("unknown") ? TvPairStatus::unknown : TvPairStatus::unavailable};
    case 409:
      return {TvPairStatus::used};
    case 429:
      return {TvPairStatus::rateLimited};
    default:
      return {};
  }
}

// Gives an empty string for no object, a missing member or a member that is not a string.
QString ApiClient::_stringField(const std::optional<Json>& object, std::string_view key) {
  if (!object) return {};
  return jsonStringOf(jsonMember(*object, key)).value_or(QString());
}

// Always reads expires_in, whatever it is called for. Any value that is not a number gives 0, and
// numbers are clamped into the int range.
int ApiClient::_intField(const std::optional<Json>& object) {
  if (!object) return 0;
  const Json* value = jsonMember(*object, "expires_in");
  if (!value || !value->is_number()) return 0;
  constexpr int lo = std::numeric_limits<int>::min();
  constexpr int hi = std::numeric_limits<int>::max();
  // Unsigned values can only overflow upward. For example, 5000000000 becomes INT_MAX.
  if (value->is_number_unsigned()) return static_cast<int>(std::min<std::uint64_t>(value->get<std::uint64_t>(), hi));
  if (value->is_number_integer()) return static_cast<int>(std::clamp<std::int64_t>(value->get<std::int64_t>(), lo, hi));
  // Floating values are truncated toward zero before clamping. For example, 2.9 becomes 2, -3.7
  // becomes -3, and 1e20 becomes INT_MAX.
  return static_cast<int>(std::clamp(std::trunc(value->get<double>()), double(lo), double(hi)));
}

}  // namespace ostrel::ui
