// When the health loop runs a payload probe (a download through the tunnel)
// besides its cheap probe: at most every 60 s, never while traffic flows in,
// at least every 30 min, and sooner when the traffic looks like a silent block
// (much going up, almost nothing coming down). When the provider's probe
// origins cannot be reached, a back-off holds the routine probes so a broken
// origin does not cost a download every tick. Times are passed in by the caller.
#pragma once

#include <chrono>
#include <optional>

#include "ui/api/api_backoff.h"
#include "ui/api/vpn_health_probe.h"
#include "ui/foundation/time_source.h"

namespace ostrel::ui {

class VpnPayloadProbePolicy {
 public:
  static constexpr std::chrono::seconds kInterval{1800};
  static constexpr std::chrono::seconds kMinimumGap{60};
  static constexpr std::chrono::seconds kSuspiciousGap{120};
  // Rates in bytes per second: more than this coming down means traffic flows;
  // more than this going up with at most `kQuietDownRate` down is suspicious.
  static constexpr double kFlowingRate = 1024;
  static constexpr double kQuietDownRate = 128;

  // Base 60 s, at most 300 s, Retry-After honoured up to 300 s, at least 60 s.
  static ApiBackoffConfig backoffConfig();

  explicit VpnPayloadProbePolicy(ApiRandom random = seededGenerator());

  bool shouldRun(WallClock::time_point now, double downRate, double upRate) const;
  // Notes a probe result: a payload verdict means the origins answered; a
  // cheap verdict for want of origins holds the routine probes.
  void record(const VpnHealthProbeResult& result, WallClock::time_point now);
  // The backend answered through the tunnel: no reason to hold probes.
  void onControlPlaneAnswered() { backoff.recordSuccess(); }
  void reset();

  std::optional<WallClock::time_point> lastAttempt;
  std::optional<WallClock::time_point> lastPayloadSuccess;
  ApiBackoff backoff;
};

}  // namespace ostrel::ui
