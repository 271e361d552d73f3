/*
 * Exercises the in-process filter engine through its platform calls: sessions and transactions,
 * object validation, arbitration across sublayers, user access checks, failure injection, the
 * session dump and application ids. The EngineTest fixture owns one Engine, and its helpers build
 * objects with small distinct keys, so each test opens its own sessions. The helpers add sublayers
 * before filters because FilterAdd needs the sublayer to exist. A closing pair of tests covers
 * application ids and the UTF-16 conversion helpers.
 */
#include "platform/wfp/engine.h"

#include <gtest/gtest.h>

#include "platform/wfp/utf16.h"

namespace ostrel::platform::wfp {
namespace {

// Dereferences the parse result unchecked, so only well-formed address literals may be passed.
netaddr::Addr A(std::string_view s) { return *netaddr::ParseAddr(s); }

DisplayData Named(std::u16string name) { return DisplayData{std::move(name), u""}; }

// Only the first byte is set, so each small n gives a distinct key, and the same n names the same
// sublayer in both SublayerAdd and FilterAdd.
Guid G(uint8_t n) {
  Guid g;
  g.bytes[0] = n;
  return g;
}

class EngineTest : public testing::Test {
 protected:
  // Sessions are dynamic by default, so what a test adds goes away when the session closes. On
  // failure this records a test failure and returns handle 0.
  Handle OpenSession(uint32_t flags = kSessionFlagDynamic) {
    SessionInfo info;
    info.displayData = Named(u"test");
    info.flags = flags;
    auto h = engine_.Open(info, kRpcCAuthnWinNT);
    EXPECT_TRUE(h);
    return h.value_or(0);
  }

  // A sublayer of the given weight (key n) in session h.
  void AddSublayer(Handle h, uint8_t n, uint16_t weight) {
    Sublayer s;
    s.subLayerKey = G(n);
    s.displayData = Named(u"sub");
    s.weight = weight;
    // ASSERT_TRUE in a void helper returns only from the helper, and the test goes on.
    ASSERT_TRUE(engine_.SublayerAdd(h, s, nullptr));
  }

  Result<uint64_t> AddFilter(Handle h, uint8_t sublayer, std::u16string name, uint8_t weight, Action action,
                             std::vector<FilterCondition> conditions = {}, uint32_t flags = 0,
                             Layer layer = Layer::AleAuthConnectV4) {
    Filter f;
    f.displayData = Named(std::move(name));
    f.subLayerKey = G(sublayer);
    f.layerKey = layer;
    // The weight is stored as a uint8 condition value, which is why the dump prints it as "weight
    // uint8 14".
    f.weight = ConditionValue(weight);
    f.action = action;
    f.filterCondition = std::move(conditions);
    f.flags = flags;
    return engine_.FilterAdd(h, f, nullptr);
  }

  Packet Tcp(std::string_view remote, uint16_t port, Layer layer = Layer::AleAuthConnectV4) {
    Packet p;
    p.layer = layer;
    p.protocol = 6;
    p.remoteAddress = A(remote);
    p.remotePort = port;
    p.interfaceLuid = 5;
    return p;
  }

  Engine engine_;
};

FilterCondition Eq(Field f, ConditionValue::Storage v) { return {f, MatchType::Equal, ConditionValue(std::move(v))}; }

TEST_F(EngineTest, TransactionObjectsCountOnlyOnceCommitted) {
  const Handle h = OpenSession();
  ASSERT_TRUE(engine_.TransactionBegin(h, 0));
  // A second begin while a transaction is open is refused rather than nested.
  EXPECT_EQ(ErrorCode(engine_.TransactionBegin(h, 0).error()), kFwpTxnInProgress);
  AddSublayer(h, 1, 10);
  ASSERT_TRUE(AddFilter(h, 1, u"block", 1, Action::Block));
  EXPECT_EQ(engine_.Evaluate(Tcp("203.0.113.1", 80)).action, Action::Permit);  // pending
  EXPECT_EQ(engine_.Objects(h)->filters.size(), 1u);
  // AllObjects reports only committed objects, while Objects(h) also shows the pending filter.
  EXPECT_TRUE(engine_.AllObjects().filters.empty());
  ASSERT_TRUE(engine_.TransactionCommit(h));
  EXPECT_EQ(engine_.Evaluate(Tcp("203.0.113.1", 80)).action, Action::Block);

  ASSERT_TRUE(engine_.TransactionBegin(h, 0));
  ASSERT_TRUE(AddFilter(h, 1, u"permit", 2, Action::Permit));
  // Abort drops the pending permit, leaving the one committed block.
  ASSERT_TRUE(engine_.TransactionAbort(h));
  EXPECT_EQ(engine_.Objects(h)->filters.size(), 1u);
  EXPECT_EQ(ErrorCode(engine_.TransactionCommit(h).error()), kFwpNoTxnInProgress);
  EXPECT_EQ(ErrorCode(engine_.TransactionAbort(h).error()), kFwpNoTxnInProgress);
}

TEST_F(EngineTest, PendingObjectsAreInvisibleToOtherSessions) {
  const Handle a = OpenSession();
  const Handle b = OpenSession();
  ASSERT_TRUE(engine_.TransactionBegin(a, 0));
  AddSublayer(a, 1, 10);
  // Session b cannot see a sublayer that a has not committed, so b's filter finds no such
  // sublayer.
  EXPECT_EQ(ErrorCode(AddFilter(b, 1, u"x", 1, Action::Block).error()), kFwpSublayerNotFound);
  ASSERT_TRUE(engine_.Close(a));  // closing aborts the open transaction
  // Closing aborted a's transaction, so its pending sublayer was never committed.
  EXPECT_TRUE(engine_.AllObjects().sublayers.empty());
}

TEST_F(EngineTest, DynamicSessionsTakeTheirObjectsAlong) {
  const Handle dynamic = OpenSession();
  // Flags 0 gives a session that is not dynamic, whose objects outlast Close.
  const Handle lasting = OpenSession(0);
  AddSublayer(dynamic, 1, 10);
  AddSublayer(lasting, 2, 10);
  ASSERT_TRUE(AddFilter(dynamic, 1, u"d", 1, Action::Block));
  ASSERT_TRUE(AddFilter(lasting, 2, u"l", 1, Action::Block));
  ASSERT_TRUE(engine_.Close(dynamic));
  ASSERT_TRUE(engine_.Close(lasting));
  const auto all = engine_.AllObjects();
  ASSERT_EQ(all.filters.size(), 1u);
  EXPECT_EQ(*all.filters[0].displayData.name, u"l");
  // A closed handle is no longer known, so a second Close fails.
  EXPECT_EQ(ErrorCode(engine_.Close(dynamic).error()), kErrorInvalidHandle);
  EXPECT_EQ(engine_.Close(dynamic).error().Text(), "The handle is invalid.");
}

TEST_F(EngineTest, RefusesMalformedObjects) {
  const Handle h = OpenSession();
  Provider p;
  p.providerKey = G(9);
  // The provider has no display data yet, so it is refused before any key check.
  EXPECT_EQ(ErrorCode(engine_.ProviderAdd(h, p, nullptr).error()), kFwpNullDisplayName);
  p.displayData = Named(u"");
  ASSERT_TRUE(engine_.ProviderAdd(h, p, nullptr));
  // Adding the same provider key again is refused.
  EXPECT_EQ(ErrorCode(engine_.ProviderAdd(h, p, nullptr).error()), kFwpAlreadyExists);

  Sublayer s;
  s.subLayerKey = G(1);
  s.displayData = Named(u"s");
  s.providerKey = G(8);
  // A sublayer may name a provider only if that provider was already added.
  EXPECT_EQ(ErrorCode(engine_.SublayerAdd(h, s, nullptr).error()), kFwpProviderNotFound);
  s.providerKey = G(9);
  ASSERT_TRUE(engine_.SublayerAdd(h, s, nullptr));

  struct Case {
    const char* what;
    std::vector<FilterCondition> conditions;
    uint8_t weight;
    uint32_t code;
  };
  // Each case breaks one rule, and the check of its error code shows which rule the engine
  // applied.
  const Case cases[] = {
      {"weight above 15", {}, 16, kFwpInvalidWeight},
      {"port as 32 bits", {Eq(Field::IpRemotePort, uint32_t{53})}, 1, kFwpTypeMismatch},
      {"ipv6 address on an ipv4 layer", {Eq(Field::IpRemoteAddress, ByteArray16{})}, 1, kFwpTypeMismatch},
      {"gappy mask", {Eq(Field::IpRemoteAddress, V4AddrAndMask{0, 0xFF00FF00})}, 1, kFwpInvalidNetMask},
      {"flags match on a blob",
       {{Field::AleAppId, MatchType::FlagsAllSet, ConditionValue(ByteBlob{{1}})}},
       1,
       kFwpMatchTypeMismatch},
      {"garbage descriptor", {Eq(Field::AleUserId, SecurityDescriptorBlob{{1, 2, 3}})}, 1, kErrorInvalidParameter},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = AddFilter(h, 1, u"f", c.weight, Action::Block, c.conditions);
    ASSERT_FALSE(r);
    EXPECT_EQ(ErrorCode(r.error()), c.code);
  }
  EXPECT_EQ(ErrorCode(AddFilter(h, 7, u"f", 1, Action::Block).error()), kFwpSublayerNotFound);
  // Failed adds leave nothing behind in the session.
  EXPECT_TRUE(engine_.Objects(h)->filters.empty());
}

TEST_F(EngineTest, ArbitratesWithinAndAcrossSublayers) {
  const Handle h = OpenSession();
  AddSublayer(h, 1, 0xFFFF);
  AddSublayer(h, 2, 100);
  const auto https = Eq(Field::IpRemotePort, uint16_t{443});
  const auto web = Eq(Field::IpRemoteAddress, V4AddrAndMask{0xCB007100, 0xFFFFFF00});  // 203.0.113.0/24
  ASSERT_TRUE(AddFilter(h, 1, u"hard permit https", 10, Action::Permit, {https}, kFilterFlagClearActionRight));
  ASSERT_TRUE(AddFilter(h, 1, u"soft permit web", 9, Action::Permit, {web}));
  ASSERT_TRUE(AddFilter(h, 1, u"block rest", 0, Action::Block));
  ASSERT_TRUE(AddFilter(h, 2, u"low block web", 15, Action::Block, {web}));
  ASSERT_TRUE(AddFilter(h, 2, u"low permit", 15, Action::Permit));

  struct Case {
    Packet p;
    Action want;
    const char* by;
  };
  const Case cases[] = {
      {Tcp("203.0.113.7", 443), Action::Permit, "hard permit https"},
      {Tcp("203.0.113.7", 80), Action::Block, "low block web"},  // a soft permit yields to a lower block
      {Tcp("198.51.100.1", 80), Action::Block, "block rest"},
      {Tcp("2001:db8::1", 80, Layer::AleAuthConnectV6), Action::Permit, ""},  // no filter on the layer
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.by);
    const Verdict v = engine_.Evaluate(c.p);
    EXPECT_EQ(v.action, c.want);
    EXPECT_EQ(v.filterName, c.by);
  }
}

TEST_F(EngineTest, EqualWeightsGoInTheOrderAdded) {
  const Handle h = OpenSession();
  AddSublayer(h, 1, 1);
  // Both filters match at weight 5, so the one added first decides even though the other blocks.
  ASSERT_TRUE(AddFilter(h, 1, u"first", 5, Action::Permit));
  ASSERT_TRUE(AddFilter(h, 1, u"second", 5, Action::Block));
  EXPECT_EQ(engine_.Evaluate(Tcp("203.0.113.7", 80)).filterName, "first");
}

TEST_F(EngineTest, ConditionsOnOneFieldAreAlternatives) {
  const Handle h = OpenSession();
  AddSublayer(h, 1, 1);
  // Conditions on the same field are alternatives and different fields must all hold: port 53 and
  // (UDP or TCP).
  ASSERT_TRUE(AddFilter(h, 1, u"dns", 5, Action::Block,
                        {Eq(Field::IpRemotePort, uint16_t{53}), Eq(Field::IpProtocol, uint8_t{17}),
                         Eq(Field::IpProtocol, uint8_t{6})}));
  ASSERT_TRUE(AddFilter(h, 1, u"icmp echo", 5, Action::Block,
                        {Eq(Field::IpProtocol, uint8_t{58}), Eq(kFieldIcmpType, uint16_t{128}),
                         Eq(kFieldIcmpCode, uint16_t{0})},
                        0, Layer::AleAuthConnectV6));
  // FlagsAllSet needs only the condition's bits, so a packet with extra bits set still matches.
  ASSERT_TRUE(AddFilter(h, 1, u"loopback", 4, Action::Block,
                        {{Field::Flags, MatchType::FlagsAllSet, ConditionValue(kConditionFlagIsLoopback)}}));
  ASSERT_TRUE(AddFilter(h, 1, u"mapped host", 4, Action::Block,
                        {Eq(Field::IpRemoteAddress, uint32_t{0xC6336401})}));  // 198.51.100.1

  Packet udp = Tcp("203.0.113.7", 53);
  udp.protocol = 17;
  Packet icmp;
  icmp.layer = Layer::AleAuthConnectV6;
  icmp.protocol = 58;
  icmp.remoteAddress = A("2001:db8::1");
  icmp.icmpType = 128;
  // Were ports compared, this value would not matter either, because the filter has no port
  // condition.
  icmp.remotePort = 9;  // ports do not count for ICMP
  Packet reply = icmp;
  reply.icmpType = 129;
  Packet flagged = Tcp("203.0.113.7", 80);
  flagged.flags = kConditionFlagIsLoopback | 0x40;

  EXPECT_EQ(engine_.Evaluate(udp).filterName, "dns");
  EXPECT_EQ(engine_.Evaluate(Tcp("203.0.113.7", 53)).filterName, "dns");
  // Port 54 fails the dns filter, and nothing else matches, so no filter name is reported.
  EXPECT_EQ(engine_.Evaluate(Tcp("203.0.113.7", 54)).filterName, "");
  EXPECT_EQ(engine_.Evaluate(icmp).filterName, "icmp echo");
  EXPECT_EQ(engine_.Evaluate(reply).filterName, "");
  // No flags are set on this packet; the loopback flag comes from the loopback remote address
  // alone.
  EXPECT_EQ(engine_.Evaluate(Tcp("127.0.0.1", 80)).filterName, "loopback");
  EXPECT_EQ(engine_.Evaluate(flagged).filterName, "loopback");
  // A v4-mapped IPv6 address on the v4 layer is compared in its IPv4 form, so the uint32 condition
  // matches.
  EXPECT_EQ(engine_.Evaluate(Tcp("::ffff:198.51.100.1", 80)).filterName, "mapped host");
}

TEST_F(EngineTest, UserConditionIsAnAccessCheck) {
  const Handle h = OpenSession();
  AddSublayer(h, 1, 1);
  SecurityDescriptor sd;
  sd.control = kSeDaclPresent;
  sd.dacl.push_back(Ace{AceType::AccessAllowed, 0, kActrlMatchFilter, UnixGroupSid(50)});
  // The condition holds when the packet's token passes an access check against this descriptor,
  // which allows group 50.
  ASSERT_TRUE(AddFilter(h, 1, u"group 50", 5, Action::Block,
                        {Eq(Field::AleUserId, SecurityDescriptorBlob{*sd.ToSelfRelative()})}));
  Packet p = Tcp("203.0.113.7", 80);
  p.user = Token{UnixUserSid(1000), {{UnixGroupSid(50), kSeGroupEnabled}}};
  EXPECT_EQ(engine_.Evaluate(p).action, Action::Block);
  p.user.groups[0].attributes = 0;  // a disabled group does not count
  EXPECT_EQ(engine_.Evaluate(p).action, Action::Permit);
}

TEST_F(EngineTest, InjectedFailureHitsTheNthCallOnce) {
  const Handle h = OpenSession();
  AddSublayer(h, 1, 1);
  // Counting starts now, so the sublayer added earlier does not count, and the third FilterAdd
  // from here fails.
  engine_.FailCall(Call::FilterAdd, 3, kErrorNotEnoughMemory);
  EXPECT_TRUE(AddFilter(h, 1, u"1", 1, Action::Block));
  EXPECT_TRUE(AddFilter(h, 1, u"2", 1, Action::Block));
  auto third = AddFilter(h, 1, u"3", 1, Action::Block);
  ASSERT_FALSE(third);
  EXPECT_EQ(third.error().Text(), "Not enough memory resources are available to process this command.");
  EXPECT_TRUE(AddFilter(h, 1, u"4", 1, Action::Block));
  // The failed call counts toward Calls, but its filter was not stored, leaving three.
  EXPECT_EQ(engine_.Calls(Call::FilterAdd), 4);
  EXPECT_EQ(engine_.Objects(h)->filters.size(), 3u);
}

TEST_F(EngineTest, DumpListsTheSessionObjects) {
  const Handle h = OpenSession();
  ASSERT_TRUE(engine_.TransactionBegin(h, 0));
  AddSublayer(h, 1, 0xFFFF);
  auto id = AddFilter(h, 1, u"Block DNS", 14, Action::Block,
                      {Eq(Field::IpRemotePort, uint16_t{53}), Eq(Field::IpRemoteAddress, V4AddrAndMask{0x0A000000, 0xFF000000})});
  ASSERT_TRUE(id);
  auto dump = engine_.Dump(h);
  ASSERT_TRUE(dump);
  // The session line shows the flags given to OpenSession and marks the open transaction. Objects
  // not yet committed end in "(pending)", and each filter condition is indented on its own line
  // below its filter.
  EXPECT_EQ(*dump, fmt::format("session {} \"test\" \"\" flags 0x1 in-transaction\n"
                               "sublayer {} \"sub\" \"\" weight 0xffff provider (none) (pending)\n"
                               "filter {} \"Block DNS\" layer ALE_AUTH_CONNECT_V4 weight uint8 14 action block "
                               "flags 0x0 sublayer {} (pending)\n"
                               "  IP_REMOTE_PORT equal uint16 53\n"
                               "  IP_REMOTE_ADDRESS equal v4mask 10.0.0.0/255.0.0.0\n",
                               h, G(1).String(), *id, G(1).String()));
  // No session has this handle, so the dump fails.
  EXPECT_FALSE(engine_.Dump(h + 100));
}

TEST(AppIdTest, CanonicalPathOrFileNotFound) {
  Engine engine;
  // The path is canonicalised first, so the form with ".." yields the same bytes as the direct
  // path.
  auto blob = engine.GetAppIdFromFileName(u"/bin/../bin/sh");
  ASSERT_TRUE(blob);
  auto direct = engine.GetAppIdFromFileName(u"/bin/sh");
  ASSERT_TRUE(direct);
  EXPECT_EQ((*blob)->data, (*direct)->data);
  // The terminating NUL of the UTF-16 path is part of the blob.
  EXPECT_EQ((*blob)->data.back(), 0);
  engine.FreeMemory(*blob);
  engine.FreeMemory(*direct);
  auto missing = engine.GetAppIdFromFileName(u"/nonexistent/program");
  ASSERT_FALSE(missing);
  EXPECT_EQ(ErrorCode(missing.error()), kErrorFileNotFound);
  // Both handed-out blobs were freed, and the failed lookup handed none out.
  EXPECT_EQ(engine.OutstandingBlobs(), 0);
}

TEST(Utf16Test, RoundTrip) {
  const std::string text = "Ostrel é 𝄞";
  auto wide = Utf8ToUtf16(text);
  ASSERT_TRUE(wide);
  // Six letters, two spaces and the accented letter take one unit each, and the clef takes two,
  // making 11.
  EXPECT_EQ(wide->size(), 11u);  // the clef takes a surrogate pair
  EXPECT_EQ(Utf16ToUtf8(*wide), text);
  // Malformed UTF-8 is refused rather than converted.
  EXPECT_FALSE(Utf8ToUtf16("\xc3"));
  // In the other direction an unpaired surrogate does not fail the conversion; it is replaced, and
  // the character after it is kept.
  EXPECT_EQ(Utf16ToUtf8(u"\xD800x"), "\xEF\xBF\xBDx");
}

}  // namespace
}  // namespace ostrel::platform::wfp
