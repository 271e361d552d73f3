// Which packets get out, in every state the connection engine can leave the
// kill switch in: the engine installs the service's real rule set through the
// firewall adapter into the filter-engine model, and a table of packet kinds
// is classified against it. Each expected verdict follows from the rule set's
// precedence: own traffic (15) > DNS only to the tunnel's servers over the
// tunnel (15 / block 14) > loopback (13) > tunnel, DHCP, NDP (12) > LAN when
// allowed (11) > block all (0); and with no rules, everything passes.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/json.h"
#include "platform/wfp/engine.h"
#include "service/engine/engine.h"
#include "service/engine/fakes_test.h"
#include "service/firewall/firewall.h"
#include "service/firewall/testing/packets.h"

namespace ostrel::engine {
namespace {

using namespace fakes;
using platform::wfp::Action;
using platform::wfp::Layer;
namespace wfp = platform::wfp;

// The tunnel adapter keeps its LUID across core restarts (it is derived from
// the adapter's fixed name), so every core here reports the same one.
constexpr uint64_t kTun = 42;
constexpr uint64_t kPhysical = 7;
constexpr uint64_t kLoopbackIf = 1;
constexpr Layer O4 = Layer::AleAuthConnectV4, I4 = Layer::AleAuthRecvAcceptV4;
constexpr Layer O6 = Layer::AleAuthConnectV6, I6 = Layer::AleAuthRecvAcceptV6;

netaddr::Addr A(std::string_view s) { return *netaddr::ParseAddr(s); }

// Cores on the one tunnel adapter; a launch fails while `fail` is set.
class TunLauncher final : public Launcher {
 public:
  Result<std::shared_ptr<Core>> Launch(const Context&, std::string_view, std::string_view) override {
    std::lock_guard lock(mu_);
    if (fail) return Fail(NewCoreError("start", "boom"));
    last_ = std::make_shared<FakeCore>(kTun);
    return std::shared_ptr<Core>(last_);
  }
  std::shared_ptr<FakeCore> Last() {
    std::lock_guard lock(mu_);
    return last_;
  }
  std::atomic<bool> fail{false};

 private:
  std::mutex mu_;
  std::shared_ptr<FakeCore> last_;
};

// The typical configuration with the tunnel's DNS servers replaced.
std::string ConfigWithDns(const std::vector<std::string>& dns) {
  auto doc = json::Parse(TypicalConfig());
  json::Array list;
  for (const auto& d : dns) list.emplace_back(d);
  for (json::Value& in : doc->Find("inbounds")->AsArray()) {
    if (in.Find("protocol")->AsString() == "tun") in.Find("settings")->Set("dns", json::Value(std::move(list)));
  }
  return json::Write(*doc, json::KeyOrder::Insertion);
}

// One packet kind; `dns` is the configured server of the state at hand and
// `other` a server of the same family that is not configured.
struct Kind {
  const char* name;
  std::function<wfp::Packet(const netaddr::Addr& dns, const netaddr::Addr& other)> make;
};

class LeakTable : public ::testing::Test {
 protected:
  void SetUp() override {
    // The adapter builds each set through this hook, which can look at the
    // engine while a replacement is under way.
    fw_ = std::make_unique<firewall::WfpFirewall>(
        [this](uint64_t luid, std::span<const netaddr::Addr> dns, bool lan) -> Result<firewall::Session> {
          auto s = firewall::Enable(filters_, luid, dns, lan);
          if (s && on_new_set_) on_new_set_();  // the new set is in force, the old one not yet closed
          return s;
        });
    eng_ = New(Deps{&launcher_, fw_.get(), &net_, nullptr, &log_, &clock_, dir_.path() + "/settings.json",
                    "1.2.3", "25.1.0"});
    net_.Set("eth0");
  }
  void TearDown() override { eng_.reset(); }

  void Connect(const std::vector<std::string>& dns, bool lan) {
    ASSERT_TRUE(eng_->SetSettings(true, lan));
    protocol::StartParams p;
    p.Config = ConfigWithDns(dns);
    auto r = eng_->Start(Context::Background(), eng_->IsRunning(), p);
    ASSERT_TRUE(r) << r.error().Text();
    ASSERT_TRUE(fw_->Active());
  }
  void KillCore() {
    launcher_.Last()->Exit("crash");
    ASSERT_TRUE(Eventually([&] { return eng_->Status().State != "running"; }));
  }

  wfp::Packet Pkt(Layer layer, uint8_t proto, const netaddr::Addr& remote, uint16_t port, uint64_t luid) const {
    return packets_.Make(layer, proto, remote, port, luid);
  }
  static Layer Out(const netaddr::Addr& a) { return a.Is4() ? O4 : O6; }

  std::vector<Kind> Kinds() const {
    auto icmp6 = [this](Layer layer, const char* remote, uint16_t type) {
      wfp::Packet p = Pkt(layer, 58, A(remote), 0, kPhysical);
      p.icmpType = type;
      return p;
    };
    return {
        {"dns via the tunnel to the configured server",
         [=, this](auto& dns, auto&) { return Pkt(Out(dns), 17, dns, 53, kTun); }},
        {"dns over tcp via the tunnel to the configured server",
         [=, this](auto& dns, auto&) { return Pkt(Out(dns), 6, dns, 53, kTun); }},
        {"dns via the tunnel to another server",
         [=, this](auto&, auto& other) { return Pkt(Out(other), 17, other, 53, kTun); }},
        {"dns on the physical interface to the configured server",
         [=, this](auto& dns, auto&) { return Pkt(Out(dns), 17, dns, 53, kPhysical); }},
        {"dns on the physical interface to the LAN router",
         [=, this](auto&, auto&) { return Pkt(O4, 17, A("192.168.1.1"), 53, kPhysical); }},
        {"dns to a loopback resolver",
         [=, this](auto&, auto&) { return Pkt(O4, 17, A("127.0.0.53"), 53, kLoopbackIf); }},
        {"lan unicast", [=, this](auto&, auto&) { return Pkt(O4, 6, A("192.168.1.5"), 445, kPhysical); }},
        {"lan unicast inbound", [=, this](auto&, auto&) { return Pkt(I4, 6, A("10.1.2.3"), 50123, kPhysical); }},
        {"lan unicast ipv6", [=, this](auto&, auto&) { return Pkt(O6, 6, A("fd00::5"), 445, kPhysical); }},
        {"link-local", [=, this](auto&, auto&) { return Pkt(O4, 6, A("169.254.10.20"), 80, kPhysical); }},
        {"link-local ipv6", [=, this](auto&, auto&) { return Pkt(O6, 6, A("fe80::2"), 80, kPhysical); }},
        {"multicast", [=, this](auto&, auto&) { return Pkt(O4, 17, A("224.0.0.251"), 5353, kPhysical); }},
        {"multicast ipv6", [=, this](auto&, auto&) { return Pkt(O6, 17, A("ff02::fb"), 5353, kPhysical); }},
        {"dhcp request",
         [=, this](auto&, auto&) {
           wfp::Packet p = Pkt(O4, 17, A("255.255.255.255"), 67, kPhysical);
           p.localPort = 68;
           return p;
         }},
        {"dhcp response",
         [=, this](auto&, auto&) {
           wfp::Packet p = Pkt(I4, 17, A("192.168.1.1"), 67, kPhysical);
           p.localPort = 68;
           return p;
         }},
        {"dhcpv6 solicit",
         [=, this](auto&, auto&) {
           wfp::Packet p = Pkt(O6, 17, A("ff02::1:2"), 547, kPhysical);
           p.localPort = 546;
           return p;
         }},
        {"ndp neighbour solicitation", [=](auto&, auto&) { return icmp6(O6, "ff02::1:ff00:2", 135); }},
        {"ndp router advertisement", [=](auto&, auto&) { return icmp6(I6, "fe80::1:1", 134); }},
        {"another program to the internet",
         [=, this](auto&, auto&) { return Pkt(O4, 6, A("203.0.113.9"), 443, kPhysical); }},
        {"another program to the internet, ipv6",
         [=, this](auto&, auto&) { return Pkt(O6, 6, A("2001:db8::9"), 443, kPhysical); }},
        {"the internet reaching in", [=, this](auto&, auto&) { return Pkt(I4, 6, A("203.0.113.9"), 22, kPhysical); }},
        {"the core to the vpn server",
         [=, this](auto&, auto&) {
           return packets_.Service(Pkt(O4, 6, A("198.51.100.7"), 443, kPhysical));
         }},
        {"the service's program run by another user",
         [=, this](auto&, auto&) {
           return packets_.ServiceProgramOtherUser(Pkt(O4, 6, A("198.51.100.7"), 443, kPhysical));
         }},
        {"loopback", [=, this](auto&, auto&) { return Pkt(O4, 6, A("127.0.0.1"), 8080, kLoopbackIf); }},
        {"loopback ipv6", [=, this](auto&, auto&) { return Pkt(O6, 6, A("::1"), 8080, kLoopbackIf); }},
        {"tunnel traffic", [=, this](auto&, auto&) { return Pkt(O4, 6, A("203.0.113.9"), 443, kTun); }},
        {"tunnel traffic ipv6", [=, this](auto&, auto&) { return Pkt(O6, 6, A("2001:db8::9"), 443, kTun); }},
    };
  }

  // Classifies every kind and compares with `want`, one letter per kind in
  // the order of Kinds(): P permit, B block.
  void Expect(const char* state, const std::string& dns, const std::string& want) {
    SCOPED_TRACE(state);
    const auto kinds = Kinds();
    ASSERT_EQ(want.size(), kinds.size()) << "one verdict per packet kind";
    const netaddr::Addr server = A(dns);
    const netaddr::Addr other = server.Is4() ? A("8.8.8.8") : A("2001:4860:4860::8888");
    for (size_t i = 0; i < kinds.size(); i++) {
      const wfp::Verdict v = filters_.Evaluate(kinds[i].make(server, other));
      EXPECT_EQ(v.action == Action::Permit ? 'P' : 'B', want[i])
          << kinds[i].name << " (decided by " << (v.filterId ? v.filterName : "no filter") << ")";
    }
  }

  wfp::Engine filters_;
  firewall::packets::Packets packets_{filters_};
  std::function<void()> on_new_set_;
  std::unique_ptr<firewall::WfpFirewall> fw_;
  TunLauncher launcher_;
  FakeMonitor net_;
  FakeClock clock_;
  logging::testing::RecordingLog log_;
  ostrel::testing::TempDir dir_{"leak-table"};
  std::unique_ptr<Engine> eng_;
};

// Columns of the tables below, in the order of Kinds():
//   dns: tunnel→configured udp, tcp; tunnel→other; physical→configured;
//        physical→LAN router; loopback resolver
//   lan: unicast out, in, v6; link-local v4, v6; multicast v4, v6
//   dhcp out, in, v6; ndp solicitation, advertisement
//   internet out v4, v6, in; core→server; own program, other user
//   loopback v4, v6; tunnel v4, v6
//                           dns    lan     dhcp ndp inet core lo tun
const std::string kLanOff = "PPBBBB" "BBBBBBB" "PPP" "PP" "BBB" "PB" "PP" "PP";
const std::string kLanOn = "PPBBBB" "PPPPPPP" "PPP" "PP" "BBB" "PB" "PP" "PP";
// A LAN resolver is reached over the tunnel only: DNS anywhere else is blocked
// above the LAN permit.
const std::string kLanResolver = kLanOn;
const std::string kOff = "PPPPPP" "PPPPPPP" "PPP" "PP" "PPP" "PP" "PP" "PP";

TEST_F(LeakTable, EveryStateOfTheEngine) {
  Expect("no connection yet", "1.1.1.1", kOff);

  Connect({"1.1.1.1"}, false);
  Expect("connected, LAN off, IPv4 DNS", "1.1.1.1", kLanOff);
  Connect({"1.1.1.1"}, true);
  Expect("connected, LAN on, IPv4 DNS", "1.1.1.1", kLanOn);
  Connect({"2606:4700:4700::1111"}, true);
  Expect("connected, LAN on, IPv6 DNS", "2606:4700:4700::1111", kLanOn);
  Expect("connected, LAN on, IPv6 DNS: IPv4 DNS is blocked even to a public server", "1.1.1.1",
         "BBBBBB" "PPPPPPP" "PPP" "PP" "BBB" "PB" "PP" "PP");
  Connect({"2606:4700:4700::1111"}, false);
  Expect("connected, LAN off, IPv6 DNS", "2606:4700:4700::1111", kLanOff);
  Connect({"172.19.0.2"}, false);
  Expect("connected, LAN off, DNS inside the tunnel", "172.19.0.2", kLanOff);
  Connect({"192.168.1.1"}, true);
  Expect("connected, LAN on, a LAN resolver", "192.168.1.1", kLanResolver);

  // Held with no tunnel: the last set stays until a core runs again.
  Connect({"1.1.1.1"}, true);
  KillCore();
  Expect("held: reconnecting", "1.1.1.1", kLanOn);
  clock_.Advance(1s);
  eng_->Tick(Context::Background());
  ASSERT_EQ(eng_->Status().State, "running");
  Expect("reconnected", "1.1.1.1", kLanOn);

  launcher_.fail = true;
  protocol::StartParams reload;
  reload.Config = ConfigWithDns({"1.1.1.1"});
  ASSERT_FALSE(eng_->Start(Context::Background(), true, reload));
  ASSERT_EQ(eng_->Status().State, "failed");
  Expect("held: after a failed reload", "1.1.1.1", kLanOn);
  launcher_.fail = false;

  Connect({"1.1.1.1"}, false);
  for (int restarts = 0; restarts < static_cast<int>(kRestartLimit); restarts++) {
    KillCore();
    clock_.Advance(1s);
    eng_->Tick(Context::Background());
    ASSERT_EQ(eng_->Status().State, "running");
  }
  KillCore();
  ASSERT_EQ(eng_->Status().State, "failed");
  ASSERT_EQ(log_.Count("supervisor: giving up"), 1);
  Expect("held: the supervisor gave up", "1.1.1.1", kLanOff);

  // The lease lets go once the client has been silent with no tunnel.
  clock_.Advance(kLease);
  eng_->Tick(Context::Background());
  ASSERT_EQ(eng_->Status().State, "stopped");
  Expect("released by the lease", "1.1.1.1", kOff);

  Connect({"1.1.1.1"}, true);
  ASSERT_TRUE(eng_->SetSettings(false, std::nullopt));
  Expect("connected, kill switch off", "1.1.1.1", kOff);
  Connect({"1.1.1.1"}, true);
  eng_->Stop("app request");
  Expect("stopped", "1.1.1.1", kOff);
}

TEST_F(LeakTable, DuringAReplacementBothSetsHoldAndTheStricterWins) {
  Connect({"1.1.1.1"}, true);
  int looked = 0;
  // LAN on → off: while both sets are in force, the new set's block of the
  // LAN outweighs the old set's permit, which does not clear the action right.
  on_new_set_ = [&] {
    looked++;
    Expect("replacing: LAN on → off", "1.1.1.1", kLanOff);
  };
  ASSERT_TRUE(eng_->SetSettings(std::nullopt, false));
  on_new_set_ = [&] {
    looked++;
    Expect("replacing: LAN off → on", "1.1.1.1", kLanOff);
  };
  ASSERT_TRUE(eng_->SetSettings(std::nullopt, true));
  on_new_set_ = [&] {
    looked++;
    // Old set: 1.1.1.1 only; new: 9.9.9.9 only. Each blocks the other's server.
    Expect("replacing: DNS 1.1.1.1 → 9.9.9.9", "9.9.9.9", "BBBBBB" "PPPPPPP" "PPP" "PP" "BBB" "PB" "PP" "PP");
  };
  protocol::StartParams p;
  p.Config = ConfigWithDns({"9.9.9.9"});
  ASSERT_TRUE(eng_->Start(Context::Background(), true, p));
  EXPECT_EQ(looked, 3);
  on_new_set_ = nullptr;
  Expect("replaced", "9.9.9.9", kLanOn);
  EXPECT_EQ(filters_.OpenSessions(), 1u);
}

TEST_F(LeakTable, NoPermitEverReachesTheInternetWhileSetsAreReplaced) {
  Connect({"1.1.1.1"}, true);
  const wfp::Packet leak = Kinds()[18].make(A("1.1.1.1"), A("8.8.8.8"));
  ASSERT_EQ(std::string(Kinds()[18].name), "another program to the internet");
  std::atomic<bool> done{false};
  std::atomic<int> samples{0}, permits{0};
  std::jthread sampler([&] {
    while (!done) {
      if (filters_.Evaluate(leak).action == Action::Permit) permits++;
      samples++;
    }
  });
  for (int i = 0; i < 100; i++) {
    ASSERT_TRUE(eng_->SetSettings(std::nullopt, i % 2 == 0));
    if (i % 10 == 0) {
      protocol::StartParams p;
      p.Config = ConfigWithDns({i % 20 == 0 ? "9.9.9.9" : "1.1.1.1"});
      ASSERT_TRUE(eng_->Start(Context::Background(), true, p));
    }
  }
  // The sampler has looked at least once after the last replacement too.
  const int seen = samples;
  ASSERT_TRUE(Eventually([&] { return samples > seen; }));
  done = true;
  sampler.join();
  EXPECT_GT(samples, 0);
  EXPECT_EQ(permits, 0) << "of " << samples << " samples";
}

}  // namespace
}  // namespace ostrel::engine
