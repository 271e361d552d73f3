#include "ui/connection/vpn_traffic_stats.h"

#include <gtest/gtest.h>

namespace ostrel::ui {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(VpnTrafficStatsTest, DeltasTotalsAndRatesPerReading) {
  const WallClock::time_point t0 = VirtualTime().now();
  struct Reading {
    milliseconds at;  // offset from t0
    qint64 blocked, down, up;
    qint64 blockedDelta;
    qint64 downTotal, upTotal;
    double downRate, upRate;
  };
  // Readings 2 s apart, a counter that restarts, a reading of 0 that counts
  // nothing and keeps the last value, then late and early ticks.
  const Reading readings[] = {
      {seconds(0), 10, 1000, 100, 10, 1000, 100, 500, 50},
      {seconds(2), 30, 3000, 300, 20, 3000, 300, 1000, 100},
      {seconds(4), 5, 500, 50, 5, 3500, 350, 250, 25},
      {seconds(6), 0, 0, 0, 0, 3500, 350, 0, 0},
      {seconds(8), 5, 800, 50, 0, 3800, 350, 150, 0},
      {seconds(18), 5, 20800, 50, 0, 23800, 350, 2000, 0},      // 10 s late
      {milliseconds(18500), 5, 21800, 50, 0, 24800, 350, 2000, 0},  // half a second
      {seconds(10), 5, 22800, 50, 0, 25800, 350, 500, 0},       // clock set back: the nominal 2 s
  };
  VpnTrafficStats stats;
  for (const Reading& r : readings) {
    const VpnTrafficUpdate update = stats.record(r.blocked, r.down, r.up, t0 + r.at);
    const auto at = r.at.count();
    EXPECT_EQ(update.blockedDelta, r.blockedDelta) << at;
    EXPECT_EQ(stats.downTotal, r.downTotal) << at;
    EXPECT_EQ(stats.upTotal, r.upTotal) << at;
    EXPECT_DOUBLE_EQ(stats.downRate, r.downRate) << at;
    EXPECT_DOUBLE_EQ(stats.upRate, r.upRate) << at;
  }
  EXPECT_EQ(stats.lastDown, 22800);
  EXPECT_EQ(stats.lastBlocked, 5);

  // After a reset the first reading counts in full over the nominal 2 s.
  stats.reset();
  EXPECT_EQ(stats.downTotal, 0);
  EXPECT_EQ(stats.lastDown, 0);
  stats.record(0, 4000, 0, t0 + seconds(60));
  EXPECT_EQ(stats.downTotal, 4000);
  EXPECT_DOUBLE_EQ(stats.downRate, 2000);
}

}  // namespace
}  // namespace ostrel::ui
