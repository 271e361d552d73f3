// The sign-in screen as the cartoon onboarding's panel, and its cartoon
// e-mail sheet, at the measures of a narrow and a wide screen in both
// brightnesses.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "ui/foundation/platform_look.h"
#include "ui/foundation/testing/find_by_key.h"
#include "ui/settings/app_config.h"
#include "ui/signin/testing/pet_auth_fixture.h"
#include "ui/signin/toon_email_sheet.h"
#include "ui/theme/toon_buttons.h"

namespace ostrel::ui {
namespace {

using testing::findByKey;
using testing::hasKey;
using testing::LoopbackReply;
using testing::runLoopUntil;

// The sheet posts here to send a code. Replies queued with on() are used in order, so the first
// send in the Enter test meets the 500 and the resend meets the 200.
constexpr char kSendPath[] = "/api/auth/email/start";
constexpr char kVerifyPath[] = "/api/auth/email/verify";

// Builds on PetAuthFixture, which supplies the navigator, the loopback bases primary and fallback,
// frames, the opened list, launchAnswer and the snackbar reader used below.
class ToonSignInPanelTest : public testing::PetAuthFixture {
 protected:
  // Brightness is announced through the process-wide PlatformLook, so a test left in dark would
  // carry into the next one; resetting to light before the base teardown keeps every test starting
  // in light.
  void TearDown() override {
    setDark(false);
    PetAuthFixture::TearDown();
  }
  static void setDark(bool dark) {
    PlatformLook::brightness().announce(dark ? PlatformBrightness::dark : PlatformBrightness::light);
  }
  // Builds the screen with metrics for a width × 800 window and pushes it as a route. The default
  // of 440 is the narrow case and 1000 the wide one; busy starts the screen in its busy state.
  PetAuthScreen* openPanel(double width = 440, bool busy = false,
                           const AppLocalizations& texts = testing::englishTexts()) {
    PetAuthScreenDeps deps;
    deps.frames = &frames;
    screen = new PetAuthScreen(texts, ToonMetrics(QSizeF(width, 800)), busy, deps);
    navigator.push(screen);
    return screen;
  }
  // Taps the panel's e-mail button and returns the route now on top, cast to the cartoon sheet.
  // The result is null if the tap pushed anything else, so callers can assert on it.
  ToonEmailSheet* openSheet() {
    findByKey<QAbstractButton>(screen, "auth-email")->click();
    return qobject_cast<ToonEmailSheet*>(navigator.currentRoute()->content());
  }
  // Reads the seven characters after "color: " in the label's style sheet, which is a #rrggbb
  // value; for example, "color: #b33e27;" gives "#b33e27". It returns an empty string when the
  // sheet sets no colour.
  QString noticeColour(QLabel* label) const {
    const QString sheet = label->styleSheet();
    const int at = sheet.indexOf("color: ");
    return at < 0 ? QString() : sheet.mid(at + 7, 7);
  }
};

TEST_F(ToonSignInPanelTest, ThePanelHoldsItsButtonsAndTheLegalLine) {
  // Each of the four brightness and width passes opens a fresh panel and removes it at the end of
  // the pass, so every key found belongs to that pass's screen.
  for (bool dark : {false, true}) {
    for (double width : {440.0, 1000.0}) {
      SCOPED_TRACE((dark ? "dark at " : "light at ") + std::to_string(int(width)));
      setDark(dark);
      openPanel(width);
      const ToonMetrics m(QSizeF(width, 800));
      EXPECT_TRUE(screen->panelMode());
      EXPECT_TRUE(hasKey(screen, "toon-signin-panel"));
      EXPECT_FALSE(hasKey(screen, "pet-auth-column"));
      EXPECT_FALSE(hasKey(screen, "auth-phone-qr"));
      auto* email = findByKey<ToonMintButton>(screen, "auth-email");
      auto* telegram = findByKey<ToonOutlineButton>(screen, "auth-telegram");
      ASSERT_NE(email, nullptr);
      ASSERT_NE(telegram, nullptr);
      EXPECT_EQ(email->text(), "Sign in with Email");
      EXPECT_EQ(telegram->text(), "Continue with Telegram");
      // The minimum is computed from metrics built for the same width, so the check follows
      // however m scales 52 at each width.
      EXPECT_GE(telegram->minimumSizeHint().height(), qFloor(52 * m.kk(1.1)));
      EXPECT_FALSE(hasKey(screen, "auth-other-device"));
      auto* legal = findByKey<QLabel>(screen, "auth-legal");
      EXPECT_EQ(legal->accessibleName(), QString::fromUtf8("Terms  ·  Privacy Policy"));
      EXPECT_TRUE(legal->styleSheet().contains(dark ? "#aab1ca" : "#555c70"));
      EXPECT_TRUE(legal->text().contains(dark ? "#d5daec" : "#2f3542"));
      EXPECT_FALSE(hasKey(screen, "auth-notice"));
      navigator.removeRoute(navigator.currentRoute());
    }
  }
  // If this fails, the wide pass above no longer covers a width past that limit, and the height
  // check at 1000 proves nothing more than the narrow one.
  EXPECT_GT(ToonMetrics(QSizeF(1000, 800)).k(), 1.1);  // the wide case is the capped one
}

TEST_F(ToonSignInPanelTest, LegalLinksOpenThePagesOfTheCataloguesLanguage) {
  for (const char* language : {"en", "ru"}) {
    SCOPED_TRACE(language);
    // opened is cleared for each language; the two activations fill it in order, terms then
    // privacy, which is what indexes 0 and 1 rely on.
    opened.clear();
    openPanel(440, false, lookupAppLocalizations(LocaleCode::fromName(QString::fromLatin1(language))));
    auto* legal = findByKey<QLabel>(screen, "auth-legal");
    emit legal->linkActivated("terms");
    emit legal->linkActivated("privacy");
    ASSERT_TRUE(runLoopUntil([&] { return opened.size() == 2; }));
    EXPECT_EQ(opened[0], AppConfig::termsUrlFor(language));
    EXPECT_EQ(opened[1], AppConfig::privacyUrlFor(language));
    navigator.removeRoute(navigator.currentRoute());
  }
  // After the loop, opened holds the last pass's pages, those for "ru", so this shows that the
  // catalogue's language, not a default, picks the page.
  EXPECT_TRUE(opened[0].contains("/ru/terms/"));
}

TEST_F(ToonSignInPanelTest, WhileBusyNoControlActs) {
  // The start request is stalled, so a call that slips through would stay pending rather than
  // finish, and the hit count would still catch it.
  primary.always("POST", "/api/auth/start", LoopbackReply::stalled());
  openPanel(440, /*busy=*/true);
  findByKey<QAbstractButton>(screen, "auth-email")->click();
  findByKey<QAbstractButton>(screen, "auth-telegram")->click();
  emit findByKey<QLabel>(screen, "auth-legal")->linkActivated("terms");
  // The short wait gives any queued reaction to the clicks a chance to push a route, post a
  // request or open a page before the checks.
  QTest::qWait(20);
  EXPECT_EQ(stack(), QStringList{"petAuth"});
  EXPECT_EQ(primary.hits("POST", "/api/auth/start"), 0);
  EXPECT_TRUE(opened.isEmpty());
  // Once the host clears it, they act.
  screen->setBusy(false);
  findByKey<QAbstractButton>(screen, "auth-email")->click();
  EXPECT_NE(qobject_cast<ToonEmailSheet*>(navigator.currentRoute()->content()), nullptr);
}

TEST_F(ToonSignInPanelTest, ATelegramFailureIsTheNoticeInTheErrorColour) {
  primary.always("POST", "/api/auth/start",
                 LoopbackReply::json(200, R"({"deeplink":"https://t.me/b?start=n","nonce":"n"})"));
  // With launchAnswer false, opening the returned deeplink fails. The panel reports that in its
  // own notice label rather than a snackbar, in a colour that depends on the brightness.
  launchAnswer = false;
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    setDark(dark);
    openPanel();
    findByKey<QAbstractButton>(screen, "auth-telegram")->click();
    ASSERT_TRUE(runLoopUntil([&] { return hasKey(screen, "auth-notice"); }));
    auto* notice = findByKey<QLabel>(screen, "auth-notice");
    EXPECT_EQ(notice->text(), "Sign-in error: failed to open Telegram");
    EXPECT_EQ(noticeColour(notice), dark ? "#f07a60" : "#b33e27");
    EXPECT_TRUE(snackText().isEmpty());
    // The next action clears it first.
    findByKey<QAbstractButton>(screen, "auth-email")->click();
    // The e-mail tap both clears the notice and pushes the sheet, so the loop below pops every
    // route before the next brightness.
    EXPECT_FALSE(hasKey(screen, "auth-notice"));
    while (navigator.depth() > 0) navigator.removeRoute(navigator.currentRoute());
  }
}

TEST_F(ToonSignInPanelTest, TheCartoonSheetSendsAndVerifiesOnEnter) {
  // The sheet's colour follows the palette's brightness, while its top radius is the same 30 in
  // both.
  EXPECT_EQ(ToonEmailSheet::sheetOptions(ToonPalette(false)).color, QColor::fromRgba(0xFFFFFAF3));
  EXPECT_EQ(ToonEmailSheet::sheetOptions(ToonPalette(true)).color, QColor::fromRgba(0xFF161B30));
  EXPECT_EQ(ToonEmailSheet::sheetOptions(ToonPalette(false)).topRadius, 30);
  primary.on("POST", kSendPath, LoopbackReply::json(500, "{}"));
  primary.on("POST", kSendPath, LoopbackReply::json(200, "{}"));
  primary.on("POST", kVerifyPath, LoopbackReply::json(400, R"({"error":"invalid_code"})"));
  openPanel();
  ToonEmailSheet* sheet = openSheet();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->objectName(), "auth-email-sheet");
  auto* field = findByKey<QLineEdit>(sheet, "auth-email-field");
  field->setText("me@example.com");
  QTest::keyClick(field, Qt::Key_Return);
  ASSERT_TRUE(runLoopUntil([&] { return sheet->notice().has_value(); }));
  EXPECT_EQ(*sheet->notice(), "Couldn't send the code. Try again.");
  EXPECT_TRUE(sheet->noticeIsError());
  EXPECT_EQ(noticeColour(findByKey<QLabel>(sheet, "auth-email-notice")), "#b33e27");
  // codeSent is already true after a failed send, so the resend button and the code field can be
  // reached.
  EXPECT_TRUE(sheet->codeSent());
  EXPECT_TRUE(snackText().isEmpty());

  findByKey<QAbstractButton>(sheet, "auth-email-resend")->click();
  ASSERT_TRUE(runLoopUntil([&] { return *sheet->notice() == "Code sent — check your email."; }));
  EXPECT_FALSE(sheet->noticeIsError());
  // A success notice takes the non-error colour, and the next lines show that the code field keeps
  // the focus through the resend.
  EXPECT_EQ(noticeColour(findByKey<QLabel>(sheet, "auth-email-notice")), "#2f3542");
  auto* code = findByKey<QLineEdit>(sheet, "auth-code-field");
  EXPECT_EQ(code->window()->focusWidget(), code);  // the field in use keeps the focus
  code->setText("123456");
  QTest::keyClick(code, Qt::Key_Return);
  ASSERT_TRUE(runLoopUntil([&] { return *sheet->notice() == "Invalid or expired code."; }));
  // Enter in the code field verifies once; the invalid_code answer becomes the notice, and exactly
  // one verify request reaches the base.
  EXPECT_EQ(primary.hits("POST", kVerifyPath), 1);
}

TEST_F(ToonSignInPanelTest, TheCartoonSheetKeepsTheNoAnswerRuleAndActsOnceWhileBusy) {
  // Eight closing replies on each base cover every try of the retrying send, so no try finds an
  // empty queue.
  for (int i = 0; i < 8; ++i) {
    primary.on("POST", kSendPath, LoopbackReply::closing());
    fallback.on("POST", kSendPath, LoopbackReply::closing());
  }
  openPanel();
  ToonEmailSheet* sheet = openSheet();
  auto* field = findByKey<QLineEdit>(sheet, "auth-email-field");
  field->setText("me@example.com");
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_TRUE(sheet->busy());
  // Both the second Enter and the send click come while the sheet is busy and must start no
  // further send.
  QTest::keyClick(field, Qt::Key_Return);
  findByKey<QAbstractButton>(sheet, "auth-email-send")->click();
  ASSERT_TRUE(runWaitsUntil([&] { return !sheet->busy(); }));
  // A send that got no answer still leaves codeSent true with the error notice, the same rule the
  // plain sheet keeps.
  EXPECT_TRUE(sheet->codeSent());
  EXPECT_EQ(*sheet->notice(), "Couldn't send the code. Try again.");
  EXPECT_TRUE(sheet->noticeIsError());
  // One send, however often it was asked for while busy (each base saw it at most once per try).
  EXPECT_LE(primary.hits("POST", kSendPath), 3);
}

}  // namespace
}  // namespace ostrel::ui
