/*
 * Talks to the Windows service over the shared WindowsServiceChannel. Most VpnEngine methods send
 * one named method, await the reply and turn its loosely typed JSON into fixed C++ values. Helpers
 * in the anonymous namespace truncate and clamp numbers, pick members out of maps and map unknown
 * strings to fallback values, and the result types' parsers reuse them. Start and the reload forms
 * share one payload builder and one reply reader that extracts the configuration generation.
 * Several members answer a fixed value without contacting the service, while networkState and
 * nativeFailoverEvents turn call failures into default results.
 */
#include "ui/engine/vpn_engine.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <limits>

#include "ui/foundation/platform_exception.h"

namespace ostrel::ui {
namespace {

// An integer as it is, another number truncated toward zero (saturating at
// the ends of the 64-bit range), anything else none.
std::optional<qint64> truncatedInteger(const Json& value) {
  // Unsigned values above qint64's maximum saturate to it; for example, 2^64-1 gives 2^63-1.
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    return n > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max()
                                                                             : static_cast<qint64>(n);
  }
  // Signed integers fit qint64 as they are.
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_number_float()) {
    const double d = value.get<double>();
    // NaN has no integer form.
    if (std::isnan(d)) return std::nullopt;
    // The literal is 2^63, the first double not below qint64's maximum. Values at or past either
    // end saturate before the cast, because casting an out-of-range double is undefined.
    if (d >= 9.2233720368547758e18) return std::numeric_limits<qint64>::max();
    if (d <= -9.2233720368547758e18) return std::numeric_limits<qint64>::min();
    // In range, the fraction is dropped toward zero: 3.9 gives 3 and -3.9 gives -3.
    return static_cast<qint64>(std::trunc(d));
  }
  // Strings, booleans, null, arrays and objects give none, even a string that looks numeric.
  return std::nullopt;
}

// A non-object and a missing key both give a null Json, so callers can pass the result on without
// checks.
Json member(const Json& map, const char* key) {
  if (!map.is_object()) return Json();
  const auto it = map.find(key);
  return it == map.end() ? Json() : *it;
}

// Only JSON null means absent; any other value, including a number, goes through jsonTextForm.
std::optional<QString> optionalText(const Json& value) {
  if (value.is_null()) return std::nullopt;
  return jsonTextForm(value);
}

// Non-numbers count as 0, and the value is then clamped to [0, high]. With high 131072, 200000
// gives 131072 and -5 gives 0.
int boundedInteger(const Json& value, int high) {
  return static_cast<int>(std::clamp<qint64>(truncatedInteger(value).value_or(0), 0, high));
}

Json textList(const QStringList& texts) {
  Json list = Json::array();
  for (const QString& text : texts) list.push_back(jsonText(text));
  return list;
}

const WindowsServiceChannel& channel() { return WindowsService::channel(); }

}  // namespace

// Any state outside the four known names, including a missing one, becomes unknown.
// killSwitchActive is true only for a JSON boolean true, so the string "true" gives false.
WindowsServiceStatus WindowsServiceStatus::fromResult(const Json& result) {
  WindowsServiceStatus status;
  const Json state = member(result, "state");
  const QString text = state.is_null() ? QString() : jsonTextForm(state);
  static const QStringList known = {"stopped", "starting", "running", "failed"};
  status.state = known.contains(text) ? text : QStringLiteral("unknown");
  const Json active = member(result, "killSwitchActive");
  status.killSwitchActive = active.is_boolean() && active.get<bool>();
  return status;
}

std::optional<NativeFailoverEvent> NativeFailoverEvent::fromMap(const Json& map) {
  NativeFailoverEvent event;
  // A missing or non-numeric sequence becomes 0, and any sequence below 1 rejects the whole event.
  event.sequence = truncatedInteger(member(map, "sequence")).value_or(0);
  if (event.sequence < 1) return std::nullopt;

  const Json kind = member(map, "probeKind");
  // probeKind is set only for one of these two strings; otherwise it keeps its default.
  if (kind == "cheap" || kind == "payload") event.probeKind = jsonString(kind);

  static const QStringList reasons = {
      "unreachable", "status", "content_length",    "content_encoding", "body_length",
      "digest_header", "digest_mismatch", "timeout", "io",            "interrupted",
      "engine_stopped", "incident_deadline", "payload_origins_unavailable", "other",
  };
  event.probeFailure = optionalText(member(map, "probeFailure")).value_or(QString());
  // An empty failure stays empty, and a non-empty one outside the list becomes other.
  if (!event.probeFailure.isEmpty() && !reasons.contains(event.probeFailure)) event.probeFailure = QStringLiteral("other");

  event.phase = optionalText(member(map, "phase"));
  event.fromHost = optionalText(member(map, "fromHost"));
  event.toHost = optionalText(member(map, "toHost"));
  event.fromTransport = optionalText(member(map, "fromTransport"));
  event.toTransport = optionalText(member(map, "toTransport"));

  // Counts are clamped to at most 131072 bytes, 10000 ms and 3 candidates, and never go below 0.
  event.probeBytesRead = boundedInteger(member(map, "probeBytesRead"), 131072);
  event.probeElapsedMs = boundedInteger(member(map, "probeElapsedMs"), 10000);
  event.raceCandidates = boundedInteger(member(map, "raceCandidates"), 3);

  const Json ordinal = member(map, "raceOrdinal");
  // The ordinal is kept only for a number from 0 to 2, and is then truncated, so 1.7 gives 1. NaN
  // fails both comparisons, so the dereference always has a value.
  if (ordinal.is_number() && ordinal.get<double>() >= 0 && ordinal.get<double>() <= 2) {
    event.raceOrdinal = static_cast<int>(*truncatedInteger(ordinal));
  }
  return event;
}

QCoro::Task<bool> VpnEngine::isRunning() {
  auto call = channel().invokeMethod<bool>(QStringLiteral("isRunning"));
  // A null reply counts as not running; call failures propagate.
  co_return (co_await call).value_or(false);
}

QCoro::Task<bool> VpnEngine::prepare() {
  try {
    auto call = channel().invokeMethod<bool>(QStringLiteral("prepare"));
    co_return (co_await call).value_or(false);
  } catch (const PlatformException& e) {
    // Only the service-unavailable code is turned into false; every other PlatformException is
    // rethrown.
    if (e.code() != QLatin1String(kServiceUnavailable)) throw;
  }
  co_return false;
}

QCoro::Task<std::optional<VpnConfigMutationResult>> VpnEngine::startAcknowledged(
    QString config, std::optional<QString> diagnosticContextId, QStringList fallbacks) {
  // Start is the only mutation that marks the connect request as recorded.
  auto call = _invokeConfigMutationResult(QStringLiteral("start"), std::move(config), std::move(fallbacks),
                                          /*connectRequestRecorded=*/true, std::move(diagnosticContextId));
  co_return co_await call;
}

QCoro::Task<void> VpnEngine::reload(QString config, QStringList fallbacks, std::optional<QString> diagnosticContextId) {
  // The generation the service acknowledged is discarded.
  auto call = _invokeConfigMutation(std::move(config), std::move(fallbacks), std::move(diagnosticContextId));
  co_await call;
}

QCoro::Task<std::optional<qint64>> VpnEngine::reloadAcknowledged(QString config, QStringList fallbacks,
                                                                 std::optional<QString> diagnosticContextId) {
  auto call = _invokeConfigMutation(std::move(config), std::move(fallbacks), std::move(diagnosticContextId));
  co_return co_await call;
}

QCoro::Task<void> VpnEngine::stop() {
  auto call = channel().invokeMethod(QStringLiteral("stop"));
  co_await call;
}

QCoro::Task<void> VpnEngine::setFallbacks(QStringList configs) {
  Json params = Json::object();
  // The same list goes under both configs and fallbacks, and its first entry goes under config
  // when the list is not empty.
  params["configs"] = textList(configs);
  params["fallbacks"] = textList(configs);
  if (!configs.isEmpty()) params["config"] = jsonText(configs.first());
  auto call = channel().invokeMethod(QStringLiteral("setFallback"), std::move(params));
  co_await call;
}

QCoro::Task<WindowsServiceStatus> VpnEngine::windowsServiceStatus() {
  auto call = channel().invokeMethod(QStringLiteral("status"));
  // The reply is parsed by fromResult, so a missing or unrecognized state reads unknown.
  co_return WindowsServiceStatus::fromResult(co_await call);
}

QCoro::Task<VpnNetworkState> VpnEngine::networkState() {
  // Never fails: callers use it inside bookkeeping that must not be broken by
  // a missing service.
  try {
    auto call = channel().invokeMapMethod(QStringLiteral("networkState"));
    const std::optional<Json> reply = co_await call;
    const Json answer = reply.value_or(Json());
    // A reply without a generation gives -1, and the type passes through normalizeNetworkType.
    co_return VpnNetworkState{truncatedInteger(member(answer, "generation")).value_or(-1),
                              normalizeNetworkType(member(answer, "type"))};
  } catch (...) {
  }
  // Any failure, including a missing service, gives the default state.
  co_return VpnNetworkState{};
}

QCoro::Task<VpnTrafficBytes> VpnEngine::trafficBytes() {
  auto call = channel().invokeMapMethod(QStringLiteral("trafficBytes"));
  const std::optional<Json> reply = co_await call;
  VpnTrafficBytes traffic;
  // A null reply gives zero counters.
  if (!reply) co_return traffic;
  // Every member must read as an integer, not only up and down. The first one that does not throws
  // MethodResultTypeError naming its key.
  for (const auto& [key, value] : reply->items()) {
    if (!WindowsServiceChannel::resultAs<qint64>(value)) {
      throw MethodResultTypeError("traffic counter " + key + " is not an integer");
    }
  }
  // A missing up or down counter reads 0.
  traffic.up = WindowsServiceChannel::resultAs<qint64>(member(*reply, "up")).value_or(0);
  traffic.down = WindowsServiceChannel::resultAs<qint64>(member(*reply, "down")).value_or(0);
  co_return traffic;
}

QCoro::Task<qint64> VpnEngine::blockedBytes() {
  auto call = channel().invokeMethod<qint64>(QStringLiteral("blockedBytes"));
  // A null reply gives 0.
  co_return (co_await call).value_or(0);
}

QCoro::Task<QString> VpnEngine::activeConfigJson() {
  auto call = channel().invokeMethod<QString>(QStringLiteral("activeConfig"));
  // A null reply gives an empty string.
  co_return (co_await call).value_or(QString());
}

Json VpnEngine::_configPayload(const QString& config, const QStringList& fallbacks,
                               const std::optional<QString>& diagnosticContextId) {
  Json payload = Json::object();
  payload["config"] = jsonText(config);
  payload["fallbacks"] = textList(fallbacks);
  // The first fallback is also sent alone under fallback. The context id is sent only when it
  // passes normalization.
  if (!fallbacks.isEmpty()) payload["fallback"] = jsonText(fallbacks.first());
  if (const auto id = normalizeDiagnosticContextId(diagnosticContextId)) payload["diagnosticContextId"] = jsonText(*id);
  return payload;
}

std::optional<QString> VpnEngine::normalizeDiagnosticContextId(const std::optional<QString>& id) {
  if (!id) return std::nullopt;
  // After trimming, the id must be 8 to 64 letters, digits, underscores or hyphens. For example, "
  // abc_1234  " gives "abc_1234", while "abc" or an id containing a dot gives none.
  static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9_-]{8,64}$"));
  const QString trimmed = id->trimmed();
  if (!allowed.match(trimmed).hasMatch()) return std::nullopt;
  return trimmed;
}

QString VpnEngine::normalizeNetworkType(const Json& value) {
  // Trimmed and lower-cased before the check, so " WiFi" gives wifi; anything outside the list
  // gives unknown.
  if (value.is_null()) return QStringLiteral("unknown");
  const QString type = jsonTextForm(value).trimmed().toLower();
  static const QStringList known = {"wifi", "cellular", "ethernet", "vpn", "other"};
  return known.contains(type) ? type : QStringLiteral("unknown");
}

qint64 VpnEngine::normalizeNetworkGeneration(const Json& value) {
  // Missing or non-numeric values give 0, and the result is clamped to [0, 2147483647]. For
  // example, 3e10 gives 2147483647 and -4 gives 0.
  return std::clamp<qint64>(truncatedInteger(value).value_or(0), 0, std::numeric_limits<qint32>::max());
}

QCoro::Task<std::optional<VpnConfigMutationResult>> VpnEngine::_invokeConfigMutationResult(
    QString method, QString config, QStringList fallbacks, bool connectRequestRecorded,
    std::optional<QString> diagnosticContextId) {
  Json payload = _configPayload(config, fallbacks, diagnosticContextId);
  if (connectRequestRecorded) payload["connectRequestRecorded"] = true;
  auto call = channel().invokeMethod(std::move(method), std::move(payload));
  const Json reply = co_await call;
  // A non-object reply, or a generation that is missing or not positive, means the mutation was
  // not acknowledged.
  if (!reply.is_object()) co_return std::nullopt;
  const qint64 generation = truncatedInteger(member(reply, "configGeneration")).value_or(0);
  if (generation <= 0) co_return std::nullopt;
  // A null activeConfig becomes an empty string.
  co_return VpnConfigMutationResult{generation, optionalText(member(reply, "activeConfig")).value_or(QString())};
}

QCoro::Task<std::optional<qint64>> VpnEngine::_invokeConfigMutation(QString config, QStringList fallbacks,
                                                                    std::optional<QString> diagnosticContextId) {
  auto call = _invokeConfigMutationResult(QStringLiteral("reload"), std::move(config), std::move(fallbacks),
                                          /*connectRequestRecorded=*/false, std::move(diagnosticContextId));
  const std::optional<VpnConfigMutationResult> result = co_await call;
  if (!result) co_return std::nullopt;
  // Only the generation is passed on from the acknowledged result.
  co_return result->configGeneration;
}

// These members answer fixed values without contacting the service.
QCoro::Task<void> VpnEngine::setConnectRacePolicy(const ConnectRacePolicy&) { co_return; }

QCoro::Task<void> VpnEngine::setAccountId(QString) { co_return; }

QCoro::Task<void> VpnEngine::resetRetryBrake() { co_return; }

QCoro::Task<void> VpnEngine::recordDiagnosticEvent(QString, QString, int, std::optional<QString>,
                                                   std::optional<QString>, std::optional<QString>) {
  co_return;
}

QCoro::Task<bool> VpnEngine::sidecarReady() { co_return false; }

QCoro::Task<bool> VpnEngine::confirmTransportCanaryProbe(qint64) { co_return false; }

QCoro::Task<bool> VpnEngine::nativeOwnsAutomaticFailover() { co_return false; }

QCoro::Task<bool> VpnEngine::isPrepared() { co_return false; }

QCoro::Task<std::optional<qint64>> VpnEngine::startTransportCanary(QString, std::optional<QString>, Json, QString,
                                                                    QStringList) {
  co_return std::nullopt;
}

QCoro::Task<std::optional<Json>> VpnEngine::transportCanaryState(qint64) { co_return std::nullopt; }

QCoro::Task<std::optional<Json>> VpnEngine::dropTransportCanary(qint64) { co_return std::nullopt; }

QCoro::Task<std::optional<qint64>> VpnEngine::sessionStartedAtMs() { co_return std::nullopt; }

QCoro::Task<QList<VpnQuickToggleEvent>> VpnEngine::takeQuickToggleEvents() { co_return QList<VpnQuickToggleEvent>{}; }

QCoro::Task<RetryBrakeState> VpnEngine::retryBrakeState() { co_return RetryBrakeState{}; }

QCoro::Task<void> VpnEngine::persistState(QString config, QStringList fallbacks) {
  // Sends the same payload as a mutation, but never with a diagnostic context id, and ignores the
  // reply.
  auto call = channel().invokeMethod(QStringLiteral("persistState"), _configPayload(config, fallbacks, std::nullopt));
  co_await call;
}

QCoro::Task<QList<NativeFailoverEvent>> VpnEngine::nativeFailoverEvents(qint64 after) {
  QList<NativeFailoverEvent> events;
  // Fetches nothing when nativeOwnsAutomaticFailover answers false.
  auto owns = nativeOwnsAutomaticFailover();
  if (!co_await owns) co_return events;
  std::optional<Json> reply;
  try {
    auto call = channel().invokeListMethod(QStringLiteral("failoverEvents"), Json{{"after", after}});
    reply = co_await call;
  } catch (...) {
    co_return events;
  }
  // A null reply reads as an empty list, and items that fromMap rejects are skipped.
  for (const Json& item : reply.value_or(Json::array())) {
    if (auto event = NativeFailoverEvent::fromMap(item)) events.append(*event);
  }
  co_return events;
}

// The force flag is ignored and nothing runs.
QCoro::Task<void> VpnDiagnosticSync::run(bool) { co_return; }

QCoro::Task<void> VpnDiagnosticSync::runNow() {
  // Always asks for a forced run.
  auto call = run(/*force=*/true);
  co_await call;
}

QCoro::Task<VpnNetworkState> EnginePhysicalNetworkStateSource::read() {
  // Reads the state through VpnEngine::networkState, so it inherits that method's default on
  // failure.
  auto call = VpnEngine::networkState();
  co_return co_await call;
}

}  // namespace ostrel::ui
