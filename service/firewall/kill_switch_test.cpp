/*
 * Checks WfpFirewall against the simulated filter engine: while a rule set is active, a web packet
 * of an ordinary program is blocked on every interface but the current tunnel. The callback given
 * to WfpFirewall calls Enable and records how many sessions are open right after it, which shows
 * that a replacement is committed while the old set still exists, and that a failed or rejected
 * Apply leaves the earlier set in force.
 */
#include "service/firewall/kill_switch.h"

#include <gtest/gtest.h>

#include "platform/wfp/engine.h"

namespace ostrel::firewall {
namespace {

namespace pw = platform::wfp;

// Any LUID other than the tunnels' 42 and 43 plays the physical interface.
constexpr uint64_t kPhysical = 7;

netaddr::Addr A(std::string_view s) { return *netaddr::ParseAddr(s); }

// Web traffic of an ordinary program over the interface `luid`.
pw::Packet Web(uint64_t luid) {
  // The remote address is outside every LAN range and the port is not 53, so only the tunnel
  // permit can let it through.
  pw::Packet p;
  p.layer = pw::Layer::AleAuthConnectV4;
  p.protocol = 6;
  p.localAddress = A("192.168.1.10");
  p.remoteAddress = A("203.0.113.9");
  p.localPort = 50000;
  p.remotePort = 443;
  p.interfaceLuid = luid;
  return p;
}

class WfpFirewallTest : public ::testing::Test {
 protected:
  WfpFirewallTest()
      : fw([this](uint64_t luid, std::span<const netaddr::Addr> dns, bool lan) {
          auto s = firewall::Enable(engine, luid, dns, lan);
          // What is in force the moment the new set has been committed.
          sessions_after_enable.push_back(engine.OpenSessions());
          return s;
        }) {}

  bool Blocked(uint64_t luid) { return engine.Evaluate(Web(luid)).action == pw::Action::Block; }

  pw::Engine engine;
  std::vector<size_t> sessions_after_enable;
  // Declared last: built after, and destroyed before, the engine and vector its callback uses.
  WfpFirewall fw;
};

TEST_F(WfpFirewallTest, ReplacementPutsTheNewSetInForceBeforeTheOldGoes) {
  EXPECT_FALSE(fw.Active());
  EXPECT_FALSE(Blocked(kPhysical));

  ASSERT_TRUE(fw.Apply({42, {A("1.1.1.1")}, true}));
  EXPECT_TRUE(fw.Active());
  EXPECT_TRUE(Blocked(kPhysical));
  EXPECT_FALSE(Blocked(42));

  ASSERT_TRUE(fw.Apply({43, {A("1.1.1.1")}, false}));
  // Both sets existed side by side; afterwards only the new one is left.
  EXPECT_EQ(sessions_after_enable, (std::vector<size_t>{1, 2}));
  EXPECT_EQ(engine.OpenSessions(), 1u);
  EXPECT_TRUE(Blocked(42));
  EXPECT_FALSE(Blocked(43));
  EXPECT_TRUE(Blocked(kPhysical));

  fw.Disable();
  EXPECT_FALSE(fw.Active());
  EXPECT_EQ(engine.OpenSessions(), 0u);
  EXPECT_FALSE(Blocked(kPhysical));
  fw.Disable();  // nothing installed: nothing happens
  EXPECT_FALSE(fw.Active());
}

TEST_F(WfpFirewallTest, FailedApplyKeepsTheInstalledSet) {
  ASSERT_TRUE(fw.Apply({42, {}, true}));

  // The injected filter-add failure makes the Apply for 43 fail.
  engine.FailCall(pw::Call::FilterAdd, 3, pw::kErrorNotEnoughMemory);
  EXPECT_FALSE(fw.Apply({43, {}, true}));
  auto zero = fw.Apply({0, {}, true});
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error().Text(), "firewall: tunnel LUID is required");

  EXPECT_TRUE(fw.Active());
  EXPECT_EQ(engine.OpenSessions(), 1u);
  EXPECT_FALSE(Blocked(42));
  EXPECT_TRUE(Blocked(43));
  EXPECT_TRUE(Blocked(kPhysical));
}

}  // namespace
}  // namespace ostrel::firewall
