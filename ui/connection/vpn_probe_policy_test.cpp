/*
 * Feeds sequences of probe results to a default VpnProbePolicy and compares each verdict of record
 * and the final failure count, then checks that reset drops a pending failure.
 */
#include "ui/connection/vpn_probe_policy.h"

#include <gtest/gtest.h>
#include <vector>

namespace ostrel::ui {
namespace {

TEST(VpnProbePolicyTest, TwoFailuresInARowDeclareASilentBlockAndStartAnew) {
  struct Case {
    const char* name;
    std::vector<bool> probes;
    std::vector<bool> declared;
    int failuresAfter;
  };
  // Four failures count 1, then 2 (declared, back to 0), then 1, then 2 (declared, 0), ending at
  // 0. Three failures end at 1.
  const Case cases[] = {
      {"a success between failures", {false, true, false}, {false, false, false}, 1},
      {"two failures, then one more", {false, false, false}, {false, true, false}, 1},
      {"four failures", {false, false, false, false}, {false, true, false, true}, 0},
      {"successes only", {true, true}, {false, false}, 0},
  };
  for (const Case& c : cases) {
    VpnProbePolicy policy;
    std::vector<bool> declared;
    for (bool ok : c.probes) declared.push_back(policy.record(ok));
    EXPECT_EQ(declared, c.declared) << c.name;
    EXPECT_EQ(policy.failures, c.failuresAfter) << c.name;
  }

  VpnProbePolicy policy;
  policy.record(false);
  policy.reset();
  EXPECT_FALSE(policy.record(false));  // the reset dropped the first failure
  // The default threshold of 2 is what the table above relies on.
  EXPECT_EQ(policy.failureThreshold, 2);
}

}  // namespace
}  // namespace ostrel::ui
