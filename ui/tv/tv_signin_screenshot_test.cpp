// The TV sign-in and e-mail screens at a TV's 1280 × 720, one shot per state,
// on the loopback backend.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

#include "ui/account/testing/sign_in_loopback_fixture.h"
#include "ui/foundation/testing/build_assets.h"
#include "ui/foundation/navigator.h"
#include "ui/foundation/testing/find_by_key.h"
#include "ui/foundation/testing/input.h"
#include "ui/foundation/testing/screenshot.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/localization_scope.h"
#include "ui/tv/tv_button.h"
#include "ui/tv/tv_email_screen.h"
#include "ui/tv/tv_fit.h"
#include "ui/tv/tv_login_screen.h"
#include "ui/tv/tv_startup_gate.h"
#include "ui/tv/tv_theme.h"
#include "ui/settings/testing/scoped_app_language.h"

namespace ostrel::ui {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackReply;
using testing::runLoopUntil;

// Used both as the navigator's fixed size and as the screenshot size, so every shot is a whole TV
// frame.
constexpr QSize kTv{1280, 720};

class TvSignInScreenshotTest : public testing::SignInLoopbackTest {
 protected:
  void SetUp() override {
    SignInLoopbackTest::SetUp();
    testing::useBuildAssetFolder();
    // The hooks are static and shared across tests, so home is saved here and restored in
    // TearDown.
    savedHome = TvStartupGateHooks::home;
    Tv::applyTheme(&navigator);
    // English by default, so shots do not depend on the machine's locale. The Arabic tests switch
    // the language later through the same scope.
    language.emplace(&navigator, LocaleCode{"en", {}, {}});
    // Every start gets the same nonce and every poll gets "pending". The login screen therefore
    // stays in its waiting phase unless a test replaces a reply.
    primary.always("POST", "/api/auth/start", LoopbackReply::json(200, R"({"nonce":"abcdefghijklmnop"})"));
    primary.always("GET", "/api/auth/poll", LoopbackReply::json(200, R"({"status":"pending"})"));
  }
  void TearDown() override {
    TvStartupGateHooks::home = savedHome;
    SignInLoopbackTest::TearDown();
  }
  void shoot(const QString& name) { EXPECT_TRUE(testing::takeScreenshot(navigator, name, kTv)); }
  // Shows the navigator and lets the focus settle where the screen puts it.
  void present() {
    navigator.setFixedSize(kTv);
    navigator.show();
    navigator.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&navigator));
  }

  // The sign-in with its code shown and "Sign in with Email" focused.
  TvLoginScreen* openLogin() {
    auto* screen = new TvLoginScreen;
    navigator.push(screen);
    present();
    // The email button is searched for inside the TvFit's child, which holds the screen's content.
    auto* email = testing::findByKey<TvButton>(screen->findChild<TvFit*>()->child(), "tv-login-email");
    // Both waits must succeed: the controller reaches waiting once the start reply has arrived,
    // and the button's focus animation runs to its end. If either fails, the caller gets null and
    // asserts.
    if (!runLoopUntil([&] { return screen->controller().phase() == TvLoginPhase::waiting; }) ||
        !runLoopUntil([&] { return email->focusProgress() == 1; })) {
      return nullptr;
    }
    return screen;
  }

  NavigatorKey key;
  // The navigator runs on the fixture's clock, so time.advance drives its timers.
  Navigator navigator{&key, clock};
  std::function<QWidget*()> savedHome;
  std::optional<testing::ScopedAppLanguage> language;  // ends before its window
};

// Each state on a fresh window: a window shown again is not made active again here.

TEST_F(TvSignInScreenshotTest, SignInWaiting) {
  auto* screen = openLogin();
  ASSERT_NE(screen, nullptr);
  shoot("tv-login-waiting");
}

TEST_F(TvSignInScreenshotTest, SignInOffline) {
  auto* screen = openLogin();
  ASSERT_NE(screen, nullptr);
  // Polls now fail on both the primary and the fallback backends. Each loop step moves the clock
  // 500 ms so that retries happen until the phase turns offline.
  primary.always("GET", "/api/auth/poll", LoopbackReply::closing());
  fallback.always("GET", "/api/auth/poll", LoopbackReply::closing());
  ASSERT_TRUE(runLoopUntil([&] {
    time.advance(500ms);
    return screen->controller().phase() == TvLoginPhase::offline;
  }));
  shoot("tv-login-offline");
}

TEST_F(TvSignInScreenshotTest, SignInSigningIn) {
  auto* screen = openLogin();
  ASSERT_NE(screen, nullptr);
  // Caught while the approval is being completed.
  const QByteArray approved = R"({"status":"ok","token":"t","config":"vless://a@192.0.2.1:443","account_id":"a"})";
  primary.always("GET", "/api/auth/poll", LoopbackReply::json(200, approved));
  bool shot = false;
  // The shot is taken inside the change notification, at the moment the phase becomes signingIn,
  // because that phase passes on as the sign-in completes. `shot` limits it to one capture.
  QObject::connect(&screen->controller(), &Observable::changed, screen, [&] {
    if (shot || screen->controller().phase() != TvLoginPhase::signingIn) return;
    shot = true;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);  // the status row as it now reads
    shoot("tv-login-signing-in");
  });
  // The screen may be deleted once the sign-in goes home. The guarded pointer lets the loop end
  // when it is gone or has gone home.
  QPointer<TvLoginScreen> watched(screen);
  ASSERT_TRUE(runLoopUntil([&] {
    time.advance(500ms);
    return shot && (!watched || watched->wentHome());
  })) << "the sign-in ends before the test does";
}

TEST_F(TvSignInScreenshotTest, EmailAddress) {
  auto* screen = new TvEmailScreen;
  navigator.push(screen);
  present();
  auto* field = testing::findByKey<QLineEdit>(screen, "tv-email-field");
  ASSERT_TRUE(runLoopUntil([&] { return field->hasFocus(); }));
  // The text is set after focus has settled, so the shot shows the focused outline with the
  // address in it.
  field->setText("viewer@example.com");
  shoot("tv-email-address");
}

TEST_F(TvSignInScreenshotTest, EmailCode) {
  primary.always("POST", "/api/auth/email/start", LoopbackReply::json(200, "{}"));
  auto* screen = new TvEmailScreen;
  navigator.push(screen);
  present();
  testing::findByKey<QLineEdit>(screen, "tv-email-field")->setText("viewer@example.com");
  // Pressing Return on send posts the e-mail start, which is answered with {}. After that the code
  // field appears and takes the focus.
  testing::pressKey(testing::findByKey<TvButton>(screen, "tv-email-send"), Qt::Key_Return);
  auto* code = testing::findByKey<QLineEdit>(screen, "tv-email-code");
  ASSERT_TRUE(runLoopUntil([&] { return code->hasFocus(); }));
  code->setText("4821");
  shoot("tv-email-code");
}

TEST_F(TvSignInScreenshotTest, SignInAndEmailInArabic) {
  // The language is switched before the screen is made, so the screen is built in Arabic from the
  // start.
  language->set({"ar", {}, {}});
  auto* screen = openLogin();
  ASSERT_NE(screen, nullptr);
  shoot("tv-login-waiting-ar");
}

TEST_F(TvSignInScreenshotTest, EmailAddressInArabic) {
  language->set({"ar", {}, {}});
  auto* screen = new TvEmailScreen;
  navigator.push(screen);
  present();
  auto* field = testing::findByKey<QLineEdit>(screen, "tv-email-field");
  ASSERT_TRUE(runLoopUntil([&] { return field->hasFocus(); }));
  field->setText("viewer@example.com");
  shoot("tv-email-address-ar");
}

}  // namespace
}  // namespace ostrel::ui
