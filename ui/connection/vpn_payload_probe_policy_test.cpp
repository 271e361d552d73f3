/*
 * Table tests of when VpnPayloadProbePolicy runs a payload probe, built from setups that feed it
 * results at t0, plus a test of what record stores and how reset clears it. The helpers build
 * payload and cheap results with fixed sizes and durations.
 */
#include "ui/connection/vpn_payload_probe_policy.h"

#include <gtest/gtest.h>

namespace ostrel::ui {
namespace {

using std::chrono::seconds;

VpnHealthProbeResult payload(bool ok, QString reason = {}) {
  return VpnHealthProbeResult({.ok = ok, .kind = probe_kind::kPayload, .bytesRead = ok ? kProbePayloadBytes : 0,
                               .elapsedMs = 900, .failureReason = std::move(reason)});
}
VpnHealthProbeResult cheap(bool ok, QString reason) {
  return VpnHealthProbeResult({.ok = ok, .kind = probe_kind::kCheap, .bytesRead = 0, .elapsedMs = 300,
                               .failureReason = std::move(reason)});
}

TEST(VpnPayloadProbePolicyTest, ShouldRunByGapTrafficAndBackoff) {
  using Setup = void (*)(VpnPayloadProbePolicy&, WallClock::time_point t0);
  const Setup fresh = [](auto&, auto) {};
  const Setup succeeded = [](auto& p, auto t0) { p.record(payload(true), t0); };
  const Setup originsUnavailable = [](auto& p, auto t0) {
    p.record(cheap(true, probe_reason::kPayloadOriginsUnavailable), t0);
  };
  // Origins unavailable again and again: the back-off holds for minutes.
  const Setup heldLong = [](auto& p, auto t0) {
    p.record(cheap(true, probe_reason::kPayloadOriginsUnavailable), t0);
    // This further failure keeps the back-off closed past 200 s, as the routine case at 200 s
    // shows.
    p.backoff.recordFailure(t0, 300);
  };
  const Setup liftedByFailedPayload = [](auto& p, auto t0) {
    p.record(cheap(true, probe_reason::kPayloadOriginsUnavailable), t0 - seconds(10));
    p.backoff.recordFailure(t0 - seconds(10), 300);
    // A payload verdict, even a failed one, counts as the origins answering and clears the
    // back-off. With no passing payload on record, a routine probe is due once 60 s have passed
    // since t0.
    p.record(payload(false, "digest_mismatch"), t0);
  };
  const Setup liftedByPassingPayload = [](auto& p, auto t0) {
    p.record(cheap(true, probe_reason::kPayloadOriginsUnavailable), t0 - seconds(10));
    p.backoff.recordFailure(t0 - seconds(10), 300);
    // A passing payload also clears the hold and is noted as the last success. The suspicious case
    // at 60 s then passes only the minimum gap.
    p.record(payload(true), t0);
  };
  const Setup liftedByControlPlane = [](auto& p, auto t0) {
    p.record(cheap(true, probe_reason::kPayloadOriginsUnavailable), t0);
    p.backoff.recordFailure(t0, 300);
    // The backend answering clears the back-off that the two failures set.
    p.onControlPlaneAnswered();
  };
  const Setup liftedByReset = [](auto& p, auto t0) {
    p.record(payload(true), t0);
    p.backoff.recordFailure(t0, 300);
    // The reset forgets the attempt at t0, so the 60 s minimum gap no longer applies at 1 s.
    p.reset();
  };
  // An unreachable cheap result is not the want of origins: the back-off stays open, and with no
  // passing payload the routine probe is due at 60 s.
  const Setup cheapUnreachable = [](auto& p, auto t0) { p.record(cheap(false, probe_reason::kUnreachable), t0); };

  struct Case {
    const char* name;
    Setup setup;
    seconds at;  // after t0
    double down, up;
    bool run;
  };
  // Rates in bytes per second: 2000 down exceeds kFlowingRate and vetoes any probe; 129 down is
  // above kQuietDownRate, so 5000 up is not suspicious. The held case at 120 s runs because the
  // 120 s suspicious gap since the attempt at t0 has passed while the back-off still holds.
  const Case cases[] = {
      {"traffic flows in, never probed", fresh, seconds(0), 2000, 0, false},
      {"traffic flows in, suspicious upload", fresh, seconds(0), 2000, 5000, false},
      {"never probed", fresh, seconds(0), 0, 0, true},
      {"suspicious 61 s after a probe", succeeded, seconds(61), 100, 5000, true},
      {"suspicious 59 s after a probe", succeeded, seconds(59), 100, 5000, false},
      {"upload with some download is not suspicious", succeeded, seconds(61), 129, 5000, false},
      {"routine 1799 s after a success", succeeded, seconds(1799), 100, 100, false},
      {"routine 1800 s after a success", succeeded, seconds(1800), 100, 100, true},
      {"origins unavailable: held for 59 s", originsUnavailable, seconds(59), 0, 0, false},
      {"origins unavailable: free after 60 s", originsUnavailable, seconds(60), 0, 0, true},
      {"held: suspicious 61 s after", heldLong, seconds(61), 100, 5000, false},
      {"held: suspicious 119 s after", heldLong, seconds(119), 100, 5000, false},
      {"held: suspicious 120 s after", heldLong, seconds(120), 100, 5000, true},
      {"held: routine 200 s after", heldLong, seconds(200), 0, 0, false},
      {"a failed payload result lifts the hold", liftedByFailedPayload, seconds(60), 0, 0, true},
      {"a passing payload result lifts the hold", liftedByPassingPayload, seconds(60), 100, 5000, true},
      {"an answer of the backend lifts the hold", liftedByControlPlane, seconds(60), 0, 0, true},
      {"a reset forgets everything", liftedByReset, seconds(1), 0, 0, true},
      {"an unreachable cheap result holds nothing", cheapUnreachable, seconds(60), 0, 0, true},
  };
  const WallClock::time_point t0 = VirtualTime().now();
  for (const Case& c : cases) {
    // A fixed seed makes the back-off jitter the same in every run.
    VpnPayloadProbePolicy policy{ApiRandom(5)};
    c.setup(policy, t0);
    EXPECT_EQ(policy.shouldRun(t0 + c.at, c.down, c.up), c.run) << c.name;
  }
}

TEST(VpnPayloadProbePolicyTest, RecordNotesAttemptsAndPayloadSuccesses) {
  const WallClock::time_point t0 = VirtualTime().now();
  VpnPayloadProbePolicy policy{ApiRandom(5)};
  policy.record(payload(true), t0);
  // A failed payload probe moves the attempt time but not the last success.
  policy.record(payload(false, "timeout"), t0 + seconds(70));
  policy.record(cheap(false, probe_reason::kUnreachable), t0 + seconds(140));
  EXPECT_EQ(policy.lastAttempt, t0 + seconds(140));
  EXPECT_EQ(policy.lastPayloadSuccess, t0);

  // Successive unavailable origins hold for 60 s, then longer.
  policy.record(cheap(true, probe_reason::kPayloadOriginsUnavailable), t0 + seconds(200));
  // The first want of origins holds exactly the 60 s base: 200 + 60 = 260.
  EXPECT_EQ(policy.backoff.blockedUntil(), t0 + seconds(260));
  policy.record(cheap(true, probe_reason::kPayloadOriginsUnavailable), t0 + seconds(260));
  // The second hold may be longer; the bounds leave room for the 25 % jitter.
  const auto held = *policy.backoff.blockedUntil() - (t0 + seconds(260));
  EXPECT_GE(held, seconds(60));
  EXPECT_LE(held, seconds(120));
  // The reset also clears the back-off, so nothing is blocked afterwards.
  policy.reset();
  EXPECT_EQ(policy.lastAttempt, std::nullopt);
  EXPECT_EQ(policy.lastPayloadSuccess, std::nullopt);
  EXPECT_EQ(policy.backoff.blockedUntil(), std::nullopt);
}

}  // namespace
}  // namespace ostrel::ui
