/*
 * Tests Split and Plan::has on JSON documents built as text. WithTun places a tun inbound after an
 * outbound, and can put extra inbounds before it. Texts turns addresses and prefixes into strings
 * so that lists can be compared directly. The tests check byte-for-byte passthrough, what is
 * extracted, the MTU parsing rules, the exact error messages and the family checks.
 */
#include "service/tunnet/plan.h"

#include <gtest/gtest.h>

#include "common/json.h"

namespace ostrel::tunnet {
namespace {

// `more` goes straight before the tun inbound, so it must end with a comma.
std::string WithTun(std::string_view settings, std::string_view more = "") {
  return fmt::format(R"({{"outbounds":[{{"protocol":"freedom","tag":"a&b<c>"}}],"inbounds":[{}{{"protocol":"tun","tag":"t","settings":{}}}]}})",
                     more, settings);
}

std::vector<std::string> Texts(const auto& list) {
  std::vector<std::string> out;
  for (const auto& x : list) out.push_back(x.String());
  return out;
}

TEST(Split, WithoutTunPlanInputComesBackByteForByte) {
  // Why each case comes back unchanged: "TUN" fails the exact match; inbounds is not an array; the
  // first tun inbound has array settings, which ends the search; the text is not JSON; the text
  // holds two values; the top level is an array; the top level is null.
  for (std::string_view config : {
           std::string_view(R"({ "inbounds" : [ {"protocol":"socks","port":1e3} ], "b":1, "a":2 })" "\n"),
           std::string_view(R"({"inbounds":[{"protocol":"TUN","settings":{}}]})"),
           std::string_view(R"({"inbounds":{"protocol":"tun"}})"),
           std::string_view(R"({"inbounds":[5,{"protocol":"tun","settings":[]},{"protocol":"tun"}]})"),
           std::string_view("not json"),
           std::string_view(R"({"a":1}{"b":2})"),
           std::string_view("[1]"),
           std::string_view("null"),
       }) {
    auto r = Split(config);
    ASSERT_TRUE(r) << config << ": " << r.error().Text();
    EXPECT_EQ(r->config, config);
    EXPECT_FALSE(r->plan) << config;
  }
}

TEST(Split, TakesThePlanOutAndKeepsTheRest) {
  const std::string config = WithTun(
      R"({"name":"Ostrel","mtu":1280,"gateway":["172.19.0.1/30"," fd00::1/64 "],"dns":["1.1.1.1","::ffff:8.8.8.8"],)"
      R"("autoSystemRoutingTable":["0.0.0.0/1","128.0.0.0/1","::/1","8000::/1","10.1.2.3/8","10.0.0.0/8"],)"
      R"("autoOutboundsInterface":"eth0","userLevel":0})",
      R"({"protocol":"socks","port":1e3},)");
  // A trailing newline is added to the input; the expected output below has none, because Split
  // strips it.
  auto r = Split(config + "\n");
  ASSERT_TRUE(r) << r.error().Text();
  ASSERT_TRUE(r->plan);
  const Plan& p = *r->plan;
  EXPECT_EQ(p.Name, "Ostrel");
  EXPECT_EQ(p.MTU, 1280);
  EXPECT_EQ(Texts(p.Addresses), (std::vector<std::string>{"172.19.0.1/30", "fd00::1/64"}));
  EXPECT_EQ(Texts(p.Routes),
            (std::vector<std::string>{"0.0.0.0/1", "128.0.0.0/1", "::/1", "8000::/1", "10.0.0.0/8"}));
  EXPECT_EQ(Texts(p.DNS), (std::vector<std::string>{"1.1.1.1", "::ffff:8.8.8.8"}));
  // An IPv4-mapped DNS address keeps its IPv6 form and is not turned into IPv4.
  EXPECT_TRUE(p.DNS[1].Is6());
  // The expected text has sorted keys, keeps 1e3 as it was written, leaves "a&b<c>" unescaped, and
  // no longer has the gateway, dns and autoSystemRoutingTable keys.
  EXPECT_EQ(r->config,
            R"({"inbounds":[{"port":1e3,"protocol":"socks"},{"protocol":"tun","settings":{"autoOutboundsInterface":"eth0",)"
            R"("mtu":1280,"name":"Ostrel","userLevel":0},"tag":"t"}],"outbounds":[{"protocol":"freedom","tag":"a&b<c>"}]})");
}

TEST(Split, MTUOnlyFromIntegerLiteral) {
  const std::pair<std::string_view, int64_t> cases[] = {
      {"1280", 1280}, {"1280.0", 0}, {"1.28e3", 0}, {"\"1280\"", 0}, {"-5", -5}, {"99999999999999999999", 0},
  };
  for (const auto& [mtu, want] : cases) {
    auto r = Split(WithTun(fmt::format(R"({{"mtu":{}}})", mtu)));
    ASSERT_TRUE(r && r->plan) << mtu;
    EXPECT_EQ(r->plan->MTU, want) << mtu;
    EXPECT_EQ(r->plan->Name, "");
  }
}

TEST(Split, Errors) {
  const std::pair<std::string, std::string> cases[] = {
      {WithTun("{}", R"({"protocol":"tun","settings":{}},)"), "tun: more than one tun inbound"},
      {WithTun("5", R"({"protocol":"tun","settings":{}},)"), "tun: more than one tun inbound"},
      {WithTun(R"({"gateway":"172.19.0.1/30"})"), "tun: gateway is not a list"},
      {WithTun(R"({"autoSystemRoutingTable":{}})"), "tun: autoSystemRoutingTable is not a list"},
      {WithTun(R"({"dns":["1.1.1.1",5]})"), "tun: dns has a non-string entry"},
      {WithTun(R"({"gateway":["172.19.0.1"]})"), R"(tun: bad gateway "172.19.0.1": no '/')"},
      {WithTun(R"({"gateway":["  "]})"), R"(tun: bad gateway "": no '/')"},
      {WithTun(R"({"autoSystemRoutingTable":["0.0.0.0/33"]})"), R"(tun: bad route "0.0.0.0/33": prefix length out of range)"},
      {WithTun(R"({"dns":["resolver"]})"), R"(tun: bad dns "resolver": unable to parse IP)"},
      {WithTun(R"({"dns":["fe80::1%"]})"), R"(tun: bad dns "fe80::1%": zone must be a non-empty string)"},
  };
  for (const auto& [config, want] : cases) {
    auto r = Split(config);
    ASSERT_FALSE(r) << config;
    EXPECT_EQ(r.error().Text(), want) << config;
  }
  // null lists are empty, not errors.
  auto r = Split(WithTun(R"({"gateway":null,"dns":null})"));
  ASSERT_TRUE(r && r->plan);
  EXPECT_TRUE(r->plan->Addresses.empty());
}

TEST(Plan, HasLooksAtAddressesAndRoutesNotDNS) {
  // Dereferences the results without checking them; each settings string here is valid.
  auto plan = [](std::string_view settings) { return *Split(WithTun(settings))->plan; };
  const Plan v4 = plan(R"({"gateway":["172.19.0.1/30"],"autoSystemRoutingTable":["0.0.0.0/1"],"dns":["::1"]})");
  EXPECT_FALSE(v4.has(true));
  EXPECT_TRUE(v4.has(false));
  const Plan both = plan(R"({"gateway":["172.19.0.1/30"],"autoSystemRoutingTable":["::/1"]})");
  EXPECT_TRUE(both.has(true));
  EXPECT_TRUE(both.has(false));
  const Plan routesOnly = plan(R"({"autoSystemRoutingTable":["::/1"],"dns":["1.1.1.1"]})");
  EXPECT_TRUE(routesOnly.has(true));
  EXPECT_FALSE(routesOnly.has(false));
  // A mapped IPv4 address written as IPv6 counts only for the IPv6 family.
  const Plan mapped = plan(R"({"gateway":["::ffff:10.0.0.1/128"]})");
  EXPECT_TRUE(mapped.has(true));
  EXPECT_FALSE(mapped.has(false));
}

}  // namespace
}  // namespace ostrel::tunnet
