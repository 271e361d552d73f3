/*
 * Tests the identifier text form, the self-relative round trip and its rejection of truncated
 * bytes, the order and adding-up rules of the access check, and the token of the running process.
 */
#include "platform/wfp/security.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/wfp/types.h"

namespace ostrel::platform::wfp {
namespace {

TEST(SidTest, Text) {
  EXPECT_EQ(UnixUserSid(1000).String(), "S-1-22-1-1000");
  EXPECT_EQ((Sid{kNtAuthority, {80, 1, 2}}).String(), "S-1-5-80-1-2");
}

TEST(SecurityDescriptorTest, SelfRelativeRoundTrip) {
  SecurityDescriptor sd;
  sd.control = kSeDaclPresent;
  sd.dacl = {Ace{AceType::AccessDenied, 0, 3, UnixGroupSid(7)},
             Ace{AceType::AccessAllowed, 0, kActrlMatchFilter, Sid{kNtAuthority, {80, 1, 2, 3, 4, 5}}}};
  auto bytes = sd.ToSelfRelative();
  ASSERT_TRUE(bytes);
  EXPECT_EQ((*bytes)[0], 1);
  // Byte 3 is the high byte of the little-endian control word, where the self-relative bit 0x8000
  // lands.
  EXPECT_EQ((*bytes)[3] & 0x80, 0x80);  // self-relative
  auto back = SecurityDescriptor::FromSelfRelative(*bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->control, sd.control);
  EXPECT_EQ(back->dacl, sd.dacl);

  // Cuts at 0 and 10 fail the 20-byte header check; the cut one byte short fails because the
  // 72-byte list no longer fits.
  for (size_t cut : {size_t{0}, size_t{10}, bytes->size() - 1}) {
    EXPECT_FALSE(SecurityDescriptor::FromSelfRelative(std::span(*bytes).first(cut))) << cut;
  }
}

TEST(AccessCheckTest, DenyFirstAllowsAddUp) {
  const Token token{UnixUserSid(1000), {{UnixGroupSid(7), kSeGroupEnabled}}};
  auto sd = [](std::vector<Ace> dacl) {
    SecurityDescriptor d;
    d.control = kSeDaclPresent;
    d.dacl = std::move(dacl);
    return d;
  };
  EXPECT_TRUE(AccessCheck(SecurityDescriptor{}, token, 1));  // no access list at all
  EXPECT_FALSE(AccessCheck(sd({}), token, 1));               // an empty one
  EXPECT_TRUE(AccessCheck(sd({{AceType::AccessAllowed, 0, 1, UnixUserSid(1000)}}), token, 1));
  EXPECT_FALSE(AccessCheck(sd({{AceType::AccessAllowed, 0, 1, UnixUserSid(1001)}}), token, 1));
  // The deny on group 7 comes first, before anything is granted, so it refuses even though the
  // user is allowed next.
  EXPECT_FALSE(AccessCheck(sd({{AceType::AccessDenied, 0, 1, UnixGroupSid(7)},
                               {AceType::AccessAllowed, 0, 1, UnixUserSid(1000)}}),
                           token, 1));
  // Neither entry alone covers rights 3; the group's 1 and the user's 2 add up.
  EXPECT_TRUE(AccessCheck(sd({{AceType::AccessAllowed, 0, 1, UnixGroupSid(7)},
                              {AceType::AccessAllowed, 0, 2, UnixUserSid(1000)}}),
                          token, 3));
}

TEST(TokenTest, CurrentProcess) {
  auto t = CurrentProcessToken();
  ASSERT_TRUE(t);
  EXPECT_EQ(t->user, UnixUserSid(static_cast<uint32_t>(geteuid())));
  bool hasEgid = false;
  // The effective group is looked for among all groups, because CurrentProcessToken adds it when
  // the supplementary list lacks it.
  for (const auto& g : t->groups) hasEgid |= g.sid == UnixGroupSid(static_cast<uint32_t>(getegid()));
  EXPECT_TRUE(hasEgid);
}

}  // namespace
}  // namespace ostrel::platform::wfp
