/*
 * Checks the e-mail sign-in: which addresses NormalizeEmail keeps and how it rewrites them, that a
 * code is six random digits that work once and only for their own address, that wrong tries and
 * time spend a code, and that the pending map stays bounded. Time is controlled by a lambda clock
 * over a local `now`.
 */
#include "tools/standins/backend/standin_signin.h"

#include <gtest/gtest.h>

#include <set>

namespace ostrel::standins {
namespace {

using namespace std::chrono_literals;

TEST(StandinSignInTest, AddressesAreNormalizedOrRefused) {
  const struct {
    const char* given;
    const char* expected;  // null: refused
  } cases[] = {
      {" Name@Example.COM ", "name@example.com"},
      {"a@b.c", "a@b.c"},
      {"", nullptr},
      {"   ", nullptr},
      {"a@b", nullptr},
      {"@b.c", nullptr},
      {"a@", nullptr},
      {"no-at.example", nullptr},
      {"a b@c.d", nullptr},
      {"a@b.c\nbackend: code for x@y.z: 000000", nullptr},  // would forge a console line
      {"a@b.c\x1b[2J", nullptr},
  };
  // A case with a null expected value must be refused, including inputs whose newline or escape
  // byte would otherwise reach the console.
  for (const auto& c : cases) {
    const auto got = NormalizeEmail(c.given);
    if (c.expected) {
      EXPECT_EQ(got, std::optional<std::string>(c.expected)) << c.given;
    } else {
      EXPECT_FALSE(got) << c.given;
    }
  }
  // 248 'a's plus "@b.com" is exactly 254 bytes and passes; one more 'a' makes 255 and is refused.
  EXPECT_TRUE(NormalizeEmail(std::string(kMaxEmailBytes - 6, 'a') + "@b.com"));
  EXPECT_FALSE(NormalizeEmail(std::string(kMaxEmailBytes - 5, 'a') + "@b.com"));
}

TEST(StandinSignInTest, ACodeSignsInOnce) {
  EmailSignIn signIn;
  const std::string code = signIn.IssueCode("a@b.c");
  ASSERT_EQ(code.size(), 6u);
  EXPECT_EQ(code.find_first_not_of("0123456789"), std::string::npos);
  EXPECT_FALSE(signIn.Verify("other@b.c", code));
  EXPECT_TRUE(signIn.Verify("a@b.c", code));
  EXPECT_FALSE(signIn.Verify("a@b.c", code)) << "a spent code signs in again";
}

TEST(StandinSignInTest, CodesAreDrawnNotBuiltIn) {
  EmailSignIn signIn;
  std::set<std::string> codes;
  // Twenty draws from a million values should rarely collide, so more than 15 distinct codes shows
  // they are drawn.
  for (int i = 0; i < 20; ++i) codes.insert(signIn.IssueCode("a@b.c"));
  EXPECT_GT(codes.size(), 15u);
  // A new code replaces the earlier one.
  const std::string last = signIn.IssueCode("a@b.c");
  // Only the last issued code is live, so every earlier distinct code fails.
  for (const auto& earlier : codes) {
    if (earlier != last) {
      EXPECT_FALSE(signIn.Verify("a@b.c", earlier));
    }
  }
}

TEST(StandinSignInTest, WrongTriesAndTimeSpendTheCode) {
  auto now = std::chrono::steady_clock::now();
  EmailSignIn signIn([&] { return now; });
  std::string code = signIn.IssueCode("a@b.c");
  // The wrong code is chosen to differ from the real one, so all kMaxCodeTries tries count.
  const std::string wrong = code == "000000" ? "000001" : "000000";
  for (int i = 0; i < kMaxCodeTries; ++i) EXPECT_FALSE(signIn.Verify("a@b.c", wrong));
  EXPECT_FALSE(signIn.Verify("a@b.c", code)) << "the right code after too many wrong ones";

  code = signIn.IssueCode("a@b.c");
  // At exactly kCodeLifetime the code has expired.
  now += kCodeLifetime;
  EXPECT_FALSE(signIn.Verify("a@b.c", code)) << "an expired code";

  code = signIn.IssueCode("a@b.c");
  // One second short of the lifetime the code is still accepted.
  now += kCodeLifetime - 1s;
  EXPECT_TRUE(signIn.Verify("a@b.c", code));
}

TEST(StandinSignInTest, PendingCodesAreBounded) {
  auto now = std::chrono::steady_clock::now();
  EmailSignIn signIn([&] { return now; });
  const std::string first = signIn.IssueCode("first@b.c");
  // kMaxPendingCodes new addresses overflow the map. The first code expires soonest, so it is the
  // one evicted.
  for (std::size_t i = 0; i < kMaxPendingCodes; ++i) {
    now += 1ms;
    signIn.IssueCode("user" + std::to_string(i) + "@b.c");
  }
  EXPECT_FALSE(signIn.Verify("first@b.c", first)) << "the oldest code makes room";
}

}  // namespace
}  // namespace ostrel::standins
