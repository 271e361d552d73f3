/*
 * Turns check outcomes into wire text, hashes and JSON, and folds one run's results into a report.
 * CheckReason maps to its text through a table indexed by its value, and the other enums through
 * switches. summarize sorts the results by CheckId and collects the risk results. It derives the
 * overall status and picks one recommendation, and the report is only read after that. Each hash
 * chains the same fields that the defaulted == compares, and both JSON forms write durations as
 * seconds.
 */
#include "ui/checkup/check_result.h"

#include <algorithm>
#include <ctime>
#include <numeric>

namespace ostrel::ui {

namespace {

// Indexed by CheckReason's numeric value, so the entries must follow the enum's declaration order
// one for one. A reason added to the enum needs its text at the same position here.
constexpr std::array<const char*, kCheckReasonCount> kReasonTexts{
    "timeout",
    "network_wifi",
    "network_cellular",
    "network_wired",
    "network_other",
    "network_offline",
    "network_path_unavailable",
    "not_on_wifi",
    "wifi_open",
    "wifi_open_vpn_active",
    "wifi_wep",
    "wifi_wep_vpn_active",
    "wifi_password_protected",
    "wifi_enterprise",
    "wifi_security_unknown",
    "wifi_info_unavailable",
    "no_captive_portal",
    "captive_portal_detected",
    "captive_check_failed",
    "dns_consistent",
    "dns_nxdomain_hijack",
    "dns_private_answer",
    "dns_answer_differs",
    "dns_blocked",
    "dns_reference_unavailable",
    "dns_check_failed",
    "https_expected_issuer",
    "https_unexpected_issuer",
    "https_untrusted",
    "https_check_failed",
    "public_ip_found",
    "public_ip_tool_disabled",
    "public_ip_rate_limited",
    "public_ip_check_failed",
    "ipv6_unavailable",
    "ipv6_available",
    "ipv6_via_tunnel",
    "ipv6_blocked_by_tunnel",
    "ipv6_leak",
};

// Converts microseconds to fractional seconds: 250'000 µs gives 0.25, and 1'500'000 µs gives 1.5.
double seconds(CheckDuration duration) { return static_cast<double>(duration.count()) / 1'000'000.0; }

// Mixes value into the running seed through shifts of the seed itself, so the result depends on
// the order of the calls. Combining the same values in another order generally gives another hash.
std::size_t combine(std::size_t seed, std::size_t value) {
  return seed ^ (value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2));
}

// Keeps the vector's order in the JSON array, so the sorted order of a report's results carries
// into its JSON.
Json resultsJson(const std::vector<CheckResult>& results) {
  Json out = Json::array();
  for (const auto& result : results) out.push_back(result.toJson());
  return out;
}

// Only risks from these three checks make a VPN worth recommending. A risk from the ipv6 check
// alone, for example, leaves the recommendation at none.
bool isRiskCheckForVpn(CheckId id) { return id == CheckId::wifi || id == CheckId::dns || id == CheckId::https; }

}  // namespace

// A value outside the enum matches no case and falls through to the empty string after the switch.
QString wireText(CheckId id) {
  switch (id) {
    case CheckId::network: return QStringLiteral("network");
    case CheckId::wifi: return QStringLiteral("wifi");
    case CheckId::captivePortal: return QStringLiteral("captive_portal");
    case CheckId::dns: return QStringLiteral("dns");
    case CheckId::https: return QStringLiteral("https");
    case CheckId::publicIP: return QStringLiteral("public_ip");
    case CheckId::ipv6: return QStringLiteral("ipv6");
  }
  return {};
}

QString wireText(CheckStatus status) {
  switch (status) {
    case CheckStatus::ok: return QStringLiteral("ok");
    case CheckStatus::unknown: return QStringLiteral("unknown");
    case CheckStatus::warning: return QStringLiteral("warning");
    case CheckStatus::risk: return QStringLiteral("risk");
  }
  return {};
}

// std::array::at throws std::out_of_range for a value at or beyond kCheckReasonCount, instead of
// reading past the table.
QString wireText(CheckReason reason) { return QString::fromLatin1(kReasonTexts.at(static_cast<std::size_t>(reason))); }

QString wireText(CheckupRecommendation recommendation) {
  switch (recommendation) {
    case CheckupRecommendation::none: return QStringLiteral("none");
    case CheckupRecommendation::connectVPN: return QStringLiteral("connect_vpn");
    case CheckupRecommendation::signInToCaptivePortal: return QStringLiteral("sign_in_to_captive_portal");
  }
  return {};
}

// Starts from the id, then chains status, reason, facts and duration in a fixed order, which are
// the fields the defaulted == compares.
std::size_t CheckResult::hash() const {
  std::size_t seed = static_cast<std::size_t>(_id);
  seed = combine(seed, static_cast<std::size_t>(_status));
  seed = combine(seed, static_cast<std::size_t>(_reason));
  seed = combine(seed, _facts.hash());
  return combine(seed, std::hash<long long>{}(_duration.count()));
}

QString CheckResult::toString() const {
  return QStringLiteral("CheckResult(%1: %2/%3)").arg(wireText(_id), wireText(_status), wireText(_reason));
}

// Keys are inserted in the order id, status, reason, facts, duration, and the test expects exactly
// that order from dump().
Json CheckResult::toJson() const {
  Json out = Json::object();
  out["id"] = wireText(_id).toStdString();
  out["status"] = wireText(_status).toStdString();
  out["reason"] = wireText(_reason).toStdString();
  out["facts"] = _facts.toJson();
  out["duration"] = seconds(_duration);
  return out;
}

// Takes results by value so it can sort them and then move them into the report. Example: dns(ok),
// network(ok), dns(risk) become network, dns(ok), dns(risk), and _risks holds only dns(risk).
CheckupReport CheckupReport::summarize(std::vector<CheckResult> results, CheckDuration duration,
                                       WallClock::time_point startedAt, bool vpnConnected) {
  // A stable sort keeps the arrival order among results of one check.
  std::stable_sort(results.begin(), results.end(),
                   [](const CheckResult& a, const CheckResult& b) { return a.id() < b.id(); });
  CheckupReport report;
  for (const auto& result : results) {
    if (result.status() == CheckStatus::risk) report._risks.push_back(result);
  }
  const auto any = [&](CheckStatus status) {
    return std::any_of(results.begin(), results.end(), [&](const CheckResult& r) { return r.status() == status; });
  };
  // Any risk wins, then any warning, then any ok. The status is unknown only when none of these is
  // present, including for an empty list, so one unknown beside one ok still gives ok even though
  // severity() ranks unknown above ok.
  if (!report._risks.empty()) {
    report._overall = CheckStatus::risk;
  } else if (any(CheckStatus::warning)) {
    report._overall = CheckStatus::warning;
  } else if (any(CheckStatus::ok)) {
    report._overall = CheckStatus::ok;
  } else {
    report._overall = CheckStatus::unknown;
  }
  // A detected captive portal is taken from any result's reason, whatever that result's status is.
  const bool captive = std::any_of(results.begin(), results.end(), [](const CheckResult& r) {
    return r.reason() == CheckReason::captivePortalDetected;
  });
  const bool vpnWorthIt = std::any_of(report._risks.begin(), report._risks.end(),
                                      [](const CheckResult& r) { return isRiskCheckForVpn(r.id()); });
  // The order of the branches matters. The captive portal comes first, even with the VPN
  // connected. Next, a connected VPN suppresses the VPN advice, and only after that do wifi, dns
  // or https risks ask for a VPN.
  if (captive) {
    report._recommendation = CheckupRecommendation::signInToCaptivePortal;
  } else if (vpnConnected) {
    report._recommendation = CheckupRecommendation::none;
  } else if (vpnWorthIt) {
    report._recommendation = CheckupRecommendation::connectVPN;
  } else {
    report._recommendation = CheckupRecommendation::none;
  }
  // Moved only after every scan above has read results, since moving earlier would leave those
  // scans reading a moved-from vector.
  report._results = std::move(results);
  report._vpnConnected = vpnConnected;
  report._startedAt = startedAt;
  report._duration = duration;
  return report;
}

// Linear scan over the sorted results, so among several results of one check, the first to arrive
// is returned.
std::optional<CheckResult> CheckupReport::resultFor(CheckId id) const {
  for (const auto& result : _results) {
    if (result.id() == id) return result;
  }
  return std::nullopt;
}

// Covers every field that == compares, so reports that are equal under == always hash alike.
// _risks is chained after _results.
std::size_t CheckupReport::hash() const {
  std::size_t seed = static_cast<std::size_t>(_overall);
  seed = combine(seed, static_cast<std::size_t>(_recommendation));
  seed = combine(seed, _vpnConnected ? 1 : 0);
  seed = combine(seed, std::hash<long long>{}(_duration.count()));
  seed = combine(seed, std::hash<long long>{}(_startedAt.time_since_epoch().count()));
  for (const auto& result : _results) seed = combine(seed, result.hash());
  for (const auto& result : _risks) seed = combine(seed, result.hash());
  return seed;
}

// Keys go in the order results, overall, risks, recommendation, vpnConnected, startedAt, duration,
// which the test checks.
Json CheckupReport::toJson() const {
  Json out = Json::object();
  out["results"] = resultsJson(_results);
  out["overall"] = wireText(_overall).toStdString();
  out["risks"] = resultsJson(_risks);
  out["recommendation"] = wireText(_recommendation).toStdString();
  out["vpnConnected"] = _vpnConnected;
  out["startedAt"] = isoUtcText(_startedAt).toStdString();
  out["duration"] = seconds(_duration);
  return out;
}

// Splits the microseconds since the epoch into whole seconds and a non-negative fraction. It
// formats the seconds as UTC calendar time with milliseconds, then appends the remaining three
// digits only when they are not zero.
QString isoUtcText(WallClock::time_point moment) {
  using namespace std::chrono;
  const auto micros = duration_cast<microseconds>(moment.time_since_epoch()).count();
  long long wholeSeconds = micros / 1'000'000;
  long long fraction = micros % 1'000'000;
  // Example: -1 µs gives wholeSeconds 0 and fraction -1. This is corrected to -1 s and 999'999,
  // which prints 1969-12-31T23:59:59.999999Z.
  if (fraction < 0) {  // before 1970: floor, so the fraction counts forward
    fraction += 1'000'000;
    --wholeSeconds;
  }
  const std::time_t secondsSinceEpoch = static_cast<std::time_t>(wholeSeconds);
  std::tm utc{};
  // gmtime_r is the POSIX reentrant form, so it fills utc without going through a shared static
  // buffer.
  gmtime_r(&secondsSinceEpoch, &utc);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03lld", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, fraction / 1000);
  QString out = QString::fromLatin1(text);
  // Example: fraction 123 prints .000 and then appends 123, giving .000123. Fraction 45'000 stops
  // at .045, because 45'000 % 1000 is 0.
  if (fraction % 1000 != 0) out += QStringLiteral("%1").arg(fraction % 1000, 3, 10, QLatin1Char('0'));
  return out + QLatin1Char('Z');
}

}  // namespace ostrel::ui
