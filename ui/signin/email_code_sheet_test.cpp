/*
 * Drives the e-mail code sheet through the sign-in screen's button against a loopback backend that
 * has a primary and a fallback base. The tests check the message line, which controls are visible
 * or enabled, the focus, which requests go out, and what each outcome leaves on screen. The
 * fixture opens the sheet, reads the addresses sent from the send requests' JSON bodies, and can
 * install one reply on both bases. Each test waits on the sheet's busy and codeSent flags, or on
 * hit counts, rather than on fixed delays.
 */
#include "ui/signin/email_code_sheet.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "ui/foundation/testing/find_by_key.h"
#include "ui/signin/testing/pet_auth_fixture.h"

namespace ostrel::ui {
namespace {

using testing::awaitTask;
using testing::findByKey;
using testing::LoopbackReply;
using testing::runLoopUntil;

// Replies are keyed by these paths, and sentAddresses compares request paths against the send
// path.
constexpr char kSendPath[] = "/api/auth/email/start";
constexpr char kVerifyPath[] = "/api/auth/email/verify";

// The sheet as the sign-in screen opens it, on the loopback backend.
class EmailCodeSheetTest : public testing::PetAuthFixture {
 protected:
  EmailCodeSheet* openSheet() {
    // The screen is opened only once, so each table case reuses it. Hiding the snack lets the
    // snackText checks start empty.
    if (screen == nullptr) open();
    navigator.snackHost()->hideSnack();
    findByKey<QPushButton>(screen, "auth-email")->click();
    // Yields null if anything other than the sheet is the current route; callers assert on that.
    return qobject_cast<EmailCodeSheet*>(navigator.currentRoute()->content());
  }
  // Collects every send so far. Callers compare counts from before and after an action.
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
  // The same reply on both bases, so a request that moves to the fallback meets it too.
  void bothBases(const QByteArray& path, const LoopbackReply& reply) {
    primary.on("POST", path, reply);
    fallback.on("POST", path, reply);
  }
};

TEST_F(EmailCodeSheetTest, SendFollowsTheAnswer) {
  // Each case gives the typed text, a reply or none, and whether the reply closes the connection.
  // It also gives the expected notice and whether code entry opens. With no reply, no request may
  // go out at all.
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
    // Each case opens a new sheet, because the previous case closed its sheet at the end.
    EmailCodeSheet* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->objectName(), "email-sheet");
    if (c.reply) {
      if (c.noAnswer) {
        // The closing reply is installed eight times on each base, so repeated attempts on either
        // base meet a closed connection too.
        for (int i = 0; i < 8; ++i) bothBases(kSendPath, *c.reply);
      } else {
        primary.on("POST", kSendPath, *c.reply);
      }
    }
    // Counted first, so only this case's request is compared.
    const int sentBefore = sentAddresses().size();
    findByKey<QLineEdit>(sheet, "auth-email-field")->setText(QString::fromUtf8(c.typed));
    findByKey<QPushButton>(sheet, "auth-email-send")->click();
    ASSERT_TRUE(runWaitsUntil([&] { return !sheet->busy(); }));
    EXPECT_EQ(sheet->noticeText(), QString::fromUtf8(c.said));
    // Messages stay inside the sheet; nothing appears in the snack bar.
    EXPECT_TRUE(snackText().isEmpty()) << "nothing laid over the sheet";
    EXPECT_EQ(sheet->codeSent(), c.codeEntry);
    EXPECT_EQ(findByKey<QLineEdit>(sheet, "auth-code-field")->isVisible(), c.codeEntry);
    EXPECT_EQ(findByKey<QLineEdit>(sheet, "auth-email-field")->isEnabled(), !c.codeEntry);
    EXPECT_EQ(findByKey<QPushButton>(sheet, "auth-email-verify")->isVisible(), c.codeEntry);
    if (c.codeEntry) {
      // redraw moves the focus into the code field on the step into code entry.
      EXPECT_TRUE(findByKey<QLineEdit>(sheet, "auth-code-field")->hasFocus());
    }
    if (c.reply) {
      EXPECT_GT(sentAddresses().size(), sentBefore);
      EXPECT_EQ(sentAddresses().last(), "a@b.c");
    } else {
      EXPECT_EQ(sentAddresses().size(), sentBefore);
    }
    // Closes the sheet as a barrier tap would, before the next case reopens it.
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
  findByKey<QLineEdit>(sheet, "auth-code-field")->setText("111111");
  findByKey<QPushButton>(sheet, "auth-email-verify")->click();
  // Waits for the request to end and the message to appear.
  ASSERT_TRUE(runLoopUntil([&] { return !sheet->busy() && !sheet->noticeText().isEmpty(); }));
  EXPECT_EQ(sheet->noticeText(), "Invalid or expired code.");
  EXPECT_TRUE(sheetOpen());
  // Exactly one verify request went out for the refused code.
  EXPECT_EQ(primary.hits("POST", kVerifyPath), 1);

  // The resend under the confirm button asks again for the same address.
  findByKey<QPushButton>(sheet, "auth-email-resend")->click();
  ASSERT_TRUE(runLoopUntil([&] { return primary.hits("POST", kSendPath) == 2 && !sheet->busy(); }));

  // A payload: the address is stored, the sheet closes, the sign-in completes.
  primary.on("POST", kVerifyPath, LoopbackReply::json(200, R"({"token":"t","config":"c","account_id":"a"})"));
  findByKey<QLineEdit>(sheet, "auth-code-field")->setText(" 123456 ");
  findByKey<QPushButton>(sheet, "auth-email-verify")->click();
  ASSERT_TRUE(runLoopUntil([&] { return stack() == QStringList{"home"}; }));
  // The last primary request is the verify request. Its body carries the trimmed address and code.
  const Json body = parseJson(primary.requests().last().body.toStdString());
  EXPECT_EQ(body["email"], "me@example.com");
  EXPECT_EQ(body["code"], "123456");
  EXPECT_EQ(Account::authMethod(), "email");
  EXPECT_EQ(Account::email(), "me@example.com");
  EXPECT_EQ(storedPrefs().at("userEmail"), platform::prefs::Value(QString("me@example.com")));
  // The refused code's notice lived in the sheet, so nothing is left in the snack bar after it
  // closed.
  EXPECT_TRUE(snackText().isEmpty()) << "the refused code's notice went with the sheet";
}

TEST_F(EmailCodeSheetTest, OpensInTheAddressAndEnterActsAsTheButtonUnderTheField) {
  primary.always("POST", kSendPath, LoopbackReply::json(200, "{}"));
  primary.always("POST", kVerifyPath, LoopbackReply::json(400, R"({"error":"invalid_code"})"));
  EmailCodeSheet* sheet = openSheet();
  // The window is activated so widgets in it can take the keyboard focus.
  navigator.activateWindow();
  auto* address = findByKey<QLineEdit>(sheet, "auth-email-field");
  // The focus arrives after the sheet's zero-delay timer, so the loop runs until it does.
  ASSERT_TRUE(runLoopUntil([&] { return address->hasFocus(); })) << "what the user types first lands in the address";

  // An address that fails the check: Enter says so and sends nothing, as the button does.
  QTest::keyClicks(address, "me@example");
  QTest::keyClick(address, Qt::Key_Return);
  EXPECT_EQ(sheet->noticeText(), "Enter your email — we'll send a confirmation code.");
  EXPECT_EQ(primary.hits("POST", kSendPath), 0);
  QTest::keyClicks(address, ".com");
  QTest::keyClick(address, Qt::Key_Return);
  ASSERT_TRUE(runLoopUntil([&] { return sheet->codeSent() && !sheet->busy(); }));
  EXPECT_EQ(primary.hits("POST", kSendPath), 1);

  // At code entry: the code field holds the focus; an empty code does nothing; Enter verifies once.
  auto* code = findByKey<QLineEdit>(sheet, "auth-code-field");
  // The step into code entry already moved the focus here.
  ASSERT_TRUE(code->hasFocus());
  // An empty code makes Enter do nothing.
  QTest::keyClick(code, Qt::Key_Return);
  EXPECT_EQ(primary.hits("POST", kVerifyPath), 0);
  QTest::keyClicks(code, "111111");
  QTest::keyClick(code, Qt::Key_Return);
  // The second Enter lands while the first verify runs, and the busy guard drops it.
  QTest::keyClick(code, Qt::Key_Return);  // busy: no second request
  ASSERT_TRUE(runLoopUntil([&] { return !sheet->busy() && !sheet->noticeText().isEmpty(); }));
  EXPECT_EQ(primary.hits("POST", kVerifyPath), 1);
  EXPECT_EQ(sheet->noticeText(), "Invalid or expired code.");

  // The notice stands under the code field, clear of the buttons the user needs next.
  auto* notice = findByKey<QLabel>(sheet, "auth-email-notice");
  // The layout checks hold because redraw placed the notice right after the code field.
  const QRect noticeBox = notice->geometry();
  EXPECT_GE(noticeBox.top(), code->geometry().bottom());
  for (const char* key : {"auth-email-verify", "auth-email-resend"}) {
    EXPECT_FALSE(noticeBox.intersects(findByKey<QPushButton>(sheet, key)->geometry())) << key;
  }
  EXPECT_TRUE(snackText().isEmpty());
}

TEST_F(EmailCodeSheetTest, AVerifyHoldsTheProvisioningGuardAndAClosedSheetShowsNothing) {
  primary.always("POST", kSendPath, LoopbackReply::json(200, "{}"));
  EmailCodeSheet* sheet = openSheet();
  QPointer<EmailCodeSheet> watched(sheet);
  findByKey<QLineEdit>(sheet, "auth-email-field")->setText("me@example.com");
  findByKey<QPushButton>(sheet, "auth-email-send")->click();
  ASSERT_TRUE(runLoopUntil([&] { return sheet->codeSent() && !sheet->busy(); }));

  // The gate holds back the verify reply until it is opened, which keeps the request running.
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
  // The sign-in screen's guard is held while verify runs.
  EXPECT_TRUE(screen->state().provisioningGuard);
  // An inactive-then-active round. The zero poll count below shows that no provisioning poll
  // followed while the guard was held.
  AppLifecycle::setForTests(Qt::ApplicationInactive);
  AppLifecycle::setForTests(Qt::ApplicationActive);

  // Closed while the request runs: its answer changes nothing on screen.
  navigator.maybePop();
  gate->open();
  // The guard is released even though the sheet that held it is gone.
  ASSERT_TRUE(runLoopUntil([&] { return !screen->state().provisioningGuard; }));
  EXPECT_EQ(primary.hits("POST", "/api/auth/provision/poll"), 0);
  EXPECT_TRUE(snackText().isEmpty());
  // Only the sign-in screen remains, and the answer put nothing on it.
  EXPECT_EQ(stack(), QStringList{"petAuth"});
}

}  // namespace
}  // namespace ostrel::ui
