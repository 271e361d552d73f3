/*
 * Checks when a recovery stops being held under the default 60 s cooldown, then how pruning treats
 * both maps and how clear empties them, all at fixed offsets from one VirtualTime reading.
 */
#include "ui/connection/vpn_failover_cooldowns.h"

#include <gtest/gtest.h>

namespace ostrel::ui {
namespace {

using std::chrono::seconds;

TEST(VpnFailoverCooldownsTest, ScopesExpireSixtySecondsAfterTheirTime) {
  const WallClock::time_point t0 = VirtualTime().now();
  struct Case {
    const char* name;
    seconds recoveredAt;  // offsets from t0
    seconds askedAt;
    bool held;
  };
  // A recovery holds while less than the cooldown has passed: at 59 s it still holds, and at
  // exactly 60 s it has expired.
  const Case cases[] = {
      {"just recovered", seconds(0), seconds(0), true},
      {"59 s later", seconds(0), seconds(59), true},
      {"60 s later", seconds(0), seconds(60), false},
      {"an hour later", seconds(0), seconds(3600), false},
  };
  for (const Case& c : cases) {
    VpnFailoverCooldowns cooldowns;
    cooldowns.recordRecovery("wifi|a", t0 + c.recoveredAt);
    EXPECT_EQ(cooldowns.isRecoveryHeld("wifi|a", t0 + c.askedAt), c.held) << c.name;
    // A recovery of wifi|a never holds any other scope.
    EXPECT_FALSE(cooldowns.isRecoveryHeld("wifi|b", t0 + c.askedAt)) << c.name;
  }

  // Both maps are pruned by any call; a new mark of a scope renews it.
  VpnFailoverCooldowns cooldowns;
  cooldowns.markFailed("wifi|a", t0);
  cooldowns.markFailed("wifi|b", t0 + seconds(30));
  cooldowns.recordRecovery("wifi|c", t0 + seconds(10));
  cooldowns.markFailed("wifi|b", t0 + seconds(50));
  // At 60 s wifi|a, exactly 60 s old, goes. wifi|b stays because its mark at 50 s replaced the one
  // at 30 s. wifi|c, recovered 50 s earlier, stays.
  cooldowns._prune(t0 + seconds(60));
  EXPECT_EQ(cooldowns.failedScopes.keys(), QList<QString>{"wifi|b"});
  EXPECT_EQ(cooldowns.failedScopes.value("wifi|b"), t0 + seconds(50));
  EXPECT_TRUE(cooldowns.recoveredScopes.contains("wifi|c"));
  // Asking at 70 s drops wifi|c, now 60 s old, while wifi|b, 20 s old, is kept.
  EXPECT_FALSE(cooldowns.isRecoveryHeld("wifi|c", t0 + seconds(70)));
  EXPECT_TRUE(cooldowns.failedScopes.contains("wifi|b"));
  cooldowns.clear();
  EXPECT_TRUE(cooldowns.failedScopes.isEmpty());
  EXPECT_TRUE(cooldowns.recoveredScopes.isEmpty());
}

}  // namespace
}  // namespace ostrel::ui
