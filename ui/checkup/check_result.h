// What every check and the runner exchange: which check, how bad, why, the
// check's facts, and one run's report with its summarising rules and JSON form.
#pragma once

#include <QString>
#include <array>
#include <chrono>
#include <cstddef>
#include <optional>
#include <vector>

#include "ui/checkup/text_map.h"
#include "ui/foundation/json.h"
#include "ui/foundation/time_source.h"

namespace ostrel::ui {

// Declared in the report's order.
enum class CheckId { network, wifi, captivePortal, dns, https, publicIP, ipv6 };
// Lists every CheckId in declaration order. It must be kept in step with the enum by hand when a
// check is added.
inline constexpr std::array kAllCheckIds{CheckId::network, CheckId::wifi,  CheckId::captivePortal, CheckId::dns,
                                         CheckId::https,   CheckId::publicIP, CheckId::ipv6};
QString wireText(CheckId id);

// Ordered by severity: ok < unknown < warning < risk.
enum class CheckStatus { ok, unknown, warning, risk };
QString wireText(CheckStatus status);
// Relies on the declared order of the enumerators: ok 0, unknown 1, warning 2, risk 3. Reordering
// the enum changes every comparison built on it.
inline int severity(CheckStatus status) { return static_cast<int>(status); }

// Each enumerator's value indexes kReasonTexts in check_result.cpp, and the wire texts are sent
// as-is. New reasons need their text at the same position in that table.
enum class CheckReason {
  timeout,
  networkWifi,
  networkCellular,
  networkWired,
  networkOther,
  networkOffline,
  networkPathUnavailable,
  notOnWifi,
  wifiOpen,
  wifiOpenVPNActive,
  wifiWEP,
  wifiWEPVPNActive,
  wifiPasswordProtected,
  wifiEnterprise,
  wifiSecurityUnknown,
  wifiInfoUnavailable,
  noCaptivePortal,
  captivePortalDetected,
  captiveCheckFailed,
  dnsConsistent,
  dnsNXDomainHijack,
  dnsPrivateAnswer,
  dnsAnswerDiffers,
  dnsBlocked,
  dnsReferenceUnavailable,
  dnsCheckFailed,
  httpsExpectedIssuer,
  httpsUnexpectedIssuer,
  httpsUntrusted,
  httpsCheckFailed,
  publicIPFound,
  publicIPToolDisabled,
  publicIPRateLimited,
  publicIPCheckFailed,
  ipv6Unavailable,
  ipv6Available,
  ipv6ViaTunnel,
  ipv6BlockedByTunnel,
  ipv6Leak,
};
// Derived from the last enumerator, so it holds only while ipv6Leak stays last. It also sizes the
// text table.
inline constexpr int kCheckReasonCount = static_cast<int>(CheckReason::ipv6Leak) + 1;
QString wireText(CheckReason reason);

enum class CheckupRecommendation { none, connectVPN, signInToCaptivePortal };
QString wireText(CheckupRecommendation recommendation);

using CheckDuration = std::chrono::microseconds;

// One check's outcome; immutable.
class CheckResult {
 public:
  // facts is taken by value and moved in, and it defaults to an empty map. duration defaults to
  // zero.
  CheckResult(CheckId id, CheckStatus status, CheckReason reason, TextMap facts = {}, CheckDuration duration = {})
      : _id(id), _status(status), _reason(reason), _facts(std::move(facts)), _duration(duration) {}

  CheckId id() const { return _id; }
  CheckStatus status() const { return _status; }
  CheckReason reason() const { return _reason; }
  const TextMap& facts() const { return _facts; }
  CheckDuration duration() const { return _duration; }

  // Copies id, status, reason and facts with a new duration. The copy is unequal to the original
  // whenever the durations differ.
  CheckResult copyWith(CheckDuration duration) const { return {_id, _status, _reason, _facts, duration}; }

  // Compares all five fields, duration included, so results that differ only in timing are
  // unequal.
  bool operator==(const CheckResult&) const = default;
  // Combines exactly the fields == compares, so equal results hash alike.
  std::size_t hash() const;
  // "CheckResult(dns: risk/dns_nxdomain_hijack)".
  QString toString() const;
  Json toJson() const;

 private:
  CheckId _id;
  CheckStatus _status;
  CheckReason _reason;
  TextMap _facts;
  CheckDuration _duration;
};

// One run's outcome; immutable.
class CheckupReport {
 public:
  // Builds a report from results in any order.
  static CheckupReport summarize(std::vector<CheckResult> results, CheckDuration duration,
                                 WallClock::time_point startedAt, bool vpnConnected);

  const std::vector<CheckResult>& results() const { return _results; }
  CheckStatus overall() const { return _overall; }
  const std::vector<CheckResult>& risks() const { return _risks; }
  CheckupRecommendation recommendation() const { return _recommendation; }
  bool vpnConnected() const { return _vpnConnected; }
  WallClock::time_point startedAt() const { return _startedAt; }
  CheckDuration duration() const { return _duration; }

  // The first result of that check, if any.
  std::optional<CheckResult> resultFor(CheckId id) const;

  // Includes start time and VPN state, so a start one microsecond later makes otherwise identical
  // reports unequal.
  bool operator==(const CheckupReport&) const = default;
  std::size_t hash() const;
  Json toJson() const;

 private:
  // Private, so summarize is the only way to build a report. This keeps overall, risks and
  // recommendation derived from the results.
  CheckupReport() = default;

  // Sorted by CheckId, and results with equal ids keep their arrival order.
  std::vector<CheckResult> _results;
  CheckStatus _overall = CheckStatus::unknown;
  // Only the risk results, in the same sorted order as _results.
  std::vector<CheckResult> _risks;
  CheckupRecommendation _recommendation = CheckupRecommendation::none;
  bool _vpnConnected = false;
  WallClock::time_point _startedAt;
  CheckDuration _duration{};
};

// "2026-03-01T09:30:00.000123Z": UTC with milliseconds, three more digits
// only when the microseconds are not zero.
QString isoUtcText(WallClock::time_point moment);

}  // namespace ostrel::ui

// These two specializations let both types serve as keys of unordered containers by forwarding to
// their hash().
template <>
struct std::hash<ostrel::ui::CheckResult> {
  std::size_t operator()(const ostrel::ui::CheckResult& result) const { return result.hash(); }
};
template <>
struct std::hash<ostrel::ui::CheckupReport> {
  std::size_t operator()(const ostrel::ui::CheckupReport& report) const { return report.hash(); }
};
