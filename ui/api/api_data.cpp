// The backend's data and reporting endpoints: exit locations, geo, client and
// feature flags, messages, push, route outcomes and the account's devices.
#include <QCoreApplication>
#include <QMetaObject>
#include <memory>

#include "ui/api/api_client.h"
#include "ui/foundation/uri_encoding.h"
#include "ui/records/exit_locations.h"
#include "ui/records/lenient_json.h"
#include "ui/settings/app_config.h"
#include "ui/settings/platform_caps.h"

namespace ostrel::ui {
namespace {

using std::chrono::seconds;

// The fresh-connection client is closed on a later turn: the last reply's
// signal may still be on the stack when the call ends.
struct CloseLater {
  // The deletion is queued on the application's event loop. If there is no application, or queuing
  // fails, the client is deleted at once instead.
  void operator()(FormFactorClient* client) const {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || !QMetaObject::invokeMethod(app, [client] { delete client; }, Qt::QueuedConnection)) delete client;
  }
};

}  // namespace

// Every failure path gives a default-constructed result. Status and Retry-After are kept for any
// answer that arrives, but locations are set only for a 200 whose body decodes as a JSON object.
QCoro::Task<LocationsFetchResult> ApiClient::fetchLocations(QString token, QString language, QString selected) {
  try {
    QStringList parts;
    // A code that normalizes to empty adds no parameter; in the tests, "deu" does, while " de "
    // becomes "DE".
    const QString code = normalizeExitCountryCode(selected);
    if (!code.isEmpty()) parts.append(QStringLiteral("selected=") + code);
    const QString lang = _langQuery(language);
    // The parts are joined with '&' after a single '?', so the selected code comes first, e.g.
    // "?selected=NL&lang=fil".
    if (!lang.isEmpty()) parts.append(lang.mid(1));  // without its leading "&"
    QString path = QStringLiteral("/api/locations");
    if (!parts.isEmpty()) path += QStringLiteral("?") + parts.join(u'&');

    // The idempotent policy lets a failed send go on to another base; the tests show it reaching
    // the fallback.
    auto send = _send(apiGet(_http(), path, _authHeaders(token)),
                      {.retryPolicy = ApiRetryPolicy::idempotent, .timeout = seconds(10)});
    const std::optional<ApiAnswer> answer = co_await send;
    // When no answer arrives at all, the tests see status -1, Retry-After 0 and no locations.
    if (!answer) co_return LocationsFetchResult{};
    LocationsFetchResult result;
    // Retry-After is read for any status, so a 503 or 429 still hands the caller its wait.
    result.retryAfterSeconds = parseRetryAfterSeconds(answer->header(QStringLiteral("retry-after")), now());
    result.status = answer->status;
    if (answer->status == 200) {
      auto decode = _decodeJsonObjectAside(answer->body);
      // A body that is not a JSON object leaves locations empty while status stays 200.
      if (const std::optional<Json> body = co_await decode) result.locations = ExitLocations::parse(*body);
    }
    co_return result;
  } catch (...) {
    co_return LocationsFetchResult{};
  }
}

QCoro::Task<std::optional<Json>> ApiClient::geo(bool freshConnection, QString language) {
  const QString path = QStringLiteral("/api/geo") + _langQuery(language, /*first=*/true);
  // The ordinary path goes through _getJson on the shared client.
  if (!freshConnection) {
    auto read = _getJson(path, {.timeout = seconds(8)});
    co_return co_await read;
  }
  // A client of its own, so that the lookup leaves on a new connection (the
  // tunnel that just came up), and no pooled connection outlives it.
  std::unique_ptr<FormFactorClient, CloseLater> client(new FormFactorClient);
  // This request sends no Authorization header, only "Connection: close".
  auto send = _send(apiGet(*client, path, {{QStringLiteral("Connection"), QStringLiteral("close")}}),
                    {.retryPolicy = ApiRetryPolicy::idempotent, .timeout = seconds(8)});
  const std::optional<ApiAnswer> answer = co_await send;
  // A missing answer or any non-200 status gives nullopt; after that, a body that is not an object
  // also gives nullopt through the decode.
  if (!answer || answer->status != 200) co_return std::nullopt;
  auto decode = _decodeJsonObjectAside(answer->body);
  co_return co_await decode;
}

QCoro::Task<std::optional<Json>> ApiClient::clientFlags() {
  auto read = _getJson(QStringLiteral("/api/client-flags"), {.timeout = seconds(8)});
  co_return co_await read;
}

QCoro::Task<std::optional<Json>> ApiClient::fetchFeatureFlags(QString token) {
  // An empty token returns nullopt without sending anything.
  if (token.isEmpty()) co_return std::nullopt;
  // The flight key includes the token, so calls made at the same time with the same token share
  // one request, while other tokens get their own. The flags gate closes after a server error, and
  // later reads are answered without a request.
  PendingResult<std::optional<Json>> flight = _readFlights().run(QStringLiteral("flags:") + token, [token] {
    return _getJson(QStringLiteral("/api/flags"),
                    {.gate = ApiGatedEndpoint::flags, .headers = _authHeaders(token), .timeout = seconds(10)});
  });
  auto result = flight.result();
  co_return co_await result;
}

QCoro::Task<std::optional<Json>> ApiClient::fetchMessages(QString token) {
  if (token.isEmpty()) co_return std::nullopt;
  // The language comes from locale(), not from an argument. Each value is URI-encoded, and an
  // empty version or build still sends its parameter with an empty value.
  const QString query = QStringLiteral("lang=") + uriQueryComponent(locale()) + QStringLiteral("&platform=") +
                        uriQueryComponent(PlatformCaps::apiNameOrOther()) + QStringLiteral("&app_version=") +
                        uriQueryComponent(AppConfig::appVersion) + QStringLiteral("&build_number=") +
                        uriQueryComponent(AppConfig::appBuild) +
                        QStringLiteral("&capabilities=provisioning_resume_v2");
  // The flight key holds only the token, so a call that starts while another is in flight joins it
  // and takes its answer.
  PendingResult<std::optional<Json>> flight =
      _readFlights().run(QStringLiteral("messages:") + token, [token, query] {
        return _getJson(QStringLiteral("/api/messages?") + query,
                        {.gate = ApiGatedEndpoint::messages, .headers = _authHeaders(token), .timeout = seconds(10)});
      });
  auto result = flight.result();
  co_return co_await result;
}

QCoro::Task<void> ApiClient::registerPush(QString token, QString pushToken) {
  // Nothing is sent unless both tokens are non-empty, and the answer is ignored.
  if (token.isEmpty() || pushToken.isEmpty()) co_return;
  auto post = _postJson(QStringLiteral("/api/push/register"), Json{{"fcm_token", pushToken.toStdString()}},
                        {.headers = _authHeaders(token), .retryPolicy = ApiRetryPolicy::idempotent,
                         .timeout = seconds(10)});
  co_await post;
}

QCoro::Task<void> ApiClient::reportPushEvent(QString token, QString notificationId, QString event) {
  if (token.isEmpty() || notificationId.isEmpty()) co_return;
  auto post = _postJson(QStringLiteral("/api/push/event"),
                        Json{{"notification_id", notificationId.toStdString()}, {"event", event.toStdString()}},
                        {.headers = _authHeaders(token), .retryPolicy = ApiRetryPolicy::idempotent,
                         .timeout = seconds(10)});
  co_await post;
}

QCoro::Task<void> ApiClient::reportRouteOutcome(QString token, int candidateOrdinal, QString routeDiagnosticContextId,
                                                bool success) {
  // A report is dropped silently unless the token is set, the ordinal lies in 0..3, and the whole
  // id matches the pattern (20 to 64 characters in the tests).
  if (token.isEmpty() || candidateOrdinal < 0 || candidateOrdinal > 3 ||
      !matchesWhole(_routeDiagnosticContextPattern(), routeDiagnosticContextId)) {
    co_return;
  }
  try {
    auto post = _postJson(QStringLiteral("/api/route/outcome"),
                          Json{{"diagnostic_context_id", routeDiagnosticContextId.toStdString()},
                               {"candidate_ordinal", candidateOrdinal},
                               {"success", success}},
                          {.headers = _authHeaders(token), .retryPolicy = ApiRetryPolicy::idempotent,
                           .timeout = seconds(10)});
    co_await post;
  } catch (...) {
    // A lost report changes nothing for the connection.
  }
}

// Sends nothing; the result is always an immediate return.
QCoro::Task<void> ApiClient::reportTransportCanaryOutcome(QString, TransportCanaryOutcome) { co_return; }

QCoro::Task<std::optional<Json>> ApiClient::listDevices(QString token) {
  if (token.isEmpty()) co_return std::nullopt;
  auto read = _getJson(QStringLiteral("/api/devices"), {.headers = _authHeaders(token), .timeout = seconds(12)});
  co_return co_await read;
}

QCoro::Task<bool> ApiClient::deleteDevice(QString token, QString deviceId) {
  if (token.isEmpty() || deviceId.isEmpty()) co_return false;
  auto post = _postJson(QStringLiteral("/api/devices/delete"), Json{{"device_id", deviceId.toStdString()}},
                        {.headers = _authHeaders(token), .retryPolicy = ApiRetryPolicy::idempotent,
                         .timeout = seconds(12)});
  const std::optional<Json> answer = co_await post;
  // The result is true only when an answer decodes and its "ok" member is boolean true. In the
  // tests, the string "true" gives false, and so does a 404 carrying {"ok":true}.
  co_return answer && jsonIsTrue(jsonMember(*answer, "ok"));
}

}  // namespace ostrel::ui
