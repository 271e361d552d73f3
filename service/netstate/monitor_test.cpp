/*
 * Tests defaultRoutes against an in-memory IP helper, and tests NetMonitor's generations,
 * debounce, ticker and refresh order. Lines records each log line and the time it arrived, under a
 * mutex, so a test can wait for a count of lines and measure when one came. Tests inject routes
 * through NetMonitorOptions::Routes, either to count reads or to stall one. Quick's one-hour tick
 * keeps the ticker out of the way unless a test sets a shorter one.
 */
#include "service/netstate/monitor.h"

#include <atomic>
#include <latch>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/tun/tun.h"

namespace ostrel::netstate {
namespace {

namespace ip = platform::iphelper;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using Clock = std::chrono::steady_clock;

// Dereferences the parse result unchecked, so it takes only well-formed literals.
ip::IpAddr IA(std::string_view s) { return *ip::IpAddr::Parse(s); }

// Log lines with the time they were written.
class Lines {
 public:
  // The returned function holds this, so the Lines object must outlive every monitor that logs
  // through it. The tests declare it before the monitor, so it is destroyed after it.
  NetMonitor::Logf Logf() {
    return [this](std::string_view l) {
      std::lock_guard lock(mu_);
      lines_.emplace_back(l);
      times_.push_back(Clock::now());
    };
  }
  std::vector<std::string> Get() const {
    std::lock_guard lock(mu_);
    return lines_;
  }
  Clock::time_point TimeOf(size_t i) const {
    std::lock_guard lock(mu_);
    return times_.at(i);
  }
  // Waits (generously) until at least n lines are there.
  bool WaitFor(size_t n, std::chrono::milliseconds limit = 10s) const {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
      if (Get().size() >= n) return true;
      std::this_thread::sleep_for(2ms);
    }
    return Get().size() >= n;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
  std::vector<Clock::time_point> times_;
};

TEST(DefaultRoutes, ReadsTheTables) {
  auto helper = ip::IpHelper::InMemory();
  auto eth = *helper->AddPhysicalInterface({.alias = "Ethernet",
                                            .interfaceMetric = 25,
                                            .routeMetric = 10,
                                            .address6 = "2001:db8::10/64",
                                            .gateway6 = "fe80::1"});
  ASSERT_TRUE(helper->AddUnicastAddress({eth.luid, IA("169.254.3.4"), 16}));
  ASSERT_TRUE(helper->AddUnicastAddress({eth.luid, IA("fe80::10"), 64}));
  auto wifi = *helper->AddPhysicalInterface(
      {.alias = "Wi-Fi", .type = ip::kIfTypeWifi, .up = false, .address = "", .gateway = "0.0.0.0"});
  auto tun = *helper->CreateAdapter("Ostrel", platform::tun::AdapterGUID("Ostrel"));
  ASSERT_TRUE(helper->AddRoute({tun.luid, IA("0.0.0.0"), 0, IA("0.0.0.0"), 0}));
  auto named = *helper->CreateAdapter("Ostrel", ip::Guid::FromBytes({1}));
  ASSERT_TRUE(helper->AddRoute({named.luid, IA("0.0.0.0"), 0, IA("10.0.0.1"), 0}));
  // Not a default route.
  ASSERT_TRUE(helper->AddRoute({eth.luid, IA("10.0.0.0"), 8, IA("192.168.1.1"), 0}));

  const auto routes = defaultRoutes(*helper);
  ASSERT_EQ(routes.size(), 5u);
  const auto& e4 = routes[0];
  EXPECT_EQ(e4.LUID, eth.luid);
  EXPECT_EQ(e4.Name, "Ethernet");
  EXPECT_FALSE(e4.IPv6);
  EXPECT_EQ(e4.Metric, 35u);
  EXPECT_EQ(e4.IfType, ip::kIfTypeEthernet);
  EXPECT_TRUE(e4.Up);
  EXPECT_TRUE(e4.HasGateway);
  EXPECT_FALSE(e4.Ours);
  // IPv4 addresses come first because the IPv4 table is read first.
  EXPECT_THAT(e4.Addrs, ElementsAre("192.168.1.10", "2001:db8::10"));

  EXPECT_EQ(routes[1].LUID, wifi.luid);
  EXPECT_FALSE(routes[1].Up);
  EXPECT_FALSE(routes[1].HasGateway);
  EXPECT_TRUE(routes[1].Addrs.empty());
  EXPECT_TRUE(routes[2].Ours);  // by GUID
  EXPECT_TRUE(routes[3].Ours);  // by alias
  EXPECT_TRUE(routes[4].IPv6);
  EXPECT_EQ(routes[4].LUID, eth.luid);
}

NetMonitorOptions Quick(std::chrono::nanoseconds tick = 1h) {
  NetMonitorOptions o;
  o.Tick = tick;
  return o;
}

// State refreshes on each call, so every table change shows at once without waiting for
// notifications. The generation rises only when the picked snapshot changes. A link-local address
// is dropped by defaultRoutes, so it leaves the generation at 3.
TEST(NetMonitor, GenerationFollowsRealChanges) {
  auto helper = ip::IpHelper::InMemory();
  Lines lines;
  auto m = newNetMonitor(lines.Logf(), helper, Quick());
  // The first refresh ran before the monitor was handed out.
  EXPECT_THAT(lines.Get(), ElementsAre("network: none via \"\" (generation 1)"));
  EXPECT_EQ(m->PhysicalInterface(), "");
  auto st = m->State();
  EXPECT_EQ(st.Type, "none");
  EXPECT_EQ(st.Generation, 1);

  auto eth = *helper->AddPhysicalInterface({.alias = "Ethernet"});
  st = m->State();
  EXPECT_EQ(st.Type, "ethernet");
  EXPECT_EQ(st.Generation, 2);
  EXPECT_EQ(m->PhysicalInterface(), "Ethernet");
  EXPECT_EQ(m->State().Generation, 2);  // unchanged tables: same generation

  ASSERT_TRUE(helper->AddUnicastAddress({eth.luid, IA("192.168.1.11"), 24}));
  EXPECT_EQ(m->State().Generation, 3);
  ASSERT_TRUE(helper->AddUnicastAddress({eth.luid, IA("fe80::5"), 64}));  // link-local: no new network
  EXPECT_EQ(m->State().Generation, 3);
  m->Close();
  EXPECT_THAT(lines.Get(), ElementsAre("network: none via \"\" (generation 1)",
                                       "network: ethernet via \"Ethernet\" (generation 2)",
                                       "network: ethernet via \"Ethernet\" (generation 3)"));
}

// Ten changes 10 ms apart each send a notification inside one 1 s debounce. Each kick moves the
// deadline, so only one refresh follows, and it comes at least 1 s after the last change.
TEST(NetMonitor, BurstOfNotificationsGivesOneRefreshAfterTheLast) {
  auto helper = ip::IpHelper::InMemory();
  auto eth = *helper->AddPhysicalInterface({.alias = "Ethernet"});
  Lines lines;
  std::atomic<int> refreshes = 0;
  auto opts = Quick();
  // Longer than the service's 300 ms, so that a stalled test thread on a
  // loaded machine does not split the burst in two.
  opts.Debounce = 1s;
  opts.Routes = [&] {
    refreshes++;
    return defaultRoutes(*helper);
  };
  auto m = newNetMonitor(lines.Logf(), helper, opts);
  ASSERT_EQ(refreshes, 1);
  std::this_thread::sleep_for(50ms);  // let the watcher settle

  Clock::time_point last;
  for (int i = 0; i < 10; i++) {
    last = Clock::now();  // before the change, so its notification comes later
    ASSERT_TRUE(helper->AddUnicastAddress({eth.luid, IA("10.0.0." + std::to_string(i + 1)), 24}));
    std::this_thread::sleep_for(10ms);
  }
  // The second log line comes from the debounced refresh; the first came from start.
  ASSERT_TRUE(lines.WaitFor(2));
  const auto after = lines.TimeOf(1) - last;
  EXPECT_GE(after, 1s);  // a full debounce after the last notification
  EXPECT_LT(after, 10s);
  std::this_thread::sleep_for(500ms);
  // Two reads: one from start, one after the burst.
  EXPECT_EQ(refreshes, 2);
  EXPECT_THAT(lines.Get(), ElementsAre("network: ethernet via \"Ethernet\" (generation 1)",
                                       "network: ethernet via \"Ethernet\" (generation 2)"));

  // Closed: notifications no longer refresh.
  m->Close();
  // After Close the registrations are cancelled and kick returns early, so this change triggers no
  // read.
  ASSERT_TRUE(helper->AddUnicastAddress({eth.luid, IA("10.0.1.1"), 24}));
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(refreshes, 2);
}

// With every registration refused, the three failures are logged after the first snapshot. Only
// the 100 ms ticker can then find the new Wi-Fi interface, which gives the fifth line.
TEST(NetMonitor, TickerCatchesChangesWithoutNotifications) {
  auto helper = ip::IpHelper::InMemory();
  helper->RefuseNotifications(true);
  Lines lines;
  auto m = newNetMonitor(lines.Logf(), helper, Quick(100ms));
  EXPECT_THAT(lines.Get(), ElementsAre("network: none via \"\" (generation 1)",
                                       "netmon: route callback: The request is not supported.",
                                       "netmon: interface callback: The request is not supported.",
                                       "netmon: address callback: The request is not supported."));
  ASSERT_TRUE(helper->AddPhysicalInterface({.alias = "Wi-Fi", .type = ip::kIfTypeWifi}));
  ASSERT_TRUE(lines.WaitFor(5));
  EXPECT_EQ(lines.Get()[4], "network: wifi via \"Wi-Fi\" (generation 2)");
  EXPECT_EQ(m->PhysicalInterface(), "Wi-Fi");
}

// An older read of the tables must not replace a newer one.
TEST(NetMonitor, OlderReadNeverOverwritesNewer) {
  // Read 0, from start, sees Old. The slow thread's State makes read 1 and stalls while it holds
  // refreshMu_, so the fast thread's State waits. After the release, Old is stored again and makes
  // no change, and then read 2 stores New. Without the serialization, New could be stored first
  // and then be replaced by the stale Old.
  auto helper = ip::IpHelper::InMemory();
  std::atomic<int> calls = 0;
  std::latch entered(1), release(1);
  auto route = [](std::string name, uint64_t luid) {
    netstate::DefaultRoute r;
    r.LUID = luid, r.Name = std::move(name), r.IfType = 6, r.Up = true, r.HasGateway = true;
    return std::vector{r};
  };
  auto opts = Quick();
  opts.Routes = [&] {
    const int n = calls++;
    if (n == 1) {  // a slow read that sees the old picture
      entered.count_down();
      release.wait();
      return route("Old", 1);
    }
    return route(n == 0 ? "Old" : "New", n == 0 ? 1 : 2);
  };
  // A null log function is allowed; refresh checks logf before logging.
  auto m = newNetMonitor(nullptr, helper, opts);
  std::jthread slow([&] { m->State(); });
  entered.wait();
  std::jthread fast([&] { m->State(); });
  // Gives the fast thread time to reach refresh and block behind the stalled read.
  std::this_thread::sleep_for(100ms);
  release.count_down();
  slow.join();
  fast.join();
  EXPECT_EQ(m->PhysicalInterface(), "New");
}

}  // namespace
}  // namespace ostrel::netstate
