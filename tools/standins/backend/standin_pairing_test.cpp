/*
 * Exercises StandinPairing with a clock that returns a captured `now`, which each test moves
 * forward by hand to cross a lifetime. The tests cover deduplicated starts, one-time approval and
 * expiry of sign-ins, a link code's path from waiting through claimed to answered, and the
 * eviction of the oldest entry when either store is full.
 */
#include "tools/standins/backend/standin_pairing.h"

#include <gtest/gtest.h>

namespace ostrel::standins {
namespace {

using namespace std::chrono_literals;

// Every approval callback in these tests yields {"token": token}.
std::optional<Json> Payload(const std::string& token) { return Json{{"token", token}}; }

TEST(StandinPairingTest, ASignInIsOneUnderItsKeyApprovedOnceAndGoneWithItsTime) {
  auto now = std::chrono::steady_clock::now();
  StandinPairing pairing([&] { return now; });
  const WaitingSignIn first = pairing.Start({"pc", "PC"}, "windows", "key-1");
  // The same device and the same key give the same nonce. A different key, or the same key from
  // another device id, gives a new one.
  EXPECT_EQ(pairing.Start({"pc", "PC"}, "windows", "key-1").nonce, first.nonce) << "a retried start";
  EXPECT_NE(pairing.Start({"pc", "PC"}, "windows", "key-2").nonce, first.nonce);
  EXPECT_NE(pairing.Start({"other", "PC"}, "windows", "key-1").nonce, first.nonce) << "a key is one device's";
  EXPECT_EQ(first.checkCode.size(), 6u);

  const auto approve = [&](const std::string& nonce) {
    return pairing.Approve(nonce, [](const WaitingSignIn&) { return Payload("t"); });
  };
  EXPECT_EQ(approve(first.nonce), StandinPairing::Approval::approved);
  EXPECT_EQ(approve(first.nonce), StandinPairing::Approval::used);
  // The stored payload is the callback's JSON with "status":"ok" added.
  EXPECT_EQ(pairing.SignIn(first.nonce)->payload, Json({{"token", "t"}, {"status", "ok"}}));

  const WaitingSignIn late = pairing.Start({"pc", "PC"}, "", "");
  // At exactly the lifetime, the sign-in is already gone.
  now += kSignInLifetime;
  EXPECT_FALSE(pairing.SignIn(late.nonce));
  EXPECT_EQ(approve(late.nonce), StandinPairing::Approval::unknown);
}

TEST(StandinPairingTest, ALinkCodeGoesFromWaitingToClaimedToAnsweredWithinItsTime) {
  auto now = std::chrono::steady_clock::now();
  StandinPairing pairing([&] { return now; });
  const LinkCode link = pairing.CreateLink("acc", "phone");
  EXPECT_EQ(link.expiresIn, kLinkLifetime.count());
  const auto allow = [&](bool yes) {
    return pairing.AnswerLink(link.code, yes, [](const LinkCode&) { return Payload("new"); });
  };
  EXPECT_EQ(allow(true), StandinPairing::Answer::notClaimed);
  // The creator device is "phone", so a claim naming device id "phone" is refused whatever its
  // name.
  EXPECT_EQ(pairing.ClaimLink(link.code, {"phone", "x"}, "s"), StandinPairing::Claim::sameDevice);
  EXPECT_EQ(pairing.ClaimLink(link.code, {"pc", "PC"}, "s"), StandinPairing::Claim::claimed);
  EXPECT_EQ(pairing.ClaimLink(link.code, {"pc", "PC"}, "other secret"), StandinPairing::Claim::taken);
  now += 10s;
  // expiresIn counts down in seconds: 10s later it is ten less.
  EXPECT_EQ(pairing.Link(link.code)->expiresIn, kLinkLifetime.count() - 10);
  EXPECT_EQ(allow(false), StandinPairing::Answer::answered);
  EXPECT_EQ(pairing.Link(link.code)->state, LinkState::denied);
  EXPECT_EQ(allow(true), StandinPairing::Answer::used);

  const LinkCode next = pairing.CreateLink("acc", "phone");
  EXPECT_EQ(pairing.ClaimLink(next.code, {"pc", "PC"}, "s"), StandinPairing::Claim::claimed);
  now += kLinkLifetime;
  EXPECT_FALSE(pairing.Link(next.code));
  EXPECT_EQ(pairing.AnswerLink(next.code, true, [](const LinkCode&) { return Payload("x"); }),
            StandinPairing::Answer::unknown);
}

TEST(StandinPairingTest, WaitingSignInsAndLinkCodesAreBounded) {
  auto now = std::chrono::steady_clock::now();
  StandinPairing pairing([&] { return now; });
  const std::string firstNonce = pairing.Start({"d", "D"}, "tv", "").nonce;
  const std::string firstCode = pairing.CreateLink("acc", "d").code;
  // Runs past the larger of the two bounds, so both stores overflow. Each step is 1 ms later, so
  // the first entries are the oldest.
  for (std::size_t i = 0; i < std::max(kMaxWaitingSignIns, kMaxLinkCodes); ++i) {
    now += 1ms;
    pairing.Start({"d", "D"}, "tv", "");
    pairing.CreateLink("acc", "d");
  }
  EXPECT_FALSE(pairing.SignIn(firstNonce)) << "the oldest makes room";
  EXPECT_FALSE(pairing.Link(firstCode));
}

}  // namespace
}  // namespace ostrel::standins
