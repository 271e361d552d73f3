/*
 * Checks Enable and Session against a fake filter engine that records sessions, objects and calls,
 * can fail a chosen call, and can evaluate packets. Each test builds its expected filter list from
 * the named groups below, concatenated in install order, and compares names, layers, weights,
 * actions, condition fields and flags index by index. Failure tests inject an error into one
 * engine call and check that the new session is closed and any earlier set survives. Verdict tests
 * run packets through the installed set and check both the action and the name of the deciding
 * filter.
 */
#include "service/firewall/firewall.h"

#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/wfp/engine.h"
#include "platform/wfp/utf16.h"
#include "service/firewall/bindings.h"
#include "service/firewall/testing/packets.h"

namespace ostrel::firewall {
namespace {

using wfp::Action;
using wfp::Layer;

// kTun is the LUID passed to Enable as the tunnel; packets carrying kPhysical or kLoopbackIf are
// off the tunnel, so the tunnel permit never lets them through.
constexpr uint64_t kTun = 42;
constexpr uint64_t kPhysical = 7;
constexpr uint64_t kLoopbackIf = 1;

// Dereferences the parse result unchecked, so it is only for literals that parse.
netaddr::Addr A(std::string_view s) { return *netaddr::ParseAddr(s); }

// Assumes every filter has a display name; the UTF-16 name is converted so it compares with the
// plain strings in the tables.
std::string Name(const wfp::Filter& f) { return wfp::Utf16ToUtf8(*f.displayData.name); }

// Joins the condition field names with commas in condition order, keeping repeats; a filter
// without conditions gives the empty string, as the block-all filters expect.
std::string Fields(const wfp::Filter& f) {
  std::string s;
  for (const auto& c : f.filterCondition) {
    if (!s.empty()) s += ",";
    s += wfp::FieldName(c.fieldKey);
  }
  return s;
}

// One expected filter: weight is the filter's uint8 weight, and fields is the string Fields must
// produce for it.
struct Expected {
  const char* name;
  Layer layer;
  uint8_t weight;
  Action action;
  const char* fields;
};

constexpr Layer O4 = Layer::AleAuthConnectV4, I4 = Layer::AleAuthRecvAcceptV4;
constexpr Layer O6 = Layer::AleAuthConnectV6, I6 = Layer::AleAuthRecvAcceptV6;
constexpr Action P = Action::Permit, B = Action::Block;

const char* const kService = "ALE_APP_ID,ALE_USER_ID";
const char* const kDnsBlock = "IP_REMOTE_PORT,IP_PROTOCOL,IP_PROTOCOL";
// This is for one server per family; each further server of a family adds one IP_REMOTE_ADDRESS,
// as the full-set test builds.
const char* const kDnsAllow = "IP_REMOTE_PORT,IP_PROTOCOL,IP_PROTOCOL,IP_LOCAL_INTERFACE,IP_REMOTE_ADDRESS";
const char* const kNdp = "IP_PROTOCOL,IP_LOCAL_PORT,IP_REMOTE_PORT";
const char* const kNdpAddr = "IP_PROTOCOL,IP_LOCAL_PORT,IP_REMOTE_PORT,IP_REMOTE_ADDRESS";

// Each group lists its filters in the order Enable is expected to add them.
const std::vector<Expected> kService4 = {
    {"Permit unrestricted outbound traffic for Ostrel service (IPv4)", O4, 15, P, kService},
    {"Permit unrestricted inbound traffic for Ostrel service (IPv4)", I4, 15, P, kService},
    {"Permit unrestricted outbound traffic for Ostrel service (IPv6)", O6, 15, P, kService},
    {"Permit unrestricted inbound traffic for Ostrel service (IPv6)", I6, 15, P, kService},
};
// The four blocks at 14 come before the four allows at 15; with servers of one family only, all
// four blocks stay but only that family's two allows appear.
const std::vector<Expected> kDns = {
    {"Block DNS outbound (IPv4)", O4, 14, B, kDnsBlock},
    {"Block DNS inbound (IPv4)", I4, 14, B, kDnsBlock},
    {"Block DNS outbound (IPv6)", O6, 14, B, kDnsBlock},
    {"Block DNS inbound (IPv6)", I6, 14, B, kDnsBlock},
    {"Allow DNS outbound (IPv4)", O4, 15, P, kDnsAllow},
    {"Allow DNS inbound (IPv4)", I4, 15, P, kDnsAllow},
    {"Allow DNS outbound (IPv6)", O6, 15, P, kDnsAllow},
    {"Allow DNS inbound (IPv6)", I6, 15, P, kDnsAllow},
};
// Loopback, tunnel, DHCP and NDP filters at weights 13 and 12, below the DNS block, so port 53 on
// loopback or the tunnel is still blocked.
const std::vector<Expected> kMiddle = {
    {"Permit outbound on loopback (IPv4)", O4, 13, P, "FLAGS"},
    {"Permit inbound on loopback (IPv4)", I4, 13, P, "FLAGS"},
    {"Permit outbound on loopback (IPv6)", O6, 13, P, "FLAGS"},
    {"Permit inbound on loopback (IPv6)", I6, 13, P, "FLAGS"},
    {"Permit outbound IPv4 traffic on TUN", O4, 12, P, "IP_LOCAL_INTERFACE"},
    {"Permit inbound IPv4 traffic on TUN", I4, 12, P, "IP_LOCAL_INTERFACE"},
    {"Permit outbound IPv6 traffic on TUN", O6, 12, P, "IP_LOCAL_INTERFACE"},
    {"Permit inbound IPv6 traffic on TUN", I6, 12, P, "IP_LOCAL_INTERFACE"},
    {"Permit outbound DHCP request (IPv4)", O4, 12, P, "IP_PROTOCOL,IP_LOCAL_PORT,IP_REMOTE_PORT,IP_REMOTE_ADDRESS"},
    {"Permit inbound DHCP response (IPv4)", I4, 12, P, "IP_PROTOCOL,IP_LOCAL_PORT,IP_REMOTE_PORT"},
    {"Permit outbound DHCP request (IPv6)", O6, 12, P,
     "IP_PROTOCOL,IP_REMOTE_ADDRESS,IP_REMOTE_ADDRESS,IP_REMOTE_PORT,IP_LOCAL_ADDRESS,IP_LOCAL_PORT"},
    {"Permit inbound DHCP response (IPv6)", I6, 12, P,
     "IP_PROTOCOL,IP_REMOTE_ADDRESS,IP_REMOTE_PORT,IP_LOCAL_ADDRESS,IP_LOCAL_PORT"},
    {"Permit NDP type 133", O6, 12, P, kNdpAddr},
    {"Permit NDP type 134", I6, 12, P, kNdpAddr},
    {"Permit NDP type 135", O6, 12, P, kNdp},
    {"Permit NDP type 135", I6, 12, P, kNdp},
    {"Permit NDP type 136", O6, 12, P, kNdp},
    {"Permit NDP type 136", I6, 12, P, kNdp},
    {"Permit NDP type 137", I6, 12, P, kNdpAddr},
};
const std::vector<Expected> kLan = {
    {"Permit outbound LAN (IPv4)", O4, 11, P, "IP_REMOTE_ADDRESS,IP_REMOTE_ADDRESS,IP_REMOTE_ADDRESS,IP_REMOTE_ADDRESS,IP_REMOTE_ADDRESS,IP_REMOTE_ADDRESS"},
    {"Permit inbound LAN (IPv4)", I4, 11, P, "IP_REMOTE_ADDRESS,IP_REMOTE_ADDRESS,IP_REMOTE_ADDRESS,IP_REMOTE_ADDRESS,IP_REMOTE_ADDRESS,IP_REMOTE_ADDRESS"},
    {"Permit outbound LAN (IPv6)", O6, 11, P, "IP_REMOTE_ADDRESS,IP_REMOTE_ADDRESS,IP_REMOTE_ADDRESS"},
    {"Permit inbound LAN (IPv6)", I6, 11, P, "IP_REMOTE_ADDRESS,IP_REMOTE_ADDRESS,IP_REMOTE_ADDRESS"},
};
// Weight 0 and no conditions: these decide whatever no higher filter matched.
const std::vector<Expected> kBlockAll = {
    {"Block all outbound (IPv4)", O4, 0, B, ""},
    {"Block all inbound (IPv4)", I4, 0, B, ""},
    {"Block all outbound (IPv6)", O6, 0, B, ""},
    {"Block all inbound (IPv6)", I6, 0, B, ""},
};

// Keeps the order of the parts, which matters because ExpectFilters compares by index.
std::vector<Expected> Concat(std::initializer_list<std::vector<Expected>> parts) {
  std::vector<Expected> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Asserts the count first so the index loop cannot run past either list; a count mismatch stops
// the check for that case.
void ExpectFilters(const std::vector<wfp::Filter>& got, const std::vector<Expected>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "filter " << i << " " << want[i].name);
    EXPECT_EQ(Name(got[i]), want[i].name);
    EXPECT_EQ(got[i].layerKey, want[i].layer);
    ASSERT_NE(got[i].weight.As<uint8_t>(), nullptr);
    EXPECT_EQ(*got[i].weight.As<uint8_t>(), want[i].weight);
    EXPECT_EQ(got[i].action, want[i].action);
    EXPECT_EQ(Fields(got[i]), want[i].fields);
    // Only the four service permits (weight 15 and that name prefix) carry the clear-action-right
    // flag; the DNS allows, also at weight 15, must have no flags.
    EXPECT_EQ(got[i].flags, want[i].weight == 15 && Name(got[i]).starts_with("Permit unrestricted")
                                ? wfp::kFilterFlagClearActionRight
                                : 0u);
    EXPECT_EQ(*got[i].displayData.description, u"");
  }
}

// Enable must reject LUID 0 before opening a session, so the engine sees no Open call.
TEST(EnableTest, ZeroLuidFailsWithoutOpeningASession) {
  wfp::Engine engine;
  const std::vector<netaddr::Addr> dns = {A("1.1.1.1")};
  auto s = Enable(engine, 0, dns, true);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Text(), "firewall: tunnel LUID is required");
  EXPECT_EQ(engine.Calls(wfp::Call::Open), 0);
}

TEST(EnableTest, FullRuleSetIsExactlyTheListedFilters) {
  wfp::Engine engine;
  // Two servers per family; the IPv6 pair includes a mapped IPv4 address, which is expected to
  // land in the IPv6 filters.
  const std::vector<netaddr::Addr> dns = {A("1.1.1.1"), A("2606:4700:4700::1111"), A("9.9.9.9"),
                                          A("::ffff:8.8.8.8")};
  auto s = Enable(engine, kTun, dns, true);
  ASSERT_TRUE(s) << s.error().Text();
  auto objects = engine.Objects(s->handle());
  ASSERT_TRUE(objects);
  // Two servers of each family: two address conditions in each allow filter.
  const std::string twoServers = std::string(kDnsAllow) + ",IP_REMOTE_ADDRESS";
  // Indices 4 to 7 of kDns are the allow filters; twoServers must outlive dnsTwo, which holds its
  // c_str pointer.
  std::vector<Expected> dnsTwo = kDns;
  for (size_t i = 4; i < 8; ++i) dnsTwo[i].fields = twoServers.c_str();
  ExpectFilters(objects->filters, Concat({kService4, dnsTwo, kMiddle, kLan, kBlockAll}));
  // 4 service + 8 DNS + 19 middle + 4 LAN + 4 block-all = 39.
  EXPECT_EQ(objects->filters.size(), 39u);

  ASSERT_EQ(objects->providers.size(), 1u);
  EXPECT_EQ(*objects->providers[0].displayData.name, u"Ostrel");
  EXPECT_EQ(*objects->providers[0].displayData.description, u"Ostrel provider");
  ASSERT_EQ(objects->sublayers.size(), 1u);
  const auto& sub = objects->sublayers[0];
  EXPECT_EQ(*sub.displayData.name, u"Ostrel filters");
  EXPECT_EQ(*sub.displayData.description, u"Permissive and blocking filters");
  // The sublayer is expected at weight 0xFFFF, and every filter must share its key and the single
  // provider's key.
  EXPECT_EQ(sub.weight, 0xFFFF);
  EXPECT_EQ(sub.providerKey, objects->providers[0].providerKey);
  for (const auto& f : objects->filters) {
    EXPECT_EQ(f.subLayerKey, sub.subLayerKey);
    EXPECT_EQ(f.providerKey, objects->providers[0].providerKey);
  }

  // The servers, in list order: IPv4 as numbers, IPv6 (and the mapped form) as 16 bytes.
  const auto& allow4 = objects->filters[8].filterCondition;
  ASSERT_EQ(allow4.size(), 6u);
  EXPECT_EQ(*allow4[3].conditionValue.As<uint64_t>(), kTun);
  EXPECT_EQ(*allow4[4].conditionValue.As<uint32_t>(), 0x01010101u);
  EXPECT_EQ(*allow4[5].conditionValue.As<uint32_t>(), 0x09090909u);
  // filters[10] is "Allow DNS outbound (IPv6)"; the mapped address stays there in 16-byte form
  // rather than joining the IPv4 filter.
  const auto& allow6 = objects->filters[10].filterCondition;
  ASSERT_EQ(allow6.size(), 6u);
  EXPECT_EQ(allow6[4].conditionValue.As<wtFwpByteArray16>()->byteArray16, A("2606:4700:4700::1111").As16());
  EXPECT_EQ(allow6[5].conditionValue.As<wtFwpByteArray16>()->byteArray16, A("::ffff:8.8.8.8").As16());

  // The LAN ranges in their order.
  const auto& lan4 = objects->filters[35 - 4].filterCondition;
  // filters[31] is "Permit outbound LAN (IPv4)" (4 + 8 + 19 filters before it); its six masked
  // addresses must appear in this order.
  const uint32_t want4[][2] = {{0x0A000000, 0xFF000000}, {0xAC100000, 0xFFF00000}, {0xC0A80000, 0xFFFF0000},
                               {0xA9FE0000, 0xFFFF0000}, {0xE0000000, 0xF0000000}, {0xFFFFFFFF, 0xFFFFFFFF}};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(*lan4[i].conditionValue.As<wtFwpV4AddrAndMask>(), (wtFwpV4AddrAndMask{want4[i][0], want4[i][1]}));
  }
  // filters[33] is "Permit outbound LAN (IPv6)"; only the prefix lengths of its three ranges are
  // checked.
  const auto& lan6 = objects->filters[33].filterCondition;
  EXPECT_EQ(lan6[0].conditionValue.As<wtFwpV6AddrAndMask>()->prefixLength, 7);
  EXPECT_EQ(lan6[1].conditionValue.As<wtFwpV6AddrAndMask>()->prefixLength, 10);
  EXPECT_EQ(lan6[2].conditionValue.As<wtFwpV6AddrAndMask>()->prefixLength, 8);

  // The loopback condition is the only flags match.
  EXPECT_EQ(objects->filters[12].filterCondition[0].matchType, wfp::MatchType::FlagsAllSet);
  // filters[12] is the first loopback permit; its single condition matches when every bit of the
  // value 1 is set in the flags.
  EXPECT_EQ(*objects->filters[12].filterCondition[0].conditionValue.As<uint32_t>(), 1u);
}

// Each optional group, DNS or LAN, must appear whole or not at all, with the fixed groups around
// it unchanged.
TEST(EnableTest, OptionalGroupsComeAndGoAsAGroup) {
  struct Case {
    const char* name;
    std::vector<netaddr::Addr> dns;
    bool lan;
    std::vector<Expected> want;
  };
  // With servers of one family, the four DNS blocks stay and only that family's two allows are
  // added.
  const std::vector<Expected> dns4Only = {kDns[0], kDns[1], kDns[2], kDns[3], kDns[4], kDns[5]};
  const std::vector<Expected> dns6Only = {kDns[0], kDns[1], kDns[2], kDns[3], kDns[6], kDns[7]};
  const Case cases[] = {
      {"no dns, lan", {}, true, Concat({kService4, kMiddle, kLan, kBlockAll})},
      {"dns, no lan", {A("1.1.1.1"), A("2606:4700::1")}, false, Concat({kService4, kDns, kMiddle, kBlockAll})},
      {"ipv4 dns only", {A("1.1.1.1")}, false, Concat({kService4, dns4Only, kMiddle, kBlockAll})},
      {"ipv6 dns only", {A("2606:4700::1")}, true, Concat({kService4, dns6Only, kMiddle, kLan, kBlockAll})},
      {"neither", {}, false, Concat({kService4, kMiddle, kBlockAll})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    wfp::Engine engine;
    auto s = Enable(engine, kTun, c.dns, c.lan);
    ASSERT_TRUE(s) << s.error().Text();
    ExpectFilters(engine.Objects(s->handle())->filters, c.want);
  }
}

// Installs a full set, then makes one filter add of a second Enable fail; the second set must
// vanish without touching the first.
TEST(EnableTest, FailureAtAnyFilterLeavesNothingAndKeepsThePreviousSet) {
  const std::vector<netaddr::Addr> dns = {A("1.1.1.1"), A("2606:4700::1")};
  // With one server per family and LAN on, the second set has 39 filters; k picks the first two
  // service permits, the first DNS block, one in the middle group and the last block-all.
  for (int k : {1, 2, 5, 20, 39}) {
    SCOPED_TRACE(k);
    wfp::Engine engine;
    auto previous = Enable(engine, kTun, dns, true);
    ASSERT_TRUE(previous);
    const auto before = engine.Objects(previous->handle())->filters;

    // The kth FilterAdd from here fails with the invalid-weight code, after earlier adds of the
    // same transaction have succeeded.
    engine.FailCall(wfp::Call::FilterAdd, k, wfp::kFwpInvalidWeight);
    auto next = Enable(engine, kTun + 1, dns, true);
    ASSERT_FALSE(next);
    EXPECT_EQ(wfp::ErrorCode(next.error()), wfp::kFwpInvalidWeight);
    // The error text must carry a location in rules.cpp and the platform's message for the code.
    EXPECT_TRUE(next.error().Text().starts_with("Firewall error at rules.cpp:")) << next.error().Text();
    EXPECT_TRUE(next.error().Text().ends_with(": The filter weight is not valid.")) << next.error().Text();

    // Only the previous session stays open, and the engine-wide totals equal the previous set
    // alone.
    EXPECT_EQ(engine.OpenSessions(), 1u);  // the new session was closed
    const auto all = engine.AllObjects();
    EXPECT_EQ(all.filters.size(), before.size());
    EXPECT_EQ(all.providers.size(), 1u);
    EXPECT_EQ(all.sublayers.size(), 1u);
    EXPECT_EQ(engine.Objects(previous->handle())->filters.size(), before.size());
    // No engine-allocated buffers may remain after the failed attempt.
    EXPECT_EQ(engine.OutstandingBlobs(), 0);
  }
}

// Failures in engine calls other than filter adds, with no DNS and no LAN, must also leave no open
// session, no filters and no buffers.
TEST(EnableTest, FailuresOutsideTheFiltersAreReturnedTheSameWay) {
  struct Case {
    wfp::Call call;
    uint32_t code;
    bool sessionOpened;
  };
  // Only a failed Open leaves nothing to close; every later failure must close the session exactly
  // once.
  const Case cases[] = {
      {wfp::Call::Open, wfp::kErrorNotEnoughMemory, false},
      {wfp::Call::TransactionBegin, wfp::kFwpTxnInProgress, true},
      {wfp::Call::ProviderAdd, wfp::kFwpAlreadyExists, true},
      {wfp::Call::SublayerAdd, wfp::kFwpProviderNotFound, true},
      {wfp::Call::GetAppId, wfp::kErrorFileNotFound, true},
      {wfp::Call::TransactionCommit, wfp::kFwpNoTxnInProgress, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.call));
    wfp::Engine engine;
    engine.FailCall(c.call, 1, c.code);
    auto s = Enable(engine, kTun, {}, false);
    ASSERT_FALSE(s);
    EXPECT_EQ(wfp::ErrorCode(s.error()), c.code);
    EXPECT_TRUE(s.error().Text().starts_with("Firewall error at ")) << s.error().Text();
    EXPECT_EQ(engine.OpenSessions(), 0u);
    EXPECT_EQ(engine.Calls(wfp::Call::Close), c.sessionOpened ? 1 : 0);
    EXPECT_TRUE(engine.AllObjects().filters.empty());
    EXPECT_EQ(engine.OutstandingBlobs(), 0);
  }
}

// Each Enable gets its own session and provider, so closing one removes just its own filters.
TEST(EnableTest, TwoSetsSideBySideAndClosingRemovesOnlyItsOwn) {
  wfp::Engine engine;
  auto a = Enable(engine, kTun, {}, false);
  auto b = Enable(engine, kTun, {}, true);
  ASSERT_TRUE(a && b);
  EXPECT_NE(engine.Objects(a->handle())->providers[0].providerKey,
            engine.Objects(b->handle())->providers[0].providerKey);
  const size_t bCount = engine.Objects(b->handle())->filters.size();
  a->Close();
  EXPECT_EQ(engine.AllObjects().filters.size(), bCount);
  b->Close();
  EXPECT_TRUE(engine.AllObjects().filters.empty());
  EXPECT_TRUE(engine.AllObjects().providers.empty());
}

// Moving hands the handle over and leaves 0 in the source, so the source's Close and a second
// Close on the new owner never reach the engine.
TEST(SessionTest, ClosesOnceAndMovesOwnership) {
  wfp::Engine engine;
  auto s = Enable(engine, kTun, {}, false);
  ASSERT_TRUE(s);
  Session moved = std::move(*s);
  s->Close();  // moved-from: nothing to close
  EXPECT_EQ(engine.Calls(wfp::Call::Close), 0);
  EXPECT_NE(moved.handle(), 0u);
  moved.Close();
  moved.Close();
  EXPECT_EQ(moved.handle(), 0u);
  EXPECT_EQ(engine.Calls(wfp::Call::Close), 1);
  // A default Session has no engine and handle 0, so its Close is a no-op.
  Session empty;
  empty.Close();
  EXPECT_EQ(engine.Calls(wfp::Call::Close), 1);
  {
    // Leaving the scope destroys the Session, whose destructor makes the second Close call.
    auto scoped = Enable(engine, kTun, {}, false);
    ASSERT_TRUE(scoped);
  }
  EXPECT_EQ(engine.Calls(wfp::Call::Close), 2);
  EXPECT_EQ(engine.OpenSessions(), 0u);
}

// What the rule set lets through, for packets described the way the engine
// classifies them.
class KillSwitchVerdictTest : public testing::Test {
 protected:
  // Builds a packet from layer, IP protocol number, remote address, remote port and interface
  // LUID; packets_ fills in the rest.
  wfp::Packet Pkt(Layer layer, uint8_t proto, std::string_view remote, uint16_t port, uint64_t luid) {
    return packets_.Make(layer, proto, A(remote), port, luid);
  }

  wfp::Engine engine_;
  // Declared after engine_ so it is constructed after the engine it refers to.
  packets::Packets packets_{engine_};
};

// One IPv4 server and no LAN; each case names the filter expected to decide, so the weights are
// checked and not only the outcomes.
TEST_F(KillSwitchVerdictTest, DecidesLikeTheRuleSetSays) {
  const std::vector<netaddr::Addr> dns = {A("1.1.1.1")};
  auto s = Enable(engine_, kTun, dns, false);
  ASSERT_TRUE(s) << s.error().Text();

  // service marks a packet as from the service executable under its identity; app keeps the
  // executable but a different user, which the service permit must not match.
  auto service = [&](wfp::Packet p) { return packets_.Service(p); };
  auto app = [&](wfp::Packet p) { return packets_.ServiceProgramOtherUser(p); };
  // ICMPv6 (protocol 58) with the type carried in the packet, sent over the physical interface.
  auto icmp6 = [&](Layer layer, std::string_view remote, uint16_t type) {
    wfp::Packet p = Pkt(layer, 58, remote, 0, kPhysical);
    p.icmpType = type;
    p.icmpCode = 0;
    return p;
  };
  // UDP from local port 68 to remote port 67 at the broadcast address, on the physical link.
  auto dhcp4 = [&](Layer layer) {
    wfp::Packet p = Pkt(layer, 17, "255.255.255.255", 67, kPhysical);
    p.localPort = 68;
    return p;
  };
  struct Case {
    const char* what;
    wfp::Packet packet;
    Action want;
    const char* by;
  };
  // The DNS block at 14 outranks the loopback (13) and tunnel (12) permits, so port 53 passes only
  // through the allow at 15; IPv6 DNS has blocks but no allow, since no IPv6 server was given.
  const Case cases[] = {
      {"dns to loopback", Pkt(O4, 17, "127.0.0.1", 53, kLoopbackIf), B, "Block DNS outbound (IPv4)"},
      {"dns over tcp to loopback", Pkt(O4, 6, "127.0.0.53", 53, kLoopbackIf), B, "Block DNS outbound (IPv4)"},
      {"dns to the server over the tunnel", Pkt(O4, 17, "1.1.1.1", 53, kTun), P, "Allow DNS outbound (IPv4)"},
      {"dns to the server off the tunnel", Pkt(O4, 17, "1.1.1.1", 53, kPhysical), B, "Block DNS outbound (IPv4)"},
      {"dns to another server over the tunnel", Pkt(O4, 17, "8.8.8.8", 53, kTun), B, "Block DNS outbound (IPv4)"},
      {"ipv6 dns over the tunnel", Pkt(O6, 17, "2001:4860:4860::8888", 53, kTun), B, "Block DNS outbound (IPv6)"},
      {"service anywhere", service(Pkt(O4, 6, "203.0.113.9", 443, kPhysical)), P,
       "Permit unrestricted outbound traffic for Ostrel service (IPv4)"},
      {"service dns anywhere", service(Pkt(O4, 17, "8.8.8.8", 53, kPhysical)), P,
       "Permit unrestricted outbound traffic for Ostrel service (IPv4)"},
      {"service inbound ipv6", service(Pkt(I6, 6, "2001:db8::5", 443, kPhysical)), P,
       "Permit unrestricted inbound traffic for Ostrel service (IPv6)"},
      {"service executable, other user", app(Pkt(O4, 6, "203.0.113.9", 443, kPhysical)), B,
       "Block all outbound (IPv4)"},
      {"lan", Pkt(O4, 6, "192.168.1.5", 445, kPhysical), B, "Block all outbound (IPv4)"},
      {"loopback", Pkt(O4, 6, "127.0.0.1", 8080, kLoopbackIf), P, "Permit outbound on loopback (IPv4)"},
      {"tunnel", Pkt(O6, 6, "2001:db8::1", 443, kTun), P, "Permit outbound IPv6 traffic on TUN"},
      {"neighbour solicitation out", icmp6(O6, "ff02::1:ff00:1", 135), P, "Permit NDP type 135"},
      {"neighbour advertisement in", icmp6(I6, "fe80::2", 136), P, "Permit NDP type 136"},
      {"router advertisement from afar", icmp6(I6, "2001:db8::1", 134), B, "Block all inbound (IPv6)"},
      {"router solicitation", icmp6(O6, "ff02::2", 133), P, "Permit NDP type 133"},
      {"echo request", icmp6(O6, "2001:db8::1", 128), B, "Block all outbound (IPv6)"},
      {"dhcp request", dhcp4(O4), P, "Permit outbound DHCP request (IPv4)"},
      {"dhcp response", dhcp4(I4), P, "Permit inbound DHCP response (IPv4)"},
      {"web on the physical link", Pkt(O4, 6, "203.0.113.9", 443, kPhysical), B, "Block all outbound (IPv4)"},
      {"ipv6 web on the physical link", Pkt(O6, 6, "2001:db8::1", 443, kPhysical), B, "Block all outbound (IPv6)"},
      {"inbound on the physical link", Pkt(I4, 6, "203.0.113.9", 22, kPhysical), B, "Block all inbound (IPv4)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto v = engine_.Evaluate(c.packet);
    EXPECT_EQ(v.action, c.want);
    EXPECT_EQ(v.filterName, c.by);
  }
  // After Close the set is gone and the fake engine lets the same web packet through, showing that
  // the blocks came from this session.
  s->Close();
  EXPECT_EQ(engine_.Evaluate(Pkt(O4, 6, "203.0.113.9", 443, kPhysical)).action, P);
}

// With LAN allowed and no DNS list there are no DNS filters, so port 53 is decided like any other
// traffic.
TEST_F(KillSwitchVerdictTest, LanAndEmptyDnsList) {
  auto s = Enable(engine_, kTun, {}, true);
  ASSERT_TRUE(s);
  struct Case {
    wfp::Packet packet;
    Action want;
  };
  // The two 172 addresses fall on opposite sides of a LAN range boundary; off-LAN DNS on the
  // physical link is left to block-all.
  const Case cases[] = {
      {Pkt(O4, 6, "192.168.1.5", 445, kPhysical), P},
      {Pkt(O4, 6, "172.31.255.1", 80, kPhysical), P},
      {Pkt(O4, 6, "172.32.0.1", 80, kPhysical), B},
      {Pkt(I6, 6, "fd00::1", 80, kPhysical), P},
      {Pkt(O4, 17, "192.168.1.1", 53, kPhysical), P},  // no DNS list: port 53 follows the other permits
      {Pkt(O4, 17, "127.0.0.1", 53, kLoopbackIf), P},
      {Pkt(O4, 17, "8.8.8.8", 53, kPhysical), B},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.packet.remoteAddress.String());
    EXPECT_EQ(engine_.Evaluate(c.packet).action, c.want);
  }
}

// The DNS block at 14 beats the LAN permit at 11 for port 53, while other LAN traffic to the same
// host still passes.
TEST_F(KillSwitchVerdictTest, DnsBlockOutweighsLan) {
  const std::vector<netaddr::Addr> dns = {A("1.1.1.1")};
  auto s = Enable(engine_, kTun, dns, true);
  ASSERT_TRUE(s);
  EXPECT_EQ(engine_.Evaluate(Pkt(O4, 17, "192.168.1.1", 53, kPhysical)).action, B);
  EXPECT_EQ(engine_.Evaluate(Pkt(O4, 6, "192.168.1.1", 80, kPhysical)).action, P);
}

}  // namespace
}  // namespace ostrel::firewall
