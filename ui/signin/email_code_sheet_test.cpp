#include "ui/signin/email_code_sheet.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>

#include "ui/foundation/testing/find_by_key.h"
#include "ui/signin/testing/pet_auth_fixture.h"

namespace ostrel::ui {
namespace {

using testing::awaitTask;
using testing::findByKey;
using testing::LoopbackReply;
using testing::runLoopUntil;

constexpr char kSendPath[] = "/api/auth/email/start";
constexpr char kVerifyPath[] = "/api/auth/email/verify";

// The sheet as the sign-in screen opens it, on the loopback backend.
class EmailCodeSheetTest : public testing::PetAuthFixture {
 protected:
  EmailCodeSheet* openSheet() {
    if (screen == nullptr) open();
    navigator.snackHost()->hideSnack();
    findByKey<QPushButton>(screen, "auth-email")->click();
    return qobject_cast<EmailCodeSheet*>(navigator.currentRoute()->content());
  }
  QStringList sentAddresses() {
    QStringList sent;
    for (const auto& request : requests()) {
      if (request.path() == kSendPath) {
        sent << QString::fromStdString(parseJson(request.body.toStdString())["email"].get<std::string>());
      }
    }
    return sent;
  }
  bool sheetOpen() const { return qobject_cast<EmailCodeSheet*>(navigator.currentRoute()->content()) != nullptr; }
  void bothBases(const QByteArray& path, const LoopbackReply& reply) {
    primary.on("POST", path, reply);
    fallback.on("POST", path, reply);
  }
};

TEST_F(EmailCodeSheetTest, SendFollowsTheAnswer) {
  const struct {
    const char* name;
    const char* typed;
    std::optional<LoopbackReply> reply;  // none: nothing may be sent
    bool noAnswer;
    const char* said;
    bool codeEntry;
  } cases[] = {
      {"no dot", "a@b", std::nullopt, false, "Enter your email — we'll send a confirmation code.", false},
      {"200, trimmed", " a@b.c ", LoopbackReply::json(200, "{}"), false, "Code sent — check your email.", true},
      {"400", "a@b.c", LoopbackReply::json(400, "{}"), false, "Enter your email — we'll send a confirmation code.",
       false},
      {"500", "a@b.c", LoopbackReply::json(500, "{}"), false, "Couldn't send the code. Try again.", true},
      {"429", "a@b.c", LoopbackReply::json(429, "{}"), false, "Couldn't send the code. Try again.", true},
      // No backend answered: code entry, and no claim that a mail is on its way.
      {"no answer", "a@b.c", LoopbackReply::closing(), true, "Couldn't send the code. Try again.", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EmailCodeSheet* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->objectName(), "email-sheet");
    if (c.reply) {
      if (c.noAnswer) {
        for (int i = 0; i < 8; ++i) bothBases(kSendPath, *c.reply);
      } else {
        primary.on("POST", kSendPath, *c.reply);
      }
    }
    const int sentBefore = sentAddresses().size();
    findByKey<QLineEdit>(sheet, "auth-email-field")->setText(QString::fromUtf8(c.typed));
    findByKey<QPushButton>(sheet, "auth-email-send")->click();
    ASSERT_TRUE(runWaitsUntil([&] { return !sheet->busy(); }));
    ASSERT_TRUE(runLoopUntil([&] { return !snackText().isEmpty(); }));
    EXPECT_EQ(snackText(), QString::fromUtf8(c.said));
    EXPECT_EQ(sheet->codeSent(), c.codeEntry);
    EXPECT_EQ(findByKey<QLineEdit>(sheet, "auth-code-field")->isVisible(), c.codeEntry);
    EXPECT_EQ(findByKey<QLineEdit>(sheet, "auth-email-field")->isEnabled(), !c.codeEntry);
    EXPECT_EQ(findByKey<QPushButton>(sheet, "auth-email-verify")->isVisible(), c.codeEntry);
    if (c.codeEntry) {
      EXPECT_TRUE(findByKey<QLineEdit>(sheet, "auth-code-field")->hasFocus());
    }
    if (c.reply) {
      EXPECT_GT(sentAddresses().size(), sentBefore);
      EXPECT_EQ(sentAddresses().last(), "a@b.c");
    } else {
      EXPECT_EQ(sentAddresses().size(), sentBefore);
    }
    navigator.maybePop();
    EXPECT_FALSE(sheetOpen());
  }
}

TEST_F(EmailCodeSheetTest, VerifySignsInWithTheTrimmedAddress) {
  primary.always("POST", kSendPath, LoopbackReply::json(200, "{}"));
  EmailCodeSheet* sheet = openSheet();
  findByKey<QLineEdit>(sheet, "auth-email-field")->setText("  me@example.com ");
  findByKey<QPushButton>(sheet, "auth-email-send")->click();
  ASSERT_TRUE(runLoopUntil([&] { return sheet->codeSent() && !sheet->busy(); }));

  // A blank code sends nothing.
  findByKey<QLineEdit>(sheet, "auth-code-field")->setText("   ");
  findByKey<QPushButton>(sheet, "auth-email-verify")->click();
  EXPECT_FALSE(sheet->busy());

  // A refused code.
  primary.on("POST", kVerifyPath, LoopbackReply::json(400, R"({"error":"invalid_code"})"));
  navigator.snackHost()->hideSnack();
  findByKey<QLineEdit>(sheet, "auth-code-field")->setText("111111");
  findByKey<QPushButton>(sheet, "auth-email-verify")->click();
  ASSERT_TRUE(runLoopUntil([&] { return !sheet->busy() && !snackText().isEmpty(); }));
  EXPECT_EQ(snackText(), "Invalid or expired code.");
  EXPECT_TRUE(sheetOpen());
  EXPECT_EQ(primary.hits("POST", kVerifyPath), 1);

  // The resend under the confirm button asks again for the same address.
  findByKey<QPushButton>(sheet, "auth-email-resend")->click();
  ASSERT_TRUE(runLoopUntil([&] { return primary.hits("POST", kSendPath) == 2 && !sheet->busy(); }));

  // A payload: the address is stored, the sheet closes, the sign-in completes.
  primary.on("POST", kVerifyPath, LoopbackReply::json(200, R"({"token":"t","config":"c","account_id":"a"})"));
  findByKey<QLineEdit>(sheet, "auth-code-field")->setText(" 123456 ");
  findByKey<QPushButton>(sheet, "auth-email-verify")->click();
  ASSERT_TRUE(runLoopUntil([&] { return stack() == QStringList{"home"}; }));
  const Json body = parseJson(primary.requests().last().body.toStdString());
  EXPECT_EQ(body["email"], "me@example.com");
  EXPECT_EQ(body["code"], "123456");
  EXPECT_EQ(Account::authMethod(), "email");
  EXPECT_EQ(Account::email(), "me@example.com");
  EXPECT_EQ(storedPrefs().at("userEmail"), platform::prefs::Value(QString("me@example.com")));
}

TEST_F(EmailCodeSheetTest, AVerifyHoldsTheProvisioningGuardAndAClosedSheetShowsNothing) {
  primary.always("POST", kSendPath, LoopbackReply::json(200, "{}"));
  EmailCodeSheet* sheet = openSheet();
  QPointer<EmailCodeSheet> watched(sheet);
  findByKey<QLineEdit>(sheet, "auth-email-field")->setText("me@example.com");
  findByKey<QPushButton>(sheet, "auth-email-send")->click();
  ASSERT_TRUE(runLoopUntil([&] { return sheet->codeSent() && !sheet->busy(); }));

  auto gate = std::make_shared<testing::LoopbackGate>();
  LoopbackReply held = LoopbackReply::json(400, R"({"error":"invalid_code"})");
  held.headGate = gate;
  primary.on("POST", kVerifyPath, held);
  // A capability that a provisioning recovery would poll.
  storage.values[kProvisioningCapabilityKey] =
      QString(R"({"version":1,"id":"p9","secret":"s9","device_id":"d9","expires_at":%1})").arg(nowSeconds() + 60);
  findByKey<QLineEdit>(sheet, "auth-code-field")->setText("123456");
  findByKey<QPushButton>(sheet, "auth-email-verify")->click();
  ASSERT_TRUE(runLoopUntil([&] { return primary.hits("POST", kVerifyPath) == 1; }));
  EXPECT_TRUE(screen->state().provisioningGuard);
  AppLifecycle::setForTests(Qt::ApplicationInactive);
  AppLifecycle::setForTests(Qt::ApplicationActive);

  // Closed while the request runs: its answer changes nothing on screen.
  navigator.snackHost()->hideSnack();
  navigator.maybePop();
  gate->open();
  ASSERT_TRUE(runLoopUntil([&] { return !screen->state().provisioningGuard; }));
  EXPECT_EQ(primary.hits("POST", "/api/auth/provision/poll"), 0);
  EXPECT_TRUE(snackText().isEmpty());
  EXPECT_EQ(stack(), QStringList{"petAuth"});
}

}  // namespace
}  // namespace ostrel::ui
