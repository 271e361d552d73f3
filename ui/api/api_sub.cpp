// The configuration bundle call: the request with the current network and the
// route policy version, and the reading of its answer.
#include <QRegularExpression>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "ui/api/api_client.h"
#include "ui/engine/vpn_engine.h"
#include "ui/foundation/uri_encoding.h"
#include "ui/records/exit_locations.h"
#include "ui/records/lenient_json.h"
#include "ui/records/route_policy.h"

namespace ostrel::ui {
namespace {

// The answer's members are cast as they are read: an absent or null member
// gives none, one of another type throws, which ends the reading.
struct AnswerTypeError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// This throws when the body is not a JSON object. fetchSub's catch then leaves every field this
// reader would set at its default, while the status, Retry-After and error key already set stay.
Json decodeObject(const QString& body) {
  std::optional<Json> object = ApiClient::_decodeJsonObject(body);
  if (!object) throw AnswerTypeError("the answer's body is not a JSON object");
  return std::move(*object);
}

// An absent or null member gives none. A member of any other non-string type throws, so reading
// stops at that member.
std::optional<QString> castString(const Json& body, std::string_view key) {
  const Json* value = jsonMember(body, key);
  if (!value || value->is_null()) return std::nullopt;
  if (!value->is_string()) throw AnswerTypeError("a member is not a string");
  return jsonString(*value);
}

// A number truncated toward zero (pinned to the 64-bit range).
std::optional<qint64> castNumber(const Json& body, std::string_view key) {
  const Json* value = jsonMember(body, key);
  if (!value || value->is_null()) return std::nullopt;
  if (!value->is_number()) throw AnswerTypeError("a member is not a number");
  if (value->is_number_integer() && !value->is_number_unsigned()) return value->get<std::int64_t>();
  const double truncated = std::trunc(value->get<double>());
  if (truncated >= 9.2e18) return std::numeric_limits<qint64>::max();
  if (truncated <= -9.2e18) return std::numeric_limits<qint64>::min();
  return static_cast<qint64>(truncated);
}

// The non-empty text entries in order, each at its first occurrence.
QStringList distinctLinks(const Json* configs) {
  QStringList links;
  if (!configs || !configs->is_array()) return links;
  for (const Json& entry : *configs) {
    if (!entry.is_string()) continue;
    const QString link = jsonString(entry);
    if (!link.isEmpty() && !links.contains(link)) links.append(link);
  }
  return links;
}

// A non-string, or a string the pattern does not match as a whole, gives none. A trailing newline
// therefore drops the id.
std::optional<QString> matchingText(const Json* value, const QRegularExpression& pattern) {
  std::optional<QString> text = jsonStringOf(value);
  if (!text || !matchesWhole(pattern, *text)) return std::nullopt;
  return text;
}

// 409: the account's device limit is reached.
void readDeviceLimit(SubFetchResult& result, const QString& body) {
  // If the body is not an object, this throws before the "free" and 1 defaults are assigned. A
  // text "limit" throws after "tier" is set, so "limit" keeps the result's prior value.
  const Json answer = decodeObject(body);
  result.tier = castString(answer, "tier").value_or(QStringLiteral("free"));
  result.limit = castNumber(answer, "limit").value_or(1);
}

// 200: the bundle, read member by member in this order.
void readBundle(SubFetchResult& result, const QString& body) {
  static const QRegularExpression diagnosticPattern(QStringLiteral("^[0-9a-f]{32}$"));
  // A type error stops reading here, so the order decides what survives. With
  // {"tier":"pro","limit":"5","config":"L1"}, tier "pro" is kept, and config and configs stay
  // empty.
  const Json answer = decodeObject(body);
  result.tier = castString(answer, "tier").value_or(QString(""));
  result.limit = castNumber(answer, "limit").value_or(0);
  result.config = castString(answer, "config");
  result.configs = distinctLinks(jsonMember(answer, "configs"));
  // The single "config" becomes the only link only when "configs" gave no usable entry.
  if (result.configs.isEmpty() && result.config && !result.config->isEmpty()) result.configs = {*result.config};
  result.diagnosticContextId = matchingText(jsonMember(answer, "diagnostic_context_id"), diagnosticPattern);
  const Json* found = jsonMember(answer, "route_policy");
  // A missing route_policy is passed on as null JSON, so each policy reader still runs and returns
  // its own default.
  const Json routePolicy = found ? *found : Json();
  // The route diagnostic id is read only for version 1. The three policy readers get the block
  // whatever its version and make their own checks.
  if (routePolicyIsVersionOne(routePolicy)) {
    result.routeDiagnosticContextId = matchingText(jsonMember(routePolicy, "diagnostic_context_id"),
                                                   ApiClient::_routeDiagnosticContextPattern());
  }
  result.probePolicy = ProbePolicy::fromRoutePolicy(routePolicy);
  result.connectRacePolicy = ConnectRacePolicy::fromRoutePolicy(routePolicy);
  result.retryBrakePolicy = RetryBrakePolicy::fromRoutePolicy(routePolicy);
  const Json* location = jsonMember(answer, "location");
  result.location = location ? SubLocation::tryParse(*location) : std::nullopt;
}

}  // namespace

QCoro::Task<SubFetchResult> ApiClient::fetchSub(QString token, SubFetchOptions options) {
  SubFetchResult result;
  try {
    // The network state is awaited first, because its normalised type and generation go into both
    // the headers and the query.
    auto readNetwork = VpnEngine::networkState();
    const VpnNetworkState network = co_await readNetwork;
    const QString networkType = VpnEngine::normalizeNetworkType(jsonText(network.type));
    const qint64 generation = VpnEngine::normalizeNetworkGeneration(Json(network.generation));

    ApiHeaders headers = _authHeaders(token);
    headers.append({QStringLiteral("X-Ostrel-Network-Type"), networkType});
    headers.append({QStringLiteral("X-Ostrel-Network-Generation"), QString::number(generation)});
    headers.append({QStringLiteral("X-Ostrel-Route-Policy"), QStringLiteral("1")});
    headers.append({QStringLiteral("X-Ostrel-Subset"), QStringLiteral("1")});

    QString query;
    // Each parameter is written with a leading "&". "avoid" and "avoid_transport" are
    // percent-encoded, while the country is added as normalizeExitCountryCode returns it, or left
    // out when that is empty.
    if (!options.avoid.isEmpty()) query += QStringLiteral("&avoid=") + uriComponent(options.avoid);
    if (!options.avoidTransport.isEmpty()) {
      query += QStringLiteral("&avoid_transport=") + uriComponent(options.avoidTransport);
    }
    const QString country = normalizeExitCountryCode(options.country);
    if (!country.isEmpty()) query += QStringLiteral("&country=") + country;
    query += QStringLiteral("&xhttp=1&network_type=") + uriQueryComponent(networkType);
    // The query always holds "&xhttp=1", so it is never empty; its first "&" goes.
    const QString path = QStringLiteral("/api/sub?") + query.mid(1);

    auto send = _send(apiGet(_http(), path, headers), {.retryPolicy = ApiRetryPolicy::idempotent,
                                         .sweepAllBases = options.sweepAllBases,
                                         .timeout = std::chrono::seconds(10)});
    const std::optional<ApiAnswer> answer = co_await send;
    // With no answer at all, the result keeps every default, including its status.
    if (!answer) co_return result;

    result.status = answer->status;
    result.retryAfterSeconds = parseRetryAfterSeconds(answer->header(QStringLiteral("retry-after")), now());
    // The error key is read only for non-200 answers. The body readers run only for 409 and 200,
    // so a 401 body carrying "config" is ignored.
    result.error = answer->status == 200 ? QString("") : _errorKey(*answer);
    if (answer->status == 409) readDeviceLimit(result, answer->body);
    if (answer->status == 200) readBundle(result, answer->body);
  } catch (...) {
    // The fields read so far stand; every later one keeps its default.
  }
  co_return result;
}

}  // namespace ostrel::ui
