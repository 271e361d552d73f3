/*
 * Tests the e-mail opt-in page through its static maybeShow, on a navigator over a loopback
 * sign-in backend. Each test checks four things: the prefs requests the backend recorded, the
 * account flags stored, the "email_optin" events the recording sink got, and the navigator's
 * stack. The fixture opens the page with show() and keeps the task maybeShow returns in `shown`,
 * so closed() can tell when the page has gone. Requests and events are counted by filtering
 * everything that was recorded.
 */
#include "ui/signin/email_optin_screen.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>

#include "ui/account/testing/sign_in_loopback_fixture.h"
#include "ui/foundation/testing/build_assets.h"
#include "ui/foundation/testing/find_by_key.h"
#include "ui/foundation/testing/test_navigator.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/localization_scope.h"
#include "ui/signin/signin_looks.h"
#include "ui/telemetry/testing/recording_analytics_sink.h"
#include "ui/theme/pet_theme.h"

namespace ostrel::ui {
namespace {

using testing::awaitTask;
using testing::LoopbackReply;
using testing::runLoopUntil;

// The English texts, the same table the LocalizationScope in SetUp puts over the navigator, so
// every text expected below is English.
const AppLocalizations& english() { return lookupAppLocalizations(LocaleCode::fromName(u"en")); }

// The opt-in on the loopback backend, signed in, in English at 420 × 720 over
// a "signin" page, with a recording analytics sink.
class EmailOptinScreenTest : public testing::SignInLoopbackTest {
 protected:
  // The sink is attached and the user signed in before any page opens, so every opt-in event lands
  // in sink.events and maybeShow sees a signed-in account.
  void SetUp() override {
    SignInLoopbackTest::SetUp();
    testing::useBuildAssetFolder();
    Analytics::attachTestSink(&sink);
    signIn();
    applyPetTheme(&navigator);
    new LocalizationScope(&navigator, english());
    navigator.resize(420, 720);
    // A plain page named "signin" gives the stack a known bottom: depth() is 1 and nav.stack() is
    // {"signin"} once the opt-in has closed.
    auto* signin = new QWidget;
    signin->setObjectName("signin");
    navigator.push(signin);
    navigator.show();
  }
  void TearDown() override {
    // Detaches the sink before the fixture's `sink` member is destroyed, so nothing recorded later
    // reaches it.
    Analytics::attachTestSink(nullptr);
    SignInLoopbackTest::TearDown();
  }

  // maybeShow on the sign-in page; the screen it opened, or null.
  EmailOptinScreen* show() {
    // The sign-in page is the context. The task goes into `shown` because it completes only when
    // the pushed page closes, or at once when nothing is pushed. In that case the current content
    // is still the plain "signin" widget, and qobject_cast gives null.
    shown.emplace(EmailOptinScreen::maybeShow(navigator.currentRoute()->content()));
    return qobject_cast<EmailOptinScreen*>(navigator.currentRoute()->content());
  }
  // The bool from && adds 0 or 1 per event; only an exact {"action": action} matches. After one
  // "accept" and one "dismiss", optinEvents("dismiss") is 1.
  int optinEvents(const char* action) const {
    int count = 0;
    for (const auto& [name, properties] : sink.events) {
      count += name == "email_optin" && properties == Json{{"action", action}};
    }
    return count;
  }
  // Keeps only requests to the prefs endpoint, so other sign-in traffic does not change the
  // counts.
  QList<testing::LoopbackRequest> prefsRequests() {
    QList<testing::LoopbackRequest> found;
    for (const auto& request : requests()) {
      if (request.path() == "/api/email/prefs") found << request;
    }
    return found;
  }
  // False before any show() and while the page is open.
  bool closed() { return shown && shown->isReady(); }

  testing::RecordingSink sink;
  testing::TestNavigator nav;
  Navigator& navigator = nav.navigator;
  std::optional<QCoro::Task<void>> shown;
};

// With the flag already stored nothing is pushed, and the task is ready at once.
TEST_F(EmailOptinScreenTest, AnAnsweredQuestionShowsNothing) {
  awaitTask(Account::markEmailOptinAsked());
  EXPECT_EQ(show(), nullptr);
  EXPECT_TRUE(closed());
  EXPECT_EQ(navigator.depth(), 1);
}

TEST_F(EmailOptinScreenTest, AStoredAddressIsSentWithoutAField) {
  awaitTask(Account::setEmail("me@example.com"));
  primary.on("POST", "/api/email/prefs", LoopbackReply::json(200, R"({"ok":true})"));
  EmailOptinScreen* screen = show();
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(navigator.currentRoute()->kind(), Route::Kind::fullScreenDialog);
  EXPECT_EQ(screen->field(), nullptr);
  EXPECT_FALSE(testing::hasKey(screen, "email-optin-field"));
  EXPECT_FALSE(closed());

  screen->primaryButton()->click();
  // Checked right after the click, before the loop runs: the request is in flight, "later" is
  // disabled and the primary button is busy.
  EXPECT_TRUE(screen->sending());
  EXPECT_FALSE(screen->laterButton()->isEnabled());
  EXPECT_TRUE(screen->primaryButton()->isBusy());
  ASSERT_TRUE(runLoopUntil([&] { return closed(); }));
  const auto sent = prefsRequests();
  ASSERT_EQ(sent.size(), 1);
  // The body holds the stored address, consent set to true, and a locale.
  const Json body = Json::parse(sent[0].body.toStdString());
  EXPECT_EQ(body.at("email"), "me@example.com");
  EXPECT_EQ(body.at("email_marketing"), true);
  EXPECT_TRUE(body.contains("locale"));
  EXPECT_TRUE(Account::emailOptinAsked());
  EXPECT_TRUE(Account::emailMarketing());
  EXPECT_EQ(Account::email(), "me@example.com");
  EXPECT_EQ(optinEvents("accept"), 1);
  EXPECT_EQ(navigator.depth(), 1);
}

TEST_F(EmailOptinScreenTest, ATypedAddressIsCheckedSentAndKept) {
  EmailOptinScreen* screen = show();
  ASSERT_NE(screen, nullptr);
  ASSERT_NE(screen->field(), nullptr);
  EXPECT_EQ(screen->field()->placeholderText(), "Your email");
  EXPECT_EQ(screen->laterButton()->text(), "Not now");

  // "a@b" fails the page's check: a snack with the "bad" text, and no request starts.
  screen->field()->setText("a@b");
  screen->primaryButton()->click();
  EXPECT_EQ(navigator.snackHost()->text(), "Enter a valid email");
  EXPECT_FALSE(screen->sending());

  // The backend refuses: a persistent notice whose action sends again.
  primary.on("POST", "/api/email/prefs", LoopbackReply::json(200, R"({"ok":false})"));
  // The padded address shows that the sent address is trimmed (checked at sent[1]), while the
  // field keeps the raw text.
  screen->field()->setText("  new@example.com ");
  screen->primaryButton()->click();
  // A reply with "ok":false ends sending but does not close the page. The network text appears
  // with a retry action labelled like the primary button.
  ASSERT_TRUE(runLoopUntil([&] { return !screen->sending(); }));
  EXPECT_EQ(navigator.snackHost()->text(), "No internet connection. Check your network and try again.");
  QPushButton* retry = navigator.snackHost()->actionButton();
  ASSERT_NE(retry, nullptr);
  EXPECT_EQ(retry->text(), screen->primaryButton()->text());
  EXPECT_EQ(screen->field()->text(), "  new@example.com ") << "the text stays for the retry";
  // A refused send leaves the question open and records no accept.
  EXPECT_FALSE(Account::emailOptinAsked());
  EXPECT_EQ(optinEvents("accept"), 0);

  primary.on("POST", "/api/email/prefs", LoopbackReply::json(200, R"({"ok":true})"));
  // The retry sends again from the unchanged field, so the second request, sent[1], carries the
  // trimmed address.
  retry->click();
  ASSERT_TRUE(runLoopUntil([&] { return closed(); }));
  const auto sent = prefsRequests();
  ASSERT_EQ(sent.size(), 2);
  EXPECT_EQ(Json::parse(sent[1].body.toStdString()).at("email"), "new@example.com");
  EXPECT_EQ(Account::email(), "new@example.com");
  EXPECT_TRUE(Account::emailOptinAsked());
  EXPECT_EQ(optinEvents("accept"), 1);
}

TEST_F(EmailOptinScreenTest, LaterAnswersTheQuestionOnceAndAnyOtherCloseLeavesItOpen) {
  EmailOptinScreen* screen = show();
  ASSERT_NE(screen, nullptr);
  // The back action closes the page and completes the task, but leaves the flag unset, so the next
  // show() opens the page again.
  navigator.maybePop();  // the back action: not an answer
  ASSERT_TRUE(runLoopUntil([&] { return closed(); }));
  EXPECT_FALSE(Account::emailOptinAsked());

  screen = show();
  ASSERT_NE(screen, nullptr);
  screen->laterButton()->click();
  // The second click must not count: one dismiss event, one page popped, and no prefs request at
  // all.
  screen->laterButton()->click();
  ASSERT_TRUE(runLoopUntil([&] { return closed(); }));
  EXPECT_EQ(optinEvents("dismiss"), 1);
  EXPECT_EQ(nav.stack(), QStringList{"signin"});
  EXPECT_TRUE(Account::emailOptinAsked());
  EXPECT_TRUE(prefsRequests().isEmpty());
  EXPECT_FALSE(Account::emailMarketing());
}

TEST_F(EmailOptinScreenTest, EveryLanguageHasItsTextsAndAnUnknownOneReadsEnglish) {
  // Every supported locale needs every key filled. For any language but English the headline must
  // differ from the English one, so a locale missing from the table, which would read the English
  // entry, fails.
  for (const LocaleCode& locale : AppLocalizations::supportedLocales()) {
    const QString code = lookupAppLocalizations(locale).localeName();
    SCOPED_TRACE(code.toStdString());
    for (const char* key : {"headline", "line1", "line2", "line3", "button", "hint", "later", "bad"}) {
      EXPECT_FALSE(EmailOptinScreen::_t(code).value(key).isEmpty()) << key;
    }
    for (const char* key : {"consent", "privacy"}) {
      EXPECT_FALSE(EmailOptinScreen::_consent(code).value(key).isEmpty()) << key;
    }
    if (code != "en") {
      EXPECT_NE(EmailOptinScreen::_t(code).value("headline"), EmailOptinScreen::_t("en").value("headline"));
    }
  }
  // "xx" is in no table, so these read the English entries.
  EXPECT_EQ(EmailOptinScreen::_t("xx").value("hint"), "Your email");
  EXPECT_EQ(EmailOptinScreen::_t("xx").value("later"), "Not now");
  EXPECT_EQ(EmailOptinScreen::_t("xx").value("bad"), "Enter a valid email");
  EXPECT_EQ(EmailOptinScreen::_consent("xx").value("privacy"), "Privacy Policy");
  EXPECT_EQ(EmailOptinScreen::_consent("en").value("consent"),
            "By tapping the button you agree to receive product news and special offers by email. You can "
            "unsubscribe anytime.");
}

}  // namespace
}  // namespace ostrel::ui
