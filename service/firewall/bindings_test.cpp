/*
 * Checks the firewall bindings against the engine object: mask values, when errors get wrapped,
 * commit and abort paths of a transaction, the session's name, display-data conversion, which
 * identity the security descriptor names, the lifetime of the application-id blob, and the weight
 * check in blockDNS. Each transaction test opens its own session, and several assert on the
 * engine's per-call counters, so the order of calls inside a test matters.
 */
#include "service/firewall/bindings.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "service/firewall/rules.h"

namespace ostrel::firewall {
namespace {

// Dereferences without checking, so every prefix given here must parse.
netaddr::Prefix P(std::string_view s) { return *netaddr::ParsePrefix(s); }

TEST(MaskTest, V4AndV6Values) {
  const struct {
    const char* prefix;
    uint32_t addr, mask;
  } v4[] = {
      {"172.16.0.0/12", 0xAC100000, 0xFFF00000}, {"224.0.0.0/4", 0xE0000000, 0xF0000000},
      {"255.255.255.255/32", 0xFFFFFFFF, 0xFFFFFFFF}, {"10.0.0.0/8", 0x0A000000, 0xFF000000},
      {"10.1.2.3/8", 0x0A000000, 0xFF000000},  // masked to its network
      {"0.0.0.0/0", 0, 0},
  };
  for (const auto& c : v4) {
    SCOPED_TRACE(c.prefix);
    EXPECT_EQ(v4Mask(P(c.prefix)), (wtFwpV4AddrAndMask{c.addr, c.mask}));
  }
  const auto ll = v6Mask(P("fe80::/10"));
  EXPECT_EQ(ll.addr, (std::array<uint8_t, 16>{0xfe, 0x80}));
  EXPECT_EQ(ll.prefixLength, 10);
  const auto masked = v6Mask(P("fe80::1234/10"));
  EXPECT_EQ(masked.addr, ll.addr);
  EXPECT_EQ(v6Mask(P("fc00::/7")).addr[0], 0xfc);
}

TEST(WrapErrTest, WrapsBareCodesOnceAndNothingElse) {
  const Err code = wfp::SystemErr(wfp::kFwpSublayerNotFound);
  const Err once = wrapErr(code);
  // wrapErr takes its position from its call site, which is the line just above.
  const int line = __LINE__ - 1;
  EXPECT_EQ(once.Text(), fmt::format("Firewall error at bindings_test.cpp:{}: The sublayer does not exist.", line));
  EXPECT_EQ(wfp::ErrorCode(once), wfp::kFwpSublayerNotFound);
  // An already wrapped error is no longer a bare code, so wrapping it again changes nothing.
  EXPECT_EQ(wrapErr(once).Text(), once.Text());

  EXPECT_EQ(wrapErr(Err("plain message")).Text(), "plain message");
  const Err contexted = Wrap(code, "add filter");
  // Context added with Wrap also stops the location from being added.
  EXPECT_EQ(wrapErr(contexted).Text(), "add filter: The sublayer does not exist.");

  EXPECT_EQ(wrapErr(code, std::source_location()).Text(),
            "Firewall error at unknown location: The sublayer does not exist.");
}

TEST(RunTransactionTest, CommitsOrAbortsTheWholeFunction) {
  wfp::Engine engine;
  auto h = createWfpSession(engine);
  ASSERT_TRUE(h);
  auto addBase = [&](uintptr_t session) -> Status {
    auto base = registerBaseObjects(engine, session);
    if (!base) return Fail(base.error());
    return {};
  };

  // The function's error comes back, not the abort's, and nothing stays.
  auto failed = runTransaction(engine, *h, [&](uintptr_t session) -> Status {
    if (auto st = addBase(session); !st) return st;
    return Fail(Err("group failed"));
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Text(), "group failed");
  EXPECT_EQ(engine.Calls(wfp::Call::TransactionAbort), 1);
  EXPECT_TRUE(engine.Objects(*h)->providers.empty());

  // A failed begin runs nothing.
  engine.FailCall(wfp::Call::TransactionBegin, 1, wfp::kFwpTxnInProgress);
  bool ran = false;
  auto begin = runTransaction(engine, *h, [&](uintptr_t) -> Status {
    ran = true;
    return {};
  });
  ASSERT_FALSE(begin);
  EXPECT_FALSE(ran);
  // The location is inside bindings.cpp because runTransaction makes the wrapErr call.
  EXPECT_TRUE(begin.error().Text().starts_with("Firewall error at bindings.cpp:"));

  // A failed commit aborts.
  engine.FailCall(wfp::Call::TransactionCommit, 1, wfp::kErrorNotEnoughMemory);
  auto commit = runTransaction(engine, *h, addBase);
  ASSERT_FALSE(commit);
  // The commit's code survives wrapping, and the abort that follows runs as the second abort call.
  EXPECT_EQ(wfp::ErrorCode(commit.error()), wfp::kErrorNotEnoughMemory);
  EXPECT_EQ(engine.Calls(wfp::Call::TransactionAbort), 2);
  EXPECT_TRUE(engine.Objects(*h)->providers.empty());

  ASSERT_TRUE(runTransaction(engine, *h, addBase));
  EXPECT_EQ(engine.AllObjects().providers.size(), 1u);
  ASSERT_TRUE(engine.Close(*h));
  // Closing a dynamic session removes what it added, so nothing is left even after a commit.
  EXPECT_TRUE(engine.AllObjects().providers.empty());  // dynamic: gone with the session
}

TEST(CreateWfpSessionTest, DynamicSessionWithItsName) {
  wfp::Engine engine;
  auto h = createWfpSession(engine);
  ASSERT_TRUE(h);
  auto dump = engine.Dump(*h);
  ASSERT_TRUE(dump);
  // The dump begins with the session handle, the name and the description given in
  // createWfpSession.
  EXPECT_TRUE(dump->starts_with(fmt::format("session {} \"Ostrel\" \"Ostrel dynamic session\" flags 0x1\n", *h)))
      << *dump;
}

TEST(DisplayDataTest, EmptyIsPresentAndNulFails) {
  auto dd = createWtFwpmDisplayData0("Name é", "");
  ASSERT_TRUE(dd);
  EXPECT_EQ(*dd->name, u"Name é");
  // An empty description is still stored as a value; it is not left absent.
  ASSERT_TRUE(dd->description.has_value());
  EXPECT_EQ(*dd->description, u"");
  EXPECT_FALSE(createWtFwpmDisplayData0(std::string_view("a\0b", 3), "x"));
  // A lone 0xff byte is not valid UTF-8, so the conversion fails.
  EXPECT_FALSE(createWtFwpmDisplayData0("x", "\xff"));
}

TEST(IdentityTest, ServiceGroupWhenPresentElseTheUser) {
  const wfp::Sid user = wfp::UnixUserSid(1000);
  const wfp::Sid service{wfp::kNtAuthority, {80, 1, 2, 3, 4, 5}};
  const uint32_t owner = wfp::kSeGroupEnabled | wfp::kSeGroupEnabledByDefault | wfp::kSeGroupOwner;
  struct Case {
    const char* what;
    std::vector<wfp::TokenGroup> groups;
    wfp::Sid want;
  };
  const Case cases[] = {
      {"console: no service group", {{wfp::UnixGroupSid(100), 7}}, user},
      {"service group", {{wfp::UnixGroupSid(100), 7}, {service, owner}}, service},
      {"attributes not exactly owner+enabled", {{service, owner | wfp::kSeGroupMandatory}}, user},
      {"too few parts", {{wfp::Sid{wfp::kNtAuthority, {80, 1, 2, 3, 4}}, owner}}, user},
      {"not a service", {{wfp::Sid{wfp::kNtAuthority, {32, 1, 2, 3, 4, 5}}, owner}}, user},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto blob = securityDescriptorForToken(wfp::Token{user, c.groups});
    ASSERT_TRUE(blob);
    auto sd = wfp::SecurityDescriptor::FromSelfRelative(blob->data);
    ASSERT_TRUE(sd);
    ASSERT_EQ(sd->dacl.size(), 1u);
    EXPECT_EQ(sd->dacl[0].sid, c.want);
    EXPECT_EQ(sd->dacl[0].mask, wfp::kActrlMatchFilter);
    EXPECT_EQ(sd->dacl[0].type, wfp::AceType::AccessAllowed);
    EXPECT_TRUE(sd->control & wfp::kSeDaclPresent);
  }

  // This process has no service group: its own user.
  auto blob = getCurrentProcessSecurityDescriptor();
  ASSERT_TRUE(blob);
  auto sd = wfp::SecurityDescriptor::FromSelfRelative(blob->data);
  ASSERT_TRUE(sd);
  EXPECT_EQ(sd->dacl[0].sid, wfp::UnixUserSid(static_cast<uint32_t>(geteuid())));
}

TEST(AppIdTest, IsTheRunningExecutable) {
  wfp::Engine engine;
  auto blob = getCurrentProcessAppID(engine);
  ASSERT_TRUE(blob);
  // The blob stays counted as outstanding until fwpmFreeMemory0 releases it.
  EXPECT_EQ(engine.OutstandingBlobs(), 1);
  auto again = engine.GetAppIdFromFileName(u"/proc/self/exe");  // resolves to the same file
  ASSERT_TRUE(again);
  EXPECT_EQ((*blob)->data, (*again)->data);
  fwpmFreeMemory0(engine, &*blob);
  engine.FreeMemory(*again);
  // Releasing the blob through the wrapper also clears the caller's pointer.
  EXPECT_EQ(*blob, nullptr);
  EXPECT_EQ(engine.OutstandingBlobs(), 0);
}

TEST(BlockDnsTest, WeightsMustBeOrdered) {
  wfp::Engine engine;
  auto h = createWfpSession(engine);
  ASSERT_TRUE(h);
  const std::vector<netaddr::Addr> dns = {*netaddr::ParseAddr("1.1.1.1")};
  // Both an equal pair and an allow weight below deny are rejected.
  for (auto [allow, deny] : {std::pair{14, 14}, std::pair{13, 14}}) {
    auto st = blockDNS(engine, *h, dns, 42, BaseObjects{}, static_cast<uint8_t>(allow), static_cast<uint8_t>(deny));
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Text(), "The allow weight must be greater than the deny weight");
  }
  // The weights are checked before anything is added.
  EXPECT_EQ(engine.Calls(wfp::Call::FilterAdd), 0);
}

}  // namespace
}  // namespace ostrel::firewall
