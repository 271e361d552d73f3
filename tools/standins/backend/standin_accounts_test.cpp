/*
 * Drives the account store directly, without a server. One test fills each cap (devices per
 * account, sessions, accounts) one past full and checks that the oldest entry goes. The other
 * checks that a console-approved sign-in joins the account last made by e-mail, and that a new
 * account without an address is made once that one is deleted.
 */
#include "tools/standins/backend/standin_accounts.h"

#include <gtest/gtest.h>

namespace ostrel::standins {
namespace {

// at() throws when the payload has no token, which fails the test.
std::string TokenOf(const Json& payload) { return payload.at("token").get<std::string>(); }

TEST(StandinAccountsTest, DevicesSessionsAndAccountsAreBounded) {
  StandinAccounts accounts("vless://x");
  const std::string first = TokenOf(accounts.SignInByEmail("a@b.c", {"first", "First"}));
  // kMaxDevicesPerAccount more devices on the same address make one more than the cap, so "first"
  // is the one pushed out.
  for (std::size_t i = 0; i < kMaxDevicesPerAccount; ++i) {
    accounts.SignInByEmail("a@b.c", {"device" + std::to_string(i), "D"});
  }
  EXPECT_FALSE(accounts.SessionOf(first)) << "the oldest device goes with its sessions";
  const std::string last = TokenOf(accounts.SignInByEmail("a@b.c", {"last", "Last"}));
  EXPECT_EQ(accounts.DeviceList(last)->at("devices").size(), kMaxDevicesPerAccount);

  // Signing in the same device kMaxSessions more times makes "last"'s own session the oldest, so
  // it is dropped.
  for (std::size_t i = 0; i < kMaxSessions; ++i) accounts.SignInByEmail("a@b.c", {"last", "Last"});
  EXPECT_FALSE(accounts.SessionOf(last)) << "the oldest session makes room";

  const std::string oldest = TokenOf(accounts.SignInByEmail("old@b.c", {"o", "O"}));
  for (std::size_t i = 0; i < kMaxAccounts; ++i) accounts.SignInByEmail("u" + std::to_string(i) + "@b.c", {"u", "U"});
  EXPECT_FALSE(accounts.SessionOf(oldest)) << "the oldest account makes room";
}

TEST(StandinAccountsTest, AConsoleApprovalSignsInToTheLastAccount) {
  StandinAccounts accounts("vless://x");
  const Json email = accounts.SignInByEmail("a@b.c", {"pc", "PC"});
  const Json phone = accounts.SignInToRunAccount({"pc2", "PC 2"}, "phone_qr");
  // The approved sign-in joins the e-mail account, so both payloads name the same id and address.
  EXPECT_EQ(phone["account_id"], email["account_id"]);
  EXPECT_EQ(phone["email"], "a@b.c");
  EXPECT_EQ(accounts.SessionOf(TokenOf(phone))->method, "phone_qr");
  ASSERT_TRUE(accounts.DeleteAccount(TokenOf(email)));
  // Deleting the account through the e-mail token also ends the phone session it shared.
  EXPECT_FALSE(accounts.SessionOf(TokenOf(phone)));
  const Json fresh = accounts.SignInToRunAccount({"pc", "PC"}, "telegram");
  EXPECT_NE(fresh["account_id"], email["account_id"]);
  EXPECT_FALSE(fresh.contains("email"));
}

}  // namespace
}  // namespace ostrel::standins
