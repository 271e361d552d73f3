/*
 * Table-driven checks of the address shape rule and of the status-to-answer mapping, with each
 * failure labelled by its input.
 */
#include "ui/account/email_code_rules.h"

#include <gtest/gtest.h>

namespace ostrel::ui {
namespace {

// Only the shape is checked: " @. " trims to "@." and is still sendable, while blank input trims
// to empty and is refused.
TEST(EmailCodeRulesTest, AddressesAreTrimmedAndNeedAnAtAndADot) {
  const struct {
    const char* typed;
    const char* sent;
  } cases[] = {
      {"a@b.c", "a@b.c"},      {" a@b.c ", "a@b.c"},   {"\ta@b.c\n", "a@b.c"}, {"a.b@c", "a.b@c"},
      {"a@b", ""},             {"ab.c", ""},           {"", ""},               {"   ", ""},
      {" @. ", "@."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sendableEmailAddress(QString::fromUtf8(c.typed)), QString::fromUtf8(c.sent)) << c.typed;
  }
}

// The 201 and 429 cases show that only 200 counts as sent and only 400 keeps the user at address
// entry; every other status, -1 included, falls through to the failure answer.
TEST(EmailCodeRulesTest, EachStatusDecidesTheStepAndTheMessage) {
  const struct {
    int status;
    bool codeSent;
    EmailSendMessage message;
    bool isError;
  } cases[] = {
      {200, true, EmailSendMessage::codeSent, false},
      {400, false, EmailSendMessage::hint, true},
      {429, true, EmailSendMessage::sendFailed, true},
      {500, true, EmailSendMessage::sendFailed, true},
      {201, true, EmailSendMessage::sendFailed, true},
      // No backend answered: code entry, but never "code sent".
      {-1, true, EmailSendMessage::sendFailed, true},
  };
  for (const auto& c : cases) {
    const EmailSendAnswer answer = emailSendAnswer(c.status);
    EXPECT_EQ(answer.codeSent, c.codeSent) << c.status;
    EXPECT_EQ(answer.message, c.message) << c.status;
    EXPECT_EQ(answer.isError, c.isError) << c.status;
  }
}

}  // namespace
}  // namespace ostrel::ui
