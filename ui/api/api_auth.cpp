// The sign-in requests: start, the polls, e-mail start, verify and
// preferences. The provisioning that a verify may begin is in
// api_provisioning.cpp.
#include <stdexcept>

#include "ui/api/api_client.h"
#include "ui/api/api_errors.h"
#include "ui/api/api_identity.h"
#include "ui/foundation/uri_encoding.h"
#include "ui/records/lenient_json.h"

namespace ostrel::ui {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Floor on the pause between polls in pollUntil, so an open gate (nothing remaining) still spaces
// polls 2 s apart.
constexpr seconds kMinPollWait(2);

// The nonce is appended right after the '=': poll appends it as given, pollTvLogin encodes it as a
// query component first.
const QString kPollPath = QStringLiteral("/api/auth/poll?nonce=");

// The "status" text of a JSON object, or "".
QString statusOf(const Json& body) { return jsonStringOf(jsonMember(body, "status")).value_or(QString()); }

// Both poll and pollTvLogin go through the authPoll gate, whose remaining hold pollUntil also
// reads to size its pause.
QCoro::Task<std::optional<ApiAnswer>> getPoll(QString pathWithQuery) {
  auto send = ApiClient::_send(apiGet(ApiClient::_http(), std::move(pathWithQuery)), {.gate = ApiGatedEndpoint::authPoll,
                                                  .retryPolicy = ApiRetryPolicy::idempotent,
                                                  .timeout = seconds(10)});
  co_return co_await send;
}

// authStart and emailStart send these headers together with the idempotent retry policy.
ApiHeaders idempotencyHeaders() { return {{QStringLiteral("Idempotency-Key"), ApiClient::_idempotencyKey()}}; }

}  // namespace

// An explicit client name wins over the tv flag, which sends "tv". No answer throws
// ApiUnreachableError, and a body that is not a JSON object throws runtime_error. This method
// makes no status check of its own.
QCoro::Task<Json> ApiClient::authStart(AuthStartOptions options) {
  Json body = Json::object();
  body["device_id"] = jsonText(ApiIdentity::current().deviceId());
  body["device_name"] = jsonText(ApiIdentity::current().deviceName());
  if (options.client) {
    body["client"] = jsonText(*options.client);
  } else if (options.tv) {
    body["client"] = "tv";
  }
  auto send = _postJsonAnswer(QStringLiteral("/api/auth/start"), std::move(body),
                              {.headers = idempotencyHeaders(), .retryPolicy = ApiRetryPolicy::idempotent,
                               .timeout = seconds(15)});
  const std::optional<ApiAnswer> answer = co_await send;
  if (!answer) throw ApiUnreachableError();
  std::optional<Json> object = _decodeJsonObject(answer->body);
  if (!object) throw std::runtime_error("auth start answer is not a JSON object");
  co_return std::move(*object);
}

// Answers the body only for a 200 whose status is "ok" or "device_limit"; every other status text
// and every failure become none, which pollUntil treats as a miss.
QCoro::Task<std::optional<Json>> ApiClient::poll(QString nonce) {
  auto send = getPoll(kPollPath + nonce);
  const std::optional<ApiAnswer> answer = co_await send;
  if (!answer || answer->status != 200) co_return std::nullopt;
  std::optional<Json> body = _decodeJsonObject(answer->body);
  if (!body) co_return std::nullopt;
  const QString status = statusOf(*body);
  if (status != "ok" && status != "device_limit") co_return std::nullopt;
  co_return body;
}

// Separates the outcomes that poll collapses. A 404 whose body says "unknown" is expired, and any
// other 404 or failure is unavailable. A 200 with "ok" is approved, and a 200 with any other
// status text, none included, is pending.
QCoro::Task<TvLoginPoll> ApiClient::pollTvLogin(QString nonce) {
  auto send = getPoll(kPollPath + uriQueryComponent(nonce));
  const std::optional<ApiAnswer> answer = co_await send;
  if (!answer) co_return TvLoginPoll::unavailable;
  if (answer->status == 404) {
    const std::optional<Json> body = _decodeJsonObject(answer->body);
    co_return body && statusOf(*body) == "unknown" ? TvLoginPoll::expired : TvLoginPoll::unavailable;
  }
  if (answer->status != 200) co_return TvLoginPoll::unavailable;  // 401, 429 (a closed gate too), 5xx, …
  std::optional<Json> body = _decodeJsonObject(answer->body);
  if (!body) co_return TvLoginPoll::unavailable;
  if (statusOf(*body) == "ok") co_return TvLoginPoll::approved(std::move(*body));
  co_return TvLoginPoll::pending;
}

// After each miss it waits the longer of the gate's remaining hold and 2 s, cut to the time left.
// For example, with 5 s left and the gate holding 8 s, it sleeps 5 s, and then the loop condition
// ends it.
QCoro::Task<std::optional<Json>> ApiClient::pollUntil(QString nonce, milliseconds timeLimit) {
  const WallClock::time_point deadline = now() + timeLimit;
  while (now() < deadline) {
    auto ask = poll(nonce);
    std::optional<Json> payload = co_await ask;
    if (payload) co_return payload;
    const WallClock::time_point at = now();
    const milliseconds wait = std::max<milliseconds>(_gates(ApiGatedEndpoint::authPoll).remaining(at), kMinPollWait);
    const milliseconds left = std::chrono::duration_cast<milliseconds>(deadline - at);
    // Stops instead of sleeping when the deadline passed between the poll and this reading of the
    // clock.
    if (left <= milliseconds::zero() || wait <= milliseconds::zero()) break;
    auto pause = time().delay(std::min(left, wait));
    co_await pause;
  }
  co_return std::nullopt;
}

// Answers the raw HTTP status, or -1 when no answer came, and leaves its meaning to the caller.
QCoro::Task<int> ApiClient::emailStart(QString email) {
  auto send = _postJsonAnswer(QStringLiteral("/api/auth/email/start"), Json{{"email", email.toStdString()}},
                              {.headers = idempotencyHeaders(), .retryPolicy = ApiRetryPolicy::idempotent,
                               .timeout = seconds(45)});
  const std::optional<ApiAnswer> answer = co_await send;
  co_return answer ? answer->status : -1;
}

// Sent once, never retried. 200, 202 and 409 count as answers, and the result, none included, goes
// to _completeProvisioning with the method "email".
QCoro::Task<std::optional<Json>> ApiClient::emailVerify(QString email, QString code) {
  Json body = Json::object();
  body["email"] = jsonText(email);
  body["code"] = jsonText(code);
  body["device_id"] = jsonText(ApiIdentity::current().deviceId());
  body["device_name"] = jsonText(ApiIdentity::current().deviceName());
  body["locale"] = jsonText(locale());
  body["email_marketing"] = ApiIdentity::current().emailMarketing();
  auto verify = _postJson(QStringLiteral("/api/auth/email/verify"), std::move(body),
                          {.okCodes = {200, 202, 409}, .retryPolicy = ApiRetryPolicy::never, .timeout = seconds(20)});
  std::optional<Json> answer = co_await verify;
  auto complete = _completeProvisioning(std::move(answer), QStringLiteral("email"));
  co_return co_await complete;
}

// Without a stored token nothing is sent and the result is false. Otherwise it opts the address in
// and succeeds only when the answer's "ok" member is true.
QCoro::Task<EmailPrefsResult> ApiClient::emailPrefs(QString email) {
  const QString token = ApiIdentity::current().token();
  if (token.isEmpty()) co_return EmailPrefsResult{false};
  Json body = Json::object();
  body["email"] = jsonText(email);
  body["email_marketing"] = true;
  body["locale"] = jsonText(locale());
  auto post = _postJson(QStringLiteral("/api/email/prefs"), std::move(body),
                        {.headers = _authHeaders(token), .retryPolicy = ApiRetryPolicy::idempotent,
                         .timeout = seconds(15)});
  const std::optional<Json> answer = co_await post;
  co_return EmailPrefsResult{answer && jsonIsTrue(jsonMember(*answer, "ok"))};
}

}  // namespace ostrel::ui
