/*
 * Tests ServerSwitchPolicy at times offset from a VirtualTime start. It covers the candidate walk,
 * the abandoned-host list with its limit and age, and the cooldown together with the sliding
 * window. The first two tests build a fresh policy for each case. The cooldown test keeps one
 * policy through its whole table and the checks after it, so each query there sees what the
 * earlier ones pruned.
 */
#include "ui/connection/server_switch_policy.h"

#include <gtest/gtest.h>
#include <vector>

namespace ostrel::ui {
namespace {

using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;

// "A1" is on host "A".
QString hostOf(const QString& link) { return link.left(1); }

TEST(ServerSwitchPolicyTest, PickCandidatesWalksFromTheActiveLinkOncePerHost) {
  const WallClock::time_point now = VirtualTime().now();
  const QStringList links = {"A1", "B1", "A2", "C1"};
  struct Case {
    const char* name;
    QStringList candidates;
    QString currentHost;
    QStringList abandonedHosts;  // abandoned 10 min before now
    SwitchPickOptions options;
    QStringList picked;
  };
  // Without an active link and current host C the walk keeps A1 and B1, drops A2 as a repeat of A
  // and C1 as the current host; with C1 active the walk A1 B1 A2 again drops A2.
  const Case cases[] = {
      {"after the active link, wrapping round", links, "B", {}, {.activeLink = "B1"}, {"A2", "C1"}},
      {"an abandoned host is skipped", links, "B", {"A"}, {.activeLink = "B1"}, {"C1"}},
      {"unless asked not to", links, "B", {"A"}, {.activeLink = "B1", .skipRecentlyAbandoned = false}, {"A2", "C1"}},
      {"no active link keeps the order", links, "C", {}, {}, {"A1", "B1"}},
      {"an active link not listed keeps the order", links, "", {}, {.activeLink = "Z9"}, {"A1", "B1", "C1"}},
      {"the active link last", links, "", {}, {.activeLink = "C1"}, {"A1", "B1"}},
      {"empty links and hosts are skipped", {"", "-", "B1"}, "", {}, {}, {"B1"}},
  };
  for (const Case& c : cases) {
    ServerSwitchPolicy policy;
    // Ten minutes back is well inside the 1800 s avoidance, so these hosts count as recently
    // abandoned.
    for (const QString& host : c.abandonedHosts) policy.rememberAbandoned(host, now - minutes(10));
    // Maps "-" to an empty host so a case can reach the empty-host skip; any other link is on the
    // host of its first letter.
    const auto host = [](const QString& link) { return link == "-" ? QString() : hostOf(link); };
    EXPECT_EQ(policy.pickCandidates(c.candidates, c.currentHost, host, now, c.options), c.picked) << c.name;
  }
}

TEST(ServerSwitchPolicyTest, AbandonedHostsKeepTheNewestThreeForHalfAnHour) {
  const WallClock::time_point t0 = VirtualTime().now();
  struct Case {
    const char* name;
    std::vector<std::pair<QString, seconds>> remembered;  // host, offset from t0
    seconds askedAt;
    QSet<QString> avoided;
    QStringList order;  // oldest first, after the question
  };
  // In "a host again becomes the newest", A at 3 s moves to the end (B C A), then D at 4 s pushes
  // out B, leaving C A D. At 1800 s A is exactly kAvoidFor old and forgotten. A time 60 s ahead of
  // the asking clock counts as stale.
  const Case cases[] = {
      {"four hosts keep the last three", {{"A", seconds(0)}, {"B", seconds(1)}, {"C", seconds(2)}, {"D", seconds(3)}},
       seconds(3), {"B", "C", "D"}, {"B", "C", "D"}},
      {"a host again becomes the newest", {{"A", seconds(0)}, {"B", seconds(1)}, {"C", seconds(2)}, {"A", seconds(3)},
       {"D", seconds(4)}}, seconds(4), {"C", "A", "D"}, {"C", "A", "D"}},
      {"an empty host is not kept", {{"", seconds(0)}}, seconds(0), {}, {}},
      {"1799 s old is avoided", {{"A", seconds(0)}}, seconds(1799), {"A"}, {"A"}},
      {"1800 s old is forgotten", {{"A", seconds(0)}}, seconds(1800), {}, {}},
      {"a time ahead of the clock is forgotten", {{"A", seconds(60)}}, seconds(0), {}, {}},
  };
  for (const Case& c : cases) {
    ServerSwitchPolicy policy;
    // An empty host is ignored by rememberAbandoned, so the "empty host" case keeps an empty list.
    for (const auto& [host, at] : c.remembered) policy.rememberAbandoned(host, t0 + at);
    EXPECT_EQ(policy.avoidedHosts(t0 + c.askedAt), c.avoided) << c.name;
    QStringList order;
    // The list is read after avoidedHosts, which has already pruned it.
    for (const auto& entry : policy.abandoned) order.append(entry.host);
    EXPECT_EQ(order, c.order) << c.name;
  }
}

TEST(ServerSwitchPolicyTest, CooldownAndRateLimitOfSwitches) {
  const WallClock::time_point t0 = VirtualTime().now();
  ServerSwitchPolicy policy;
  EXPECT_FALSE(policy.coolingDown(t0));
  EXPECT_EQ(policy.cooldownRemaining(t0), milliseconds(0));
  // Switches at 0, 20 and 40 s fill the window up to kLimit and are numbered 1, 2 and 3.
  EXPECT_EQ(policy.registerSwitch(t0), 1);
  EXPECT_EQ(policy.registerSwitch(t0 + seconds(20)), 2);
  EXPECT_EQ(policy.registerSwitch(t0 + seconds(40)), 3);

  struct Case {
    milliseconds at;  // offset from t0
    bool limitReached;
    bool coolingDown;
    milliseconds cooldownRemaining;
  };
  // Traced: at 40 s the last switch has just happened and 15 s remain; 54.999 s leaves 1 ms; from
  // 55 s none. The limit holds until 180 s, when the switch at 0 is exactly kWindow old.
  const Case cases[] = {
      {seconds(40), true, true, seconds(15)},
      {milliseconds(54999), true, true, milliseconds(1)},
      {seconds(55), true, false, milliseconds(0)},
      {milliseconds(179999), true, false, milliseconds(0)},
      {seconds(180), false, false, milliseconds(0)},  // the first switch has left the window
  };
  for (const Case& c : cases) {
    const auto at = c.at.count();
    EXPECT_EQ(policy.coolingDown(t0 + c.at), c.coolingDown) << at;
    EXPECT_EQ(policy.cooldownRemaining(t0 + c.at), c.cooldownRemaining) << at;
    EXPECT_EQ(policy.limitReached(t0 + c.at), c.limitReached) << at;
  }
  // The table's queries at 180 s pruned the switch at 0, leaving those at 20 and 40 s.
  EXPECT_EQ(policy.switchesInWindow(t0 + seconds(180)), 2);
  // At 200 s the switch at 20 s is 180 s old and pruned, only 40 s remains, so the new switch is
  // number 2.
  EXPECT_EQ(policy.registerSwitch(t0 + seconds(200)), 2);  // the switch at 20 s has left too
  // 214 s is 14 s after the switch at 200 s, inside the 15 s cooldown.
  EXPECT_TRUE(policy.coolingDown(t0 + seconds(214)));

  // A clock set back: the cooldown never exceeds its 15 s, the stale times
  // ahead of the clock leave the window.
  EXPECT_EQ(policy.cooldownRemaining(t0), seconds(15));
  // Unlike cooldownRemaining, which is const and only clamps, switchesInWindow prunes: both
  // remaining times, 40 s and 200 s, lie ahead of t0 and are removed.
  EXPECT_EQ(policy.switchesInWindow(t0), 0);
}

}  // namespace
}  // namespace ostrel::ui
