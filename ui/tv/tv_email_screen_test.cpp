/*
 * Tests the TV e-mail sign-in screen against a loopback backend with two bases, `primary` and
 * `fallback`. SetUp builds a themed English navigator at 1280 × 720, pushes a "tv-login" page and
 * then the screen, and keeps the route's pending result in `closed`. The helpers find the screen's
 * widgets by key. `settle` runs the event loop and steps the client's virtual time until the
 * screen stops being busy. `send` types an address, presses the send button and settles. The tests
 * cover each answer to a send, focus and resend, verifying and closing with the payload, and
 * leaving with Back.
 */
#include "ui/tv/tv_email_screen.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "ui/account/account.h"
#include "ui/account/testing/sign_in_loopback_fixture.h"
#include "ui/foundation/testing/find_by_key.h"
#include "ui/foundation/testing/input.h"
#include "ui/foundation/testing/test_navigator.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/localization_scope.h"
#include "ui/tv/tv_button.h"
#include "ui/tv/tv_theme.h"

namespace ostrel::ui {
namespace {

using testing::findByKey;
using testing::LoopbackReply;
using testing::runLoopUntil;

// The two endpoints the screen posts to. Each test tells the loopback bases how to answer them
// before it acts.
constexpr char kStartPath[] = "/api/auth/email/start";
constexpr char kVerifyPath[] = "/api/auth/email/verify";

// The e-mail screen in English at a TV's 1280 × 720 over a "tv-login" page,
// on the loopback backend and the client's virtual time.
class TvEmailScreenTest : public testing::SignInLoopbackTest {
 protected:
  void SetUp() override {
    SignInLoopbackTest::SetUp();
    Tv::applyTheme(&navigator);
    // The scope is created with the navigator as its parent, so the screen pushed later is built
    // with the English catalogue that the expected messages assume.
    new LocalizationScope(&navigator, lookupAppLocalizations(LocaleCode::fromName(u"en")));
    navigator.resize(1280, 720);
    // The page under the screen means that popping the screen leaves a depth of 1, which the Back
    // test checks.
    auto* login = new QWidget;
    login->setObjectName("tv-login");
    navigator.push(login);
    navigator.show();
    screen = new TvEmailScreen;
    closed = navigator.push(screen);
    // Lets the queued events from the push and the show run, so the keyed children exist before a
    // test looks for them.
    QApplication::processEvents();
  }

  QLineEdit* field(const char* key) { return findByKey<QLineEdit>(screen, key); }
  TvButton* button(const char* key) { return findByKey<TvButton>(screen, key); }
  // Visibility is judged relative to the screen, so a step's widget that the screen has hidden
  // counts as not shown. A key with no widget also counts as not shown.
  bool shown(const char* key) {
    auto* widget = screen->findChild<QWidget*>(key);
    return widget != nullptr && widget->isVisibleTo(screen);
  }
  QString message() { return findByKey<QLabel>(screen, "tv-email-message")->text(); }
  // Runs the loop, stepping the client's time over its waits, until the
  // request has ended.
  bool settle() {
    // Each pass advances the virtual time by the next recorded delay that has not been stepped
    // yet, at most one per pass. `stepped` persists for the whole test, so no delay is replayed
    // across later sends.
    return runLoopUntil([&] {
      if (!clock.delays.empty() && stepped < clock.delays.size()) time.advance(clock.delays[stepped++]);
      return !screen->busy();
    });
  }
  void send(const QString& address) {
    field("tv-email-field")->setText(address);
    testing::pressKey(button("tv-email-send"), Qt::Key_Return);
    // A failed ASSERT here returns only from this helper; the calling test then goes on to its own
    // checks.
    ASSERT_TRUE(settle());
  }

  VirtualTime navTime;
  NavigatorKey key;
  Navigator navigator{&key, navTime};
  TvEmailScreen* screen = nullptr;
  PendingResult<QVariant> closed;
  std::size_t stepped = 0;
};

// Every case sends on a fresh screen and checks the message, which step is visible, whether a
// request went out, and the body of that request.
TEST_F(TvEmailScreenTest, EachSendAnswerHasItsMessageAndStep) {
  const struct {
    const char* name;
    const char* address;
    std::optional<int> status;  // none: neither base answers
    const char* message;
    bool codeEntry;
  } cases[] = {
      {"no at sign", "user.example.com", 200, "Enter your email — we'll send a confirmation code.", false},
      {"no dot", "user@example", 200, "Enter your email — we'll send a confirmation code.", false},
      {"refused", "user@example.com", 400, "Enter your email — we'll send a confirmation code.", false},
      {"server error", "user@example.com", 500, "Couldn't send the code. Try again.", true},
      {"sent", " user@example.com ", 200, "Code sent — check your email.", true},
      // No answer: said as a failure, yet the code may have gone out.
      {"backend down", "user@example.com", std::nullopt, "Couldn't send the code. Try again.", true},
  };
  // The previous case's screen is popped and a new one pushed, so `codeSent` and the field states
  // never carry over from one case to the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    navigator.pop();
    screen = new TvEmailScreen;
    closed = navigator.push(screen);
    QApplication::processEvents();
    // The hit count before this case, so only the requests made by this case are counted.
    const int before = primary.hits() + fallback.hits();
    // Both bases get the same answer, so the outcome does not depend on which base the client
    // tries. With no status, each base closes the connection instead of replying.
    for (auto* base : {&primary, &fallback}) {
      base->always("POST", kStartPath, c.status ? LoopbackReply::json(*c.status, "{}") : LoopbackReply::closing());
    }
    send(c.address);
    EXPECT_EQ(message(), c.message);
    EXPECT_EQ(screen->codeSent(), c.codeEntry);
    EXPECT_EQ(field("tv-email-field")->isEnabled(), !c.codeEntry);
    EXPECT_EQ(shown("tv-email-code"), c.codeEntry);
    EXPECT_EQ(shown("tv-email-verify"), c.codeEntry);
    EXPECT_EQ(shown("tv-email-send"), !c.codeEntry);
    EXPECT_EQ(shown("tv-email-resend"), c.codeEntry);
    const bool asked = QString(c.address).contains('@') && QString(c.address).contains('.');
    EXPECT_EQ(primary.hits() + fallback.hits() > before, asked);
    if (asked) {
      EXPECT_EQ(primary.requests().last().body, R"({"email":"user@example.com"})");
    }
  }
}

TEST_F(TvEmailScreenTest, ASentCodeTakesTheFocusAndTheResendAsksAgain) {
  primary.always("POST", kStartPath, LoopbackReply::json(200, "{}"));
  // The address field is expected to take the focus on its own, before any key is pressed.
  ASSERT_TRUE(runLoopUntil([&] { return field("tv-email-field")->hasFocus(); })) << "the address is focused first";
  // Typed into the focused field, Enter sends as the button does.
  QTest::keyClicks(QApplication::focusWidget(), "user@example.com");
  testing::pressKey(field("tv-email-field"), Qt::Key_Return);
  ASSERT_TRUE(settle());
  EXPECT_EQ(primary.hits("POST", kStartPath), 1);
  // After a successful send, the focus moves to the code field by itself.
  ASSERT_TRUE(runLoopUntil([&] { return field("tv-email-code")->hasFocus(); }));
  // Down leaves the field for the button under it.
  testing::pressKey(field("tv-email-code"), Qt::Key_Down);
  EXPECT_TRUE(button("tv-email-verify")->hasFocus());

  // From now on, each start request is answered with 500, so the resend fails.
  primary.always("POST", kStartPath, LoopbackReply::json(500, "{}"));
  testing::pressKey(button("tv-email-resend"), Qt::Key_Return);
  // These checks run right after the key press, while the request is still in flight: the screen
  // and the verify button are busy, and the resend has no action.
  EXPECT_TRUE(screen->busy());
  EXPECT_TRUE(button("tv-email-verify")->busy());
  EXPECT_FALSE(button("tv-email-resend")->hasAction()) << "no second request while one runs";
  ASSERT_TRUE(settle());
  EXPECT_EQ(message(), "Couldn't send the code. Try again.");
  EXPECT_TRUE(button("tv-email-resend")->hasAction());
  // Two start requests in total: the first send and the resend.
  EXPECT_EQ(primary.hits("POST", kStartPath), 2);
}

TEST_F(TvEmailScreenTest, VerifyingClosesWithThePayloadOnceTheAddressIsStored) {
  primary.always("POST", kStartPath, LoopbackReply::json(200, "{}"));
  // The address is sent with spaces around it; the verify body below expects it trimmed.
  send("  user@example.com ");

  // An empty code asks nothing; a refused one is said.
  testing::pressKey(button("tv-email-verify"), Qt::Key_Return);
  EXPECT_EQ(primary.hits("POST", kVerifyPath), 0);
  primary.on("POST", kVerifyPath, LoopbackReply::json(400, R"({"error":"bad code"})"));
  // The code is entered with spaces around it; the verify body below expects "123456" without
  // them.
  field("tv-email-code")->setText(" 123456 ");
  testing::pressKey(field("tv-email-code"), Qt::Key_Return);
  ASSERT_TRUE(settle());
  EXPECT_EQ(message(), "Invalid or expired code.");
  // A refused code leaves the route open.
  EXPECT_FALSE(testing::watch(closed).settled);

  const Json payload{{"token", "t"}, {"config", "c"}, {"account_id", "a"}};
  primary.on("POST", kVerifyPath, LoopbackReply::json(200, QByteArray::fromStdString(payload.dump())));
  testing::pressKey(button("tv-email-verify"), Qt::Key_Return);
  ASSERT_TRUE(runLoopUntil([&] { return testing::watch(closed).settled; }));
  // The last request on the primary base is the successful verify, carrying the trimmed address
  // and code.
  const Json sent = Json::parse(primary.requests().last().body.toStdString());
  EXPECT_EQ(sent["email"], "user@example.com");
  EXPECT_EQ(sent["code"], "123456");
  const QVariant result = testing::watch(closed).value;
  // The route closes with a Json held in the QVariant, not with a string or a map.
  ASSERT_EQ(result.metaType(), QMetaType::fromType<Json>());
  EXPECT_EQ(result.value<Json>(), payload);
  // A successful verify stores the trimmed address both in Account and in the stored prefs under
  // "userEmail".
  EXPECT_EQ(Account::email(), "user@example.com");
  EXPECT_EQ(storedPrefs().at("userEmail"), platform::prefs::Value(QString("user@example.com")));
}

TEST_F(TvEmailScreenTest, BackClosesWithNothingAndAnAddressShowsAsTyped) {
  // Markup in the address must appear literally in the field, not be rendered.
  field("tv-email-field")->setText("<b>x</b>@y.zz");
  EXPECT_EQ(field("tv-email-field")->displayText(), "<b>x</b>@y.zz");
  testing::pressKey(button("tv-email-back"), Qt::Key_Return);
  const testing::Outcome outcome = testing::watch(closed);
  EXPECT_TRUE(outcome.settled);
  // Leaving by Back closes the route with an invalid QVariant, and only the login page stays on
  // the stack.
  EXPECT_FALSE(outcome.value.isValid());
  EXPECT_EQ(navigator.depth(), 1);
}

}  // namespace
}  // namespace ostrel::ui
