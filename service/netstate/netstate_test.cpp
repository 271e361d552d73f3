/*
 * Tests Pick's choice of route over a table of route lists, its fingerprint format, and how
 * Tracker's generation moves with changes. Routes are built from Eth, a named ethernet route that
 * is up and has a gateway, and With, which copies a route and lets a lambda change chosen fields.
 */
#include "service/netstate/netstate.h"

#include <gtest/gtest.h>

namespace ostrel::netstate {
namespace {

// Names the interface after its LUID, so Eth(9, 25) is "Ethernet 9", and cases can tell by name
// which route won.
DefaultRoute Eth(uint64_t luid, uint32_t metric) {
  DefaultRoute r;
  r.LUID = luid;
  r.Name = "Ethernet " + std::to_string(luid);
  r.Metric = metric;
  r.IfType = 6;
  r.Up = true;
  r.HasGateway = true;
  return r;
}

// Takes the route by value, so the lambda edits a copy and the base route stays as it was.
template <class F>
DefaultRoute With(DefaultRoute r, F f) {
  f(r);
  return r;
}

TEST(Pick, ChoosesThePhysicalDefaultRoute) {
  const auto wifi = With(Eth(2, 35), [](auto& r) { r.IfType = 71, r.Name = "Wi-Fi"; });
  const auto v6 = With(Eth(1, 1), [](auto& r) { r.IPv6 = true, r.Name = "v6 only"; });
  struct Case {
    const char* name;
    std::vector<DefaultRoute> routes;
    std::string type, iface;
  };
  // In the last case 0xFFFFFFFF must lose to 1, which holds because Metric is compared as a
  // uint32_t.
  const Case cases[] = {
      {"ethernet beats wifi by metric", {wifi, Eth(9, 25)}, "ethernet", "Ethernet 9"},
      {"equal metrics: lower LUID", {Eth(7, 10), Eth(3, 10), Eth(5, 10)}, "ethernet", "Ethernet 3"},
      {"any IPv4 beats IPv6", {v6, Eth(4, 9000)}, "ethernet", "Ethernet 4"},
      {"IPv6 only", {v6}, "ethernet", "v6 only"},
      {"ours by LUID never", {With(Eth(1, 0), [](auto& r) { r.Ours = true; }), wifi}, "wifi", "Wi-Fi"},
      {"ours by alias never", {With(Eth(1, 0), [](auto& r) { r.Ours = true, r.Name = "Ostrel"; })}, "none", ""},
      {"mobile broadband without gateway",
       {With(Eth(8, 5), [](auto& r) { r.IfType = 243, r.HasGateway = false, r.Name = "Cellular"; })},
       "cellular",
       "Cellular"},
      {"second mobile broadband type", {With(Eth(8, 5), [](auto& r) { r.IfType = 244; })}, "cellular", "Ethernet 8"},
      {"PPP without gateway is other",
       {With(Eth(8, 5), [](auto& r) { r.IfType = 23, r.HasGateway = false, r.Name = "Dial-up"; })},
       "other",
       "Dial-up"},
      {"ethernet without gateway never", {With(Eth(8, 5), [](auto& r) { r.HasGateway = false; })}, "none", ""},
      {"down never", {With(Eth(1, 0), [](auto& r) { r.Up = false; }), Eth(2, 50)}, "ethernet", "Ethernet 2"},
      {"unnamed never", {With(Eth(1, 0), [](auto& r) { r.Name.clear(); })}, "none", ""},
      {"no default route", {}, "none", ""},
      {"metric compared unsigned", {Eth(1, 0xFFFFFFFFu), Eth(2, 1)}, "ethernet", "Ethernet 2"},
  };
  for (const auto& c : cases) {
    const Snapshot s = Pick(c.routes);
    EXPECT_EQ(s.Type, c.type) << c.name;
    EXPECT_EQ(s.Interface, c.iface) << c.name;
    // Only the "none" result has a fixed fingerprint to check here; the others are covered by the
    // fingerprint test.
    if (c.type == "none") {
      EXPECT_EQ(s.Fingerprint, "none") << c.name;
    }
  }
}

TEST(Pick, FingerprintNamesLinkAndSortedAddresses) {
  // The LUID 0x0006000001000000 prints in lowercase hex without leading zeros, as "6000001000000".
  auto r = Eth(0x0006000001000000ull, 25);
  r.Name = "Ethernet";
  r.Addrs = {"192.168.1.10", "2001:db8::10", "10.0.0.2"};
  EXPECT_EQ(Pick({r}).Fingerprint, "6000001000000|Ethernet|ethernet|10.0.0.2,192.168.1.10,2001:db8::10");
  // With no addresses the fingerprint still ends in its last separator, followed by an empty join.
  r.Addrs.clear();
  EXPECT_EQ(Pick({r}).Fingerprint, "6000001000000|Ethernet|ethernet|");
}

TEST(Tracker, GenerationCountsChanges) {
  Tracker t;
  EXPECT_EQ(t.State().Type, "none");
  EXPECT_EQ(t.State().Generation, 0);
  EXPECT_EQ(t.Interface(), "");

  const Snapshot none{"none", "", "none"};
  const Snapshot eth{"ethernet", "Ethernet", "1|Ethernet|ethernet|10.0.0.2"};
  EXPECT_TRUE(t.Update(none));
  EXPECT_EQ(t.State().Generation, 1);
  EXPECT_FALSE(t.Update(none));
  EXPECT_TRUE(t.Update(eth));
  EXPECT_EQ(t.State().Type, "ethernet");
  EXPECT_EQ(t.State().Generation, 2);
  EXPECT_EQ(t.Interface(), "Ethernet");

  // Same type and interface but a different fingerprint still counts as a change, since Snapshot
  // compares all three fields.
  Snapshot moreAddrs = eth;
  moreAddrs.Fingerprint += ",10.0.0.3";
  // An equal snapshot leaves the generation at 2.
  EXPECT_FALSE(t.Update(eth));
  EXPECT_TRUE(t.Update(moreAddrs));
  EXPECT_EQ(t.State().Generation, 3);
}

}  // namespace
}  // namespace ostrel::netstate
