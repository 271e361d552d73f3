// The event methods of the telemetry facade: names, property order and clamps.
#include <algorithm>

#include "ui/settings/app_config.h"
#include "ui/telemetry/analytics.h"

namespace ostrel::ui {
namespace {

// Every call passes low <= high, as std::clamp requires. int arguments widen to qint64.
qint64 clampTo(qint64 value, qint64 low, qint64 high) { return std::clamp(value, low, high); }

// A "?" property: set only when given and not empty.
void putIfGiven(Json& properties, const char* key, const QString& value) {
  if (!value.isEmpty()) properties[key] = value.toStdString();
}

// Converts to UTF-8 for the JSON values.
std::string text(const QString& value) { return value.toStdString(); }

}  // namespace

const QStringList& Analytics::probeFailureReasons() {
  // "other" is itself listed, so a reason of "other" is reported unchanged.
  static const QStringList reasons = {
      "unreachable", "status",         "content_length",    "content_encoding",
      "body_length", "digest_header",  "digest_mismatch",   "timeout",
      "io",          "interrupted",    "engine_stopped",    "incident_deadline",
      "payload_origins_unavailable",   "other",
  };
  return reasons;
}

// Events with no arguments log the default empty object.
QCoro::Task<void> Analytics::appOpen() { return log("app_open"); }

QCoro::Task<void> Analytics::login(QString method) { return log("login", Json{{"method", text(method)}}); }

QCoro::Task<void> Analytics::onboardingStart() { return log("onboarding_start"); }

QCoro::Task<void> Analytics::onboardingComplete() { return log("onboarding_complete"); }

QCoro::Task<void> Analytics::connectedWithLastGoodConfig() { return log("connected_with_last_good_config"); }

QCoro::Task<void> Analytics::locationFallback(QString reason, QString requested, QString served) {
  Json properties = Json::object();
  // An empty requested code is sent as an empty string. An empty served code becomes "unknown"
  // instead.
  properties["requested"] = text(requested.toUpper());
  properties["served"] = served.isEmpty() ? std::string("unknown") : text(served.toUpper());
  properties["reason"] = text(reason);
  return log("location_fallback", std::move(properties));
}

QCoro::Task<void> Analytics::locationSelected(QString code) { return log("location_selected", Json{{"code", text(code)}}); }

QCoro::Task<void> Analytics::locationPickerOpen() { return log("location_picker_open"); }

QCoro::Task<void> Analytics::vpnConnectFailed(QString reason, QString transport, QString host) {
  Json properties = Json::object();
  properties["reason"] = text(reason);
  putIfGiven(properties, "transport", transport);
  putIfGiven(properties, "host", host);
  // Goes through _logWithNetwork, so network_type and network_generation are added.
  return _logWithNetwork("vpn_connect_failed", std::move(properties));
}

QCoro::Task<void> Analytics::vpnProbeResult(VpnProbeResultEvent e) {
  Json properties = Json::object();
  properties["ok"] = e.ok;
  properties["engine_running"] = e.engineRunning;
  properties["attempt"] = e.attempt;
  putIfGiven(properties, "transport", e.transport);
  putIfGiven(properties, "host", e.host);
  // Any other kind, including empty, leaves probe_kind out.
  if (e.probeKind == "cheap" || e.probeKind == "payload") properties["probe_kind"] = text(e.probeKind);
  // Example: 200000 bytes is reported as 131072, and -5 as 0.
  properties["bytes_read"] = clampTo(e.bytesRead, 0, 131072);
  properties["elapsed_ms"] = clampTo(e.elapsedMs, 0, 10000);
  // An empty reason leaves failure_reason out. An unlisted reason such as "dns" is reported as
  // "other".
  if (!e.failureReason.isEmpty()) {
    properties["failure_reason"] =
        probeFailureReasons().contains(e.failureReason) ? text(e.failureReason) : std::string("other");
  }
  // Zero or negative deadlines are omitted; 90000 is reported as 60000.
  if (e.deadlineMs > 0) properties["deadline_ms"] = clampTo(e.deadlineMs, 0, 60000);
  // Zero or negative rounds are omitted; 12 is reported as 8.
  if (e.probeRound > 0) properties["probe_round"] = clampTo(e.probeRound, 1, 8);
  // A round's own stopwatch replaces the probe's time, in place.
  if (e.roundElapsedMs) properties["elapsed_ms"] = clampTo(*e.roundElapsedMs, 0, 60000);
  putIfGiven(properties, "experiment_id", e.experimentId);
  putIfGiven(properties, "variant", e.variant);
  return _logWithNetwork("vpn_probe_result", std::move(properties));
}

QCoro::Task<void> Analytics::silentBlock(SilentBlockEvent e) {
  Json properties = Json::object();
  putIfGiven(properties, "host", e.host);
  properties["xhttp"] = e.xhttp;
  // Always true here, while silentBlockFailover takes fg from its caller.
  properties["fg"] = true;
  properties["up_bps"] = e.upBps;
  properties["down_bps"] = e.downBps;
  properties["sess_up"] = e.sessionUpBytes;
  properties["sess_down"] = e.sessionDownBytes;
  return _logWithNetwork("silent_block", std::move(properties));
}

QCoro::Task<void> Analytics::silentBlockFailover(QString from, QString to, bool foreground) {
  Json properties = Json::object();
  properties["from"] = text(from);
  putIfGiven(properties, "to", to);
  properties["fg"] = foreground;
  return _logWithNetwork("silent_block_failover", std::move(properties));
}

QCoro::Task<void> Analytics::silentBlockRecovered(bool ok, QString to) {
  Json properties = Json::object();
  properties["ok"] = ok;
  putIfGiven(properties, "to", to);
  return _logWithNetwork("silent_block_recovered", std::move(properties));
}

QCoro::Task<void> Analytics::connectRace(ConnectRaceEvent e) {
  Json properties = Json::object();
  // Examples: 7 candidates is reported as 3; winner ordinal 5 becomes 2 and -4 becomes -1.
  properties["candidates"] = clampTo(e.candidates, 0, 3);
  properties["winner_ordinal"] = clampTo(e.winnerOrdinal, -1, 2);
  properties["elapsed_ms"] = clampTo(e.elapsedMs, 0, 60000);
  putIfGiven(properties, "to", e.to);
  return _logWithNetwork("connect_race", std::move(properties));
}

QCoro::Task<void> Analytics::queueExhausted(bool recoverySurfaced, bool refetched) {
  Json properties = Json::object();
  properties["refetched"] = refetched;
  properties["recovery_surfaced"] = recoverySurfaced;
  return _logWithNetwork("queue_exhausted", std::move(properties));
}

QCoro::Task<void> Analytics::retryBrakeOn(QString stage, int level, qint64 pauseMs, bool enforced, QString variant,
                                          QString rolloutId) {
  Json properties = Json::object();
  properties["level"] = clampTo(level, 0, 1000);
  // Capped at 1800000 ms (30 minutes); level is capped at 1000.
  properties["pause_ms"] = clampTo(pauseMs, 0, 1800000);
  properties["enforced"] = enforced;
  properties["variant"] = text(variant);
  properties["rollout_id"] = text(rolloutId);
  // Only the stage "on" selects retry_brake_on. Any other value, including empty, logs
  // retry_brake_step. The stage itself is not sent as a property.
  return _logWithNetwork(stage == "on" ? "retry_brake_on" : "retry_brake_step", std::move(properties));
}

QCoro::Task<void> Analytics::retryBrakeOff(RetryBrakeOffEvent e) {
  Json properties = Json::object();
  properties["reason"] = text(e.reason);
  properties["level"] = clampTo(e.level, 0, 1000);
  // Capped at 604800000 ms (seven days). Both neighbor counts are capped at 100000.
  properties["engaged_ms"] = clampTo(e.engagedMs, 0, 604800000);
  properties["neighbor_probes"] = clampTo(e.neighborProbes, 0, 100000);
  properties["neighbor_skips"] = clampTo(e.neighborSkips, 0, 100000);
  properties["enforced"] = e.enforced;
  properties["variant"] = text(e.variant);
  properties["rollout_id"] = text(e.rolloutId);
  return _logWithNetwork("retry_brake_off", std::move(properties));
}

QCoro::Task<void> Analytics::retryBrakeTryNow(int level) {
  // Logged without network fields, unlike the other retry-brake events.
  return log("retry_brake_try_now", Json{{"level", clampTo(level, 0, 1000)}});
}

QCoro::Task<void> Analytics::pushOpen(QString stage, QString campaign) {
  Json properties = Json::object();
  properties["stage"] = text(stage);
  putIfGiven(properties, "campaign", campaign);
  return log("push_open", std::move(properties));
}

QCoro::Task<void> Analytics::serverSwitchTap(int attemptInWindow, QString fromCountry) {
  Json properties = Json::object();
  // Neither value is clamped. An empty country code is sent as an empty string.
  properties["attempt_in_window"] = attemptInWindow;
  properties["from_country_code"] = text(fromCountry.toUpper());
  return log("server_switch_tap", std::move(properties));
}

QCoro::Task<void> Analytics::serverSwitchResult(bool ok, QString source, qint64 ms) {
  Json properties = Json::object();
  properties["ok"] = ok;
  properties["source"] = text(source);
  // ms is sent unclamped, while most other timing fields in this file are clamped.
  properties["ms"] = ms;
  return _logWithNetwork("server_switch_result", std::move(properties));
}

QCoro::Task<void> Analytics::serverSwitchLimitReached() { return log("server_switch_limit_reached"); }

QCoro::Task<void> Analytics::reviewPromptEligible(int sessions, qint64 protectedMinutes,
                                                  qint64 currentSessionSeconds) {
  Json properties = Json::object();
  properties["sessions"] = sessions;
  properties["protected_minutes"] = protectedMinutes;
  properties["current_session_seconds"] = currentSessionSeconds;
  // Taken from AppConfig when the event is built.
  properties["app_version"] = text(AppConfig::appVersion);
  return log("review_prompt_eligible", std::move(properties));
}

QCoro::Task<void> Analytics::reviewPromptRequested(bool available) {
  Json properties = Json::object();
  // Fixed value. These review events take no source argument.
  properties["source"] = "automatic";
  properties["available"] = available;
  properties["app_version"] = text(AppConfig::appVersion);
  return log("review_prompt_requested", std::move(properties));
}

QCoro::Task<void> Analytics::reviewPromptFailed() {
  Json properties = Json::object();
  properties["source"] = "automatic";
  properties["app_version"] = text(AppConfig::appVersion);
  return log("review_prompt_failed", std::move(properties));
}

// Shared by the three message events, which differ only in the event name.
QCoro::Task<void> Analytics::_message(QString name, QString id, QString segment, QString bucket) {
  Json properties = Json::object();
  properties["id"] = text(id);
  properties["segment"] = text(segment);
  properties["bucket"] = text(bucket);
  auto logged = log(std::move(name), std::move(properties));
  co_await logged;
}

QCoro::Task<void> Analytics::messageView(QString id, QString segment, QString bucket) {
  return _message("message_view", id, segment, bucket);
}

QCoro::Task<void> Analytics::messageClick(QString id, QString segment, QString bucket) {
  return _message("message_click", id, segment, bucket);
}

QCoro::Task<void> Analytics::messageDismiss(QString id, QString segment, QString bucket) {
  return _message("message_dismiss", id, segment, bucket);
}

QCoro::Task<void> Analytics::checkupRun(QString source, QString trigger, bool tunnelOn) {
  Json properties = Json::object();
  properties["trigger"] = text(trigger);
  properties["source"] = text(source);
  // Sent as the string "1" or "0", not as a JSON boolean.
  properties["vpn"] = tunnelOn ? "1" : "0";
  return log("checkup_run", std::move(properties));
}

QCoro::Task<void> Analytics::checkupResult(Json properties) {
  // A non-object value, such as an array or null, is replaced by an empty object, so the event is
  // still logged.
  return log("checkup_result", properties.is_object() ? std::move(properties) : Json::object());
}

}  // namespace ostrel::ui
