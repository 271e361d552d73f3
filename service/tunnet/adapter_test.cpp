/*
 * Tests adapter lookup, retry, configure and Apply. CountingTiming supplies a RetryTiming whose
 * Pause only counts, so budgets are checked as pause counts without sleeping; TimingScope swaps
 * the global `timing` that Apply reads. configure runs against FakeOps, which records each call as
 * "op/4" or "op/6" and fails the ones listed in its map. Apply runs against the in-memory table
 * model, and against a file-backed one whose state file is not JSON.
 */
#include "service/tunnet/adapter.h"

#include <filesystem>
#include <fstream>
#include <map>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/testing/temp_dir.h"
#include "platform/tun/tun.h"

namespace ostrel::tunnet {
namespace {

namespace ip = platform::iphelper;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// These helpers dereference the parse result, so they take only well-formed literals.
netaddr::Prefix P(std::string_view s) { return *netaddr::ParsePrefix(s); }
netaddr::Addr A(std::string_view s) { return *netaddr::ParseAddr(s); }
ip::IpAddr IA(std::string_view s) { return *ip::IpAddr::Parse(s); }

// Counts pauses instead of sleeping.
struct CountingTiming {
  int pauses = 0;
  std::chrono::nanoseconds slept{0};
  // The Pause captures `this`, so the CountingTiming must outlive every use of the timing it
  // returns.
  RetryTiming Make() {
    RetryTiming t;
    t.Pause = [this](std::chrono::nanoseconds d) {
      pauses++;
      slept += d;
    };
    return t;
  }
};

// Replaces the package's timing for one test.
class TimingScope {
 public:
  // Saves the global on construction and restores it on destruction, so no test leaks its timing
  // into the next.
  explicit TimingScope(RetryTiming t) : saved_(timing) { timing = std::move(t); }
  ~TimingScope() { timing = saved_; }

 private:
  RetryTiming saved_;
};

TEST(AdapterLUID, ByGuidThenByName) {
  auto helper = ip::IpHelper::InMemory();
  // With no adapter at all, the lookup reports "not found".
  EXPECT_TRUE(ip::IsSystemErr(AdapterLUID(*helper, "Ostrel").error(), ip::kErrorNotFound));

  // An interface of that name but another GUID is still found.
  auto named = helper->CreateAdapter("Ostrel", ip::Guid::FromBytes({7}));
  ASSERT_TRUE(named);
  EXPECT_EQ(*AdapterLUID(*helper, "Ostrel"), named->luid);

  // The derived GUID wins over the name.
  auto byGuid = helper->CreateAdapter("Other name", platform::tun::AdapterGUID("Ostrel"));
  ASSERT_TRUE(byGuid);
  EXPECT_EQ(*AdapterLUID(*helper, "Ostrel"), byGuid->luid);
}

TEST(Retry, OnlyNotFoundIsRetriedAndOnlyPausesCount) {
  struct Case {
    std::chrono::nanoseconds budget;
    Err err;
    int runs;
    int pauses;
  };
  // 10 s at 200 ms steps gives 50 pauses and 51 runs; 2 s gives 10 and 11. The wrapped "not found"
  // is still retried, and other errors run once. In every case the error returned is the
  // operation's own.
  const Case cases[] = {
      {10s, Wrap(ip::SystemErr(ip::kErrorNotFound), "wrapped"), 51, 50},
      {2s, ip::SystemErr(ip::kErrorNotFound), 11, 10},
      {10s, ip::SystemErr(ip::kErrorObjectAlreadyExists), 1, 0},
      {10s, Err("plain"), 1, 0},
  };
  for (const auto& c : cases) {
    CountingTiming ct;
    int runs = 0;
    auto st = retry(ct.Make(), c.budget, [&]() -> Status {
      runs++;
      return Fail(c.err);
    });
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Text(), c.err.Text());
    EXPECT_EQ(runs, c.runs) << c.err.Text();
    EXPECT_EQ(ct.pauses, c.pauses) << c.err.Text();
  }

  CountingTiming ct;
  int runs = 0;
  EXPECT_TRUE(retry(ct.Make(), 10s, [&]() -> Status {
    // Succeeds on the third run, after two 200 ms pauses.
    if (++runs < 3) return Fail(ip::SystemErr(ip::kErrorNotFound));
    return {};
  }));
  EXPECT_EQ(ct.pauses, 2);
  EXPECT_EQ(ct.slept, 400ms);
}

// Records calls and fails those it is told to, per operation and family.
class FakeOps : public AdapterOps {
 public:
  std::vector<std::string> calls;
  std::map<std::string, Err> fail;  // "setRoutes/4" -> error
  std::vector<netaddr::Addr> dns6;
  bool dns6Set = false;
  int64_t mtu = -1;

  Status ipInterface(bool v6) override { return Call("ipInterface", v6); }
  Status setAddresses(bool v6, const std::vector<netaddr::Prefix>&) override { return Call("setAddresses", v6); }
  Status setDNS(bool v6, const std::vector<netaddr::Addr>& s) override {
    // Records only the IPv6 list, for the check that IPv4-only DNS clears it.
    if (v6) dns6 = s, dns6Set = true;
    return Call("setDNS", v6);
  }
  Status setInterface(bool v6, int64_t m) override {
    mtu = m;
    return Call("setInterface", v6);
  }
  Status setRoutes(bool v6, const std::vector<netaddr::Prefix>&) override { return Call("setRoutes", v6); }

 private:
  // Every call is logged before the failure map is consulted, so a failed call is always the last
  // entry.
  Status Call(const std::string& op, bool v6) {
    const std::string key = op + (v6 ? "/6" : "/4");
    calls.push_back(key);
    if (auto it = fail.find(key); it != fail.end()) return Fail(it->second);
    return {};
  }
};

// Both families appear in every list except DNS, which is IPv4 only; MTU 0.
Plan DualPlan() {
  Plan p;
  p.Name = "Ostrel";
  p.Addresses = {P("172.19.0.1/30"), P("fdfe:dcba:9876::1/126")};
  p.Routes = {P("0.0.0.0/1"), P("128.0.0.0/1"), P("::/1"), P("8000::/1")};
  p.DNS = {A("1.1.1.1")};
  p.MTU = 0;
  return p;
}

TEST(Configure, FamiliesInOrderWithDnsAndMtu) {
  FakeOps o;
  std::vector<std::string> lines;
  CountingTiming ct;
  ASSERT_TRUE(configure(o, DualPlan(), ct.Make(), [&](std::string_view l) { lines.emplace_back(l); }));
  // ipInterface/6 appears twice: once for configure's IPv6 probe and once as configureFamily's
  // first step.
  EXPECT_THAT(o.calls, ElementsAre("ipInterface/4", "setRoutes/4", "setAddresses/4", "setInterface/4", "setDNS/4",
                                   "ipInterface/6", "ipInterface/6", "setRoutes/6", "setAddresses/6",
                                   "setInterface/6", "setDNS/6"));
  EXPECT_EQ(o.mtu, 0);  // MTU 0 still sets the interface
  EXPECT_TRUE(o.dns6Set);
  EXPECT_TRUE(o.dns6.empty());  // IPv4-only DNS clears the IPv6 list
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(ct.pauses, 0);

  // Without DNS servers or IPv6 entries, neither is touched.
  Plan v4;
  v4.Addresses = {P("172.19.0.1/30")};
  FakeOps o4;
  ASSERT_TRUE(configure(o4, v4, ct.Make(), nullptr));
  EXPECT_THAT(o4.calls, ElementsAre("ipInterface/4", "setAddresses/4", "setInterface/4"));
}

TEST(Configure, IPv6IsBestEffort) {
  {
    FakeOps o;
    o.fail["ipInterface/6"] = ip::SystemErr(ip::kErrorNotFound);
    std::vector<std::string> lines;
    CountingTiming ct;
    ASSERT_TRUE(configure(o, DualPlan(), ct.Make(), [&](std::string_view l) { lines.emplace_back(l); }));
    // 11 tries and 2 s of pauses: the IPv6 budget applies, not the 10 s total.
    EXPECT_EQ(std::count(o.calls.begin(), o.calls.end(), "ipInterface/6"), 11);
    EXPECT_EQ(ct.slept, 2s);
    EXPECT_THAT(lines, ElementsAre("tun: IPv6 is not available on the adapter (Element not found.), IPv6 routes "
                                   "skipped, IPv4 only"));
    EXPECT_EQ(std::count(o.calls.begin(), o.calls.end(), "setRoutes/6"), 0);
  }
  {
    FakeOps o;
    // A plain error is not retried: there are no pauses, and the wrapped text reaches the log
    // line.
    o.fail["setRoutes/6"] = Err("route refused");
    std::vector<std::string> lines;
    CountingTiming ct;
    ASSERT_TRUE(configure(o, DualPlan(), ct.Make(), [&](std::string_view l) { lines.emplace_back(l); }));
    EXPECT_THAT(lines, ElementsAre("tun: IPv6 setup failed (unable to set IPv6 routes: route refused), continuing "
                                   "with IPv4 only"));
    EXPECT_EQ(ct.pauses, 0);
  }
}

TEST(Configure, IPv4FailuresFailTheWhole) {
  struct Case {
    std::string op;
    std::string text;
  };
  // A plain error in any IPv4 step fails configure at once. It is wrapped first by configureFamily
  // and then with "proxy/tun".
  const Case cases[] = {
      {"ipInterface/4", "proxy/tun: no IPv4 interface on the adapter: boom"},
      {"setRoutes/4", "proxy/tun: unable to set IPv4 routes: boom"},
      {"setAddresses/4", "proxy/tun: unable to set IPv4 addresses: boom"},
      {"setInterface/4", "proxy/tun: unable to set IPv4 MTU and metric: boom"},
      {"setDNS/4", "proxy/tun: unable to set IPv4 DNS: boom"},
  };
  for (const auto& c : cases) {
    FakeOps o;
    o.fail[c.op] = Err("boom");
    CountingTiming ct;
    auto st = configure(o, DualPlan(), ct.Make(), nullptr);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Text(), c.text);
    EXPECT_EQ(ct.pauses, 0);  // not "not found": no retries
    EXPECT_EQ(o.calls.back(), c.op);
  }

  // "Not found" restarts the whole family until the budget is spent.
  FakeOps o;
  o.fail["setRoutes/4"] = ip::SystemErr(ip::kErrorNotFound);
  CountingTiming ct;
  auto st = configure(o, DualPlan(), ct.Make(), nullptr);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "proxy/tun: unable to set IPv4 routes: Element not found.");
  // 51 ipInterface/4 calls show that each retry restarts the family from the interface check.
  EXPECT_EQ(std::count(o.calls.begin(), o.calls.end(), "ipInterface/4"), 51);
}

// Apply over the table model, as the core child runs it.
class ApplyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The counting timing goes in here, after ct_ exists. scope_ is declared after ct_, so it
    // restores the global before ct_ is destroyed.
    scope_.emplace(ct_.Make());
    eth_ = *helper_->AddPhysicalInterface({.alias = "Ethernet"});
  }
  Status Run(const Plan& p) {
    return Apply(*helper_, p, [&](std::string_view l) { lines_.emplace_back(l); });
  }

  std::shared_ptr<ip::IpHelper> helper_ = ip::IpHelper::InMemory();
  CountingTiming ct_;
  std::optional<TimingScope> scope_;
  ip::Interface eth_;
  std::vector<std::string> lines_;
};

TEST_F(ApplyTest, AddressesTheAdapter) {
  // Without a plan, Apply succeeds and touches nothing.
  EXPECT_TRUE(Apply(*helper_, std::nullopt, nullptr));

  auto tun = *helper_->CreateAdapter("Ostrel", platform::tun::AdapterGUID("Ostrel"));
  // Left over from an earlier run: replaced.
  ASSERT_TRUE(helper_->AddUnicastAddress({tun.luid, IA("10.9.9.9"), 8}));
  ASSERT_TRUE(helper_->AddRoute({tun.luid, IA("10.0.0.0"), 8, IA("0.0.0.0"), 0}));
  Plan p = DualPlan();
  p.MTU = 1400;
  ASSERT_TRUE(Run(p));

  auto v4 = *helper_->GetIpInterface(tun.luid, ip::Family::kIPv4);
  EXPECT_EQ(v4.mtu, 1400u);
  // The adapter's IPv4 interface ends up with router discovery off, no duplicate address detection
  // transmits, and a fixed metric of 0.
  EXPECT_FALSE(v4.routerDiscovery);
  EXPECT_EQ(v4.dadTransmits, 0u);
  EXPECT_FALSE(v4.useAutomaticMetric);
  EXPECT_EQ(v4.metric, 0u);

  std::vector<std::string> routes;
  for (auto f : {ip::Family::kIPv4, ip::Family::kIPv6}) {
    const auto table = *helper_->Routes(f);
    for (const auto& r : table) {
      if (r.luid != tun.luid) continue;
      routes.push_back(r.destination.String() + "/" + std::to_string(r.prefixLength) + " via " + r.nextHop.String());
    }
  }
  EXPECT_THAT(routes,
              ElementsAre("0.0.0.0/1 via 0.0.0.0", "128.0.0.0/1 via 0.0.0.0", "::/1 via ::", "8000::/1 via ::"));

  std::vector<std::string> addrs;
  for (auto f : {ip::Family::kIPv4, ip::Family::kIPv6}) {
    const auto table = *helper_->UnicastAddresses(f);
    for (const auto& a : table) {
      if (a.luid == tun.luid) addrs.push_back(a.address.String() + "/" + std::to_string(a.prefixLength));
    }
  }
  EXPECT_THAT(addrs, ElementsAre("172.19.0.1/30", "fdfe:dcba:9876::1/126"));
  EXPECT_EQ(helper_->GetDns(tun.luid, ip::Family::kIPv4)->servers, std::vector{IA("1.1.1.1")});
  // The plan's DNS is IPv4 only, so the IPv6 list is set to empty.
  EXPECT_TRUE(helper_->GetDns(tun.luid, ip::Family::kIPv6)->servers.empty());
  EXPECT_TRUE(lines_.empty());
}

TEST_F(ApplyTest, MtuZeroKeepsTheMtu) {
  // Created without IPv6, so the IPv6 probe fails.
  auto tun = *helper_->CreateAdapter("Ostrel", platform::tun::AdapterGUID("Ostrel"), /*ipv6=*/false);
  ASSERT_TRUE(Run(DualPlan()));
  auto v4 = *helper_->GetIpInterface(tun.luid, ip::Family::kIPv4);
  // MTU 0 in the plan leaves the adapter's 1500 as it was.
  EXPECT_EQ(v4.mtu, 1500u);
  EXPECT_FALSE(v4.routerDiscovery);
  EXPECT_EQ(v4.metric, 0u);
  EXPECT_THAT(lines_, ElementsAre(HasSubstr("tun: IPv6 is not available on the adapter (")));
  // Ten pauses, all from the 2 s IPv6 probe, because the adapter was found at once.
  EXPECT_EQ(ct_.pauses, 10);
}

TEST_F(ApplyTest, StaleAddressMovesOnlyFromAdaptersThatAreDown) {
  auto old = *helper_->CreateInterface({.alias = "Old tunnel", .up = false});
  ASSERT_TRUE(helper_->AddUnicastAddress({old.luid, IA("172.19.0.1"), 30}));
  auto tun = *helper_->CreateAdapter("Ostrel", platform::tun::AdapterGUID("Ostrel"));
  Plan p = DualPlan();
  ASSERT_TRUE(Run(p));
  // The address is taken from the down "Old tunnel" interface, logged once, and ends up on the
  // adapter exactly once.
  EXPECT_THAT(lines_, ElementsAre("tun: removing stale address from interface \"Old tunnel\""));
  auto v4 = *helper_->UnicastAddresses(ip::Family::kIPv4);
  EXPECT_EQ(std::count_if(v4.begin(), v4.end(), [&](auto& a) { return a.luid == tun.luid; }), 1);

  // The physical interface is up and keeps its address.
  p.Addresses = {P("192.168.1.10/24")};
  auto st = Run(p);
  ASSERT_FALSE(st);
  // The add fails with "already exists", which retry does not repeat, so the whole Apply fails.
  EXPECT_EQ(st.error().Text(),
            "proxy/tun: unable to set IPv4 addresses: add 192.168.1.10/24: The object already exists.");
}

TEST_F(ApplyTest, AdapterNeverAppears) {
  auto st = Run(DualPlan());
  ASSERT_FALSE(st);
  // 50 pauses: the 10 s total budget was spent waiting.
  EXPECT_EQ(st.error().Text(), "proxy/tun: adapter \"Ostrel\" not found: Element not found.");
  EXPECT_EQ(ct_.pauses, 50);
}

TEST(ApplyFile, LookupFailuresOfAnyKindAreWaitedOut) {
  const ostrel::testing::TempDir tmp("adapter_test");
  const std::filesystem::path dir = tmp.path();
  const auto path = dir / "iphelper.json";
  // A state file that is not JSON makes every table lookup fail with an error other than "not
  // found".
  std::ofstream(path) << "{not json";
  auto helper = ip::IpHelper::OpenFile(path);
  CountingTiming ct;
  TimingScope scope(ct.Make());
  auto st = Apply(*helper, DualPlan(), nullptr);
  ASSERT_FALSE(st);
  // The wait's error keeps the original lookup text in parentheses after "Element not found.".
  EXPECT_THAT(st.error().Text(),
              HasSubstr("proxy/tun: adapter \"Ostrel\" not found: Element not found. (iphelper: bad state file"));
  EXPECT_EQ(ct.pauses, 50);
}

}  // namespace
}  // namespace ostrel::tunnet
