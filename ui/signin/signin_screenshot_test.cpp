// Screenshots of the sign-in area's screens, one per state, for review.
#include <gtest/gtest.h>

#include <QLineEdit>

#include "ui/account/testing/sign_in_loopback_fixture.h"
#include "ui/foundation/testing/build_assets.h"
#include "ui/foundation/testing/fake_frames.h"
#include "ui/foundation/testing/reply_gate.h"
#include "ui/foundation/testing/screenshot.h"
#include "ui/foundation/testing/test_navigator.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/localization_scope.h"
#include "ui/signin/desktop_phone_login_screen.h"
#include "ui/signin/email_optin_screen.h"
#include "ui/signin/signin_looks.h"
#include "ui/theme/pet_theme.h"
#include "ui/settings/testing/scoped_app_language.h"
#include "ui/theme/testing/right_to_left.h"

namespace ostrel::ui {
namespace {

using namespace std::chrono_literals;
using testing::awaitTask;

// English texts from the localization table, used until a test switches language.
const AppLocalizations& english() { return lookupAppLocalizations(LocaleCode::fromName(u"en")); }

class SignInScreenshotTest : public testing::SignInLoopbackTest {
 protected:
  // The base fixture comes up first. Then the build assets, the base fixture's signIn(), the theme
  // and English are set, and a bare route named signin is pushed for later screens to sit above.
  void SetUp() override {
    SignInLoopbackTest::SetUp();
    testing::useBuildAssetFolder();
    signIn();
    applyPetTheme(&navigator);
    language.emplace(&navigator, LocaleCode{"en", {}, {}});
    auto* signin = new QWidget;
    signin->setObjectName("signin");
    navigator.push(signin);
  }
  void shoot(const QString& name) { EXPECT_TRUE(testing::takeScreenshot(navigator, name)); }

  // The phone screen on the navigator's time with a fake backend.
  DesktopPhoneLoginScreen* phoneScreen() {
    DesktopPhoneLoginDeps deps;
    deps.time = &nav.time;
    deps.frames = &frames;
    // The start call waits on startGate before answering with a fixed nonce, so a closed gate
    // holds the screen in its loading phase.
    deps.start = [this]() -> QCoro::Task<Json> {
      auto wait = startGate.pass();
      co_await wait;
      co_return Json{{"nonce", "abcdefghijklmnop"}};
    };
    // Each poll returns whatever pollAnswer holds at that moment, so a test picks the next phase
    // by setting it before it advances time.
    deps.poll = [this](QString) -> QCoro::Task<TvLoginPoll> { co_return pollAnswer; };
    auto* screen = new DesktopPhoneLoginScreen(
        *texts,
        [this](QString, std::optional<Json>) -> QCoro::Task<bool> {
          // The finishing call waits on completionGate, so a closed gate holds the screen while it
          // signs in.
          auto wait = completionGate.pass();
          co_await wait;
          co_return true;
        },
        [](QWidget*) {}, deps);
    navigator.push(screen, screen->pageOptions());
    return screen;
  }

  void inLanguage(const testing::ShotLanguage& shot) {
    // Sets the scoped language and reads the texts back from it, so screens built afterwards use
    // that language.
    language->set({shot.code, {}, {}});
    texts = &language->texts();
  }

  testing::TestNavigator nav;
  Navigator& navigator = nav.navigator;
  std::optional<testing::ScopedAppLanguage> language;  // ends before its window
  const AppLocalizations* texts = &english();
  testing::FakeFrames frames;
  testing::ReplyGate startGate, completionGate;
  TvLoginPoll pollAnswer = TvLoginPoll::pending;
};

// The cases taken in each language of the table.
class SignInShotsTest : public SignInScreenshotTest, public ::testing::WithParamInterface<testing::ShotLanguage> {
 protected:
  void SetUp() override {
    SignInScreenshotTest::SetUp();
    inLanguage(GetParam());
  }
  void shoot(const char* name) { SignInScreenshotTest::shoot(GetParam().named(name)); }
};

// Shots in order: loading while startGate is closed; waiting after the gate opens and one second
// passes; offline after an unavailable poll; signing in after an approved poll while
// completionGate is closed.
TEST_P(SignInShotsTest, PhoneScreenInEachPhase) {
  phoneScreen();
  startGate.close();
  frames.endFrame();
  shoot("desktop_qr_loading");
  startGate.open();
  nav.time.advance(1s);
  shoot("desktop_qr_waiting");
  pollAnswer = TvLoginPoll::unavailable;
  nav.time.advance(1s);
  shoot("desktop_qr_offline");
  pollAnswer = TvLoginPoll::approved(Json{{"status", "ok"}});
  completionGate.close();
  nav.time.advance(4s);
  shoot("desktop_qr_signing_in");
}

TEST_F(SignInScreenshotTest, PhoneScreenExpired) {
  phoneScreen();
  frames.endFrame();
  // Advances 2280 seconds of navigator time while polls still answer pending, then shoots the
  // expired state.
  nav.time.advance(2280s);
  shoot("desktop_qr_expired");
}

TEST_P(SignInShotsTest, OptinWithTheField) {
  // maybeShow gets the current route's content, and the opt-in screen is then expected to be the
  // new current route.
  auto shown = EmailOptinScreen::maybeShow(navigator.currentRoute()->content());
  auto* screen = qobject_cast<EmailOptinScreen*>(navigator.currentRoute()->content());
  ASSERT_NE(screen, nullptr);
  screen->field()->setText("someone@example.com");
  shoot("email_optin_field");
}

TEST_F(SignInScreenshotTest, OptinWithAStoredAddressAndSending) {
  awaitTask(Account::setEmail("me@example.com"));
  // Every POST to the prefs endpoint stalls, so the click leaves the screen in its sending state
  // for the second shot.
  primary.always("POST", "/api/email/prefs", testing::LoopbackReply::stalled());
  auto shown = EmailOptinScreen::maybeShow(navigator.currentRoute()->content());
  auto* screen = qobject_cast<EmailOptinScreen*>(navigator.currentRoute()->content());
  ASSERT_NE(screen, nullptr);
  shoot("email_optin_stored");
  screen->primaryButton()->click();
  ASSERT_TRUE(screen->sending());
  shoot("email_optin_sending");
}

// Runs the parameterised cases once for each entry of kShotLanguages, named by shotLanguageName.
INSTANTIATE_TEST_SUITE_P(Languages, SignInShotsTest, ::testing::ValuesIn(testing::kShotLanguages),
                         testing::shotLanguageName);

}  // namespace
}  // namespace ostrel::ui
