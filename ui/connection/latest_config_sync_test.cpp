/*
 * Tests the lease rules of LatestConfigSync and the one-day window of isUsableLastGoodConfig. Each
 * is driven by a table of named cases, and the name is printed with any failed expectation.
 */
#include "ui/connection/latest_config_sync.h"

#include <gtest/gtest.h>
#include <memory>

namespace ostrel::ui {
namespace {

using std::chrono::seconds;

TEST(LatestConfigSyncTest, ALeaseIsCurrentUntilInvalidatedOrOvertaken) {
  struct Case {
    const char* name;
    void (*after)(LatestConfigSync&);
    bool current;
  };
  // Each case starts from a fresh sync whose first lease is generation 1; invalidate and begin
  // both raise the counter to 2, so the lease stops matching.
  const Case cases[] = {
      {"nothing happens", [](LatestConfigSync&) {}, true},
      {"a connect invalidates", [](LatestConfigSync& sync) { sync.invalidate(); }, false},
      {"a newer sync begins", [](LatestConfigSync& sync) { sync.begin(); }, false},
  };
  for (const Case& c : cases) {
    LatestConfigSync sync;
    const LatestConfigSyncLease lease = sync.begin();
    EXPECT_EQ(lease.generation(), 1) << c.name;
    c.after(sync);
    EXPECT_EQ(lease.isCurrent(), c.current) << c.name;
  }

  // An invalidate before any begin still counts: the counter goes from 0 to 1, so begin hands out
  // 2.
  LatestConfigSync sync;
  sync.invalidate();
  const LatestConfigSyncLease second = sync.begin();
  EXPECT_EQ(second.generation(), 2);
  EXPECT_TRUE(second.isCurrent());

  // A lease that outlives its sync is no longer current.
  auto gone = std::make_unique<LatestConfigSync>();
  const LatestConfigSyncLease orphan = gone->begin();
  // Destroying the sync frees the shared counter, so the lease's weak pointer no longer locks and
  // isCurrent answers false.
  gone.reset();
  EXPECT_FALSE(orphan.isCurrent());
}

TEST(LatestConfigSyncTest, LastGoodConfigIsUsableForLessThanADay) {
  const qint64 nowSeconds = 1'800'000'000;
  const WallClock::time_point now{seconds(nowSeconds)};
  struct Case {
    const char* name;
    QString link;
    qint64 highestSeen;
    qint64 receivedAt;
    bool usable;
  };
  // Age is max(now, highestSeen) minus receivedAt: 86399 passes and 86400 fails; "ahead of both"
  // gives -5 and is refused; "a day past receipt" gives 86405 and is refused.
  const Case cases[] = {
      {"received just now", "vless://a", nowSeconds, nowSeconds, true},
      {"86 399 s ago", "vless://a", 0, nowSeconds - 86399, true},
      {"86 400 s ago", "vless://a", 0, nowSeconds - 86400, false},
      {"ahead of now and of the highest time seen", "vless://a", nowSeconds + 5, nowSeconds + 10, false},
      {"ahead of now but not of the highest time seen", "vless://a", nowSeconds + 10, nowSeconds + 10, true},
      {"clock set back, highest time a day past receipt", "vless://a", nowSeconds + 86400, nowSeconds - 5, false},
      {"clock set back, highest time within the day", "vless://a", nowSeconds + 3600, nowSeconds - 5, true},
      {"no link", "", nowSeconds, nowSeconds, false},
      {"no receipt time", "vless://a", nowSeconds, 0, false},
      {"a negative receipt time", "vless://a", nowSeconds, -1, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isUsableLastGoodConfig(c.link, c.highestSeen, now, c.receivedAt), c.usable) << c.name;
  }
}

}  // namespace
}  // namespace ostrel::ui
