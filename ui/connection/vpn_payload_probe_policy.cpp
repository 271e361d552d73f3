/*
 * Decides on each tick whether to spend a payload probe, from the last attempt, the last passing
 * payload probe, the current rates and an ApiBackoff fed by probe results. record keeps those
 * times current after every probe, and reset forgets them all.
 */
#include "ui/connection/vpn_payload_probe_policy.h"

namespace ostrel::ui {

using std::chrono::seconds;

ApiBackoffConfig VpnPayloadProbePolicy::backoffConfig() {
  return {.baseDelay = seconds(60), .maxDelay = seconds(300), .maxRetryAfter = seconds(300), .minDelay = seconds(60),
          .jitterPercent = 25};
}

VpnPayloadProbePolicy::VpnPayloadProbePolicy(ApiRandom random)
    : backoff(backoffConfig(), TimeSource::system(), std::move(random)) {}

bool VpnPayloadProbePolicy::shouldRun(WallClock::time_point now, double downRate, double upRate) const {
  // The minimum gap comes first, so even a suspicious pattern waits 60 s after any attempt.
  if (lastAttempt && now - *lastAttempt < kMinimumGap) return false;
  if (downRate > kFlowingRate) return false;
  const bool suspicious = upRate > kFlowingRate && downRate <= kQuietDownRate;
  // While the back-off holds, only a suspicious pattern runs, and at most every 120 s after the
  // last attempt.
  if (backoff.allows(now)) return suspicious || !lastPayloadSuccess || now - *lastPayloadSuccess >= kInterval;
  return suspicious && (!lastAttempt || now - *lastAttempt >= kSuspiciousGap);
}

void VpnPayloadProbePolicy::record(const VpnHealthProbeResult& result, WallClock::time_point now) {
  lastAttempt = now;
  if (result.kind() == probe_kind::kPayload) {
    backoff.recordSuccess();  // the origins answered, whatever they said
    if (result.ok()) lastPayloadSuccess = now;
    return;
  }
  // Other cheap failures, such as an unreachable server, leave the back-off as it was.
  if (result.failureReason() == probe_reason::kPayloadOriginsUnavailable) backoff.recordFailure(now);
}

void VpnPayloadProbePolicy::reset() {
  lastAttempt.reset();
  lastPayloadSuccess.reset();
  backoff.recordSuccess();
}

}  // namespace ostrel::ui
