// The TV form factor reached through the real bootstrap: the flag set by the
// form-factor step, the TV root, its gate and the TV sign-in route.
#include "ui/app/app_tv_wiring.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>

#include "ui/account/account.h"
#include "ui/account/consent.h"
#include "ui/account/testing/sign_in_loopback_fixture.h"
#include "ui/app/startup_sequence.h"
#include "ui/devices/add_device_screen.h"
#include "ui/first_run/privacy_consent_screen.h"
#include "ui/first_run/testing/quiet_consent_steps.h"
#include "ui/foundation/app_routing.h"
#include "ui/foundation/navigator.h"
#include "ui/foundation/preferences.h"
#include "ui/foundation/testing/fake_frames.h"
#include "ui/foundation/testing/input.h"
#include "ui/settings/tv_platform.h"
#include "ui/tv/tv_app.h"
#include "ui/tv/tv_button.h"
#include "ui/tv/tv_consent_screen.h"
#include "ui/tv/tv_devices_screen.h"
#include "ui/tv/tv_home_screen.h"
#include "ui/tv/tv_login_screen.h"
#include "ui/tv/tv_startup_gate.h"

namespace ostrel::ui {
namespace {

using testing::LoopbackReply;
using testing::runLoopUntil;

// Runs the real bootstrap over a loopback sign-in server. Every start-up step but the form-factor
// step ends at once, so the TV wiring alone decides what is shown.
class TvWiringTest : public testing::SignInLoopbackTest {
 protected:
  void SetUp() override {
    SignInLoopbackTest::SetUp();
    testing::awaitTask(Consent::init());
    ConsentAcceptSteps accept = testing::quietConsentSteps();
    // The quiet consent steps take the place of the privacy screen's accept steps; TearDown puts
    // the defaults back.
    PrivacyConsentScreen::acceptSteps = accept;
    // Saved so TearDown can restore the onboarding route and the gate's home, which
    // installTvScreens and this fixture overwrite.
    savedOnboarding = AppRouting::onboarding;
    savedHome = TvStartupGateHooks::home;
    // The sign-in start answers a nonce and every poll stays pending, so the TV sign-in reaches
    // its waiting phase and stays there.
    primary.always("POST", "/api/auth/start", LoopbackReply::json(200, R"({"nonce":"abcdefghijklmnop"})"));
    primary.always("GET", "/api/auth/poll", LoopbackReply::json(200, R"({"status":"pending"})"));

    // Every step ends at once; the form-factor step says TV.
    auto& s = *steps;
    for (auto* step : {&s.initVersion, &s.accountInit, &s.settingsInit, &s.ruAppPresetInit, &s.petStreakInit,
                       &s.consentInit, &s.uiRolloutPrefetch, &s.toonOnboardingInit, &s.clientFlagsInit,
                       &s.initDeviceId, &s.finishInterrupted, &s.uiRolloutBootstrap}) {
      *step = completesAtOnce;
    }
    // The form-factor step sets the TV flag, which the `isTv` step then reads through
    // TvPlatform::tv.
    s.tvPlatformInit = []() -> QCoro::Task<void> {
      TvPlatform::isTv = true;
      co_return;
    };
    s.isTv = &TvPlatform::tv;
    s.signInScreen = [](QWidget* parent) { return new QWidget(parent); };
    // Throws if the bootstrap picks the desktop root, so any TV run that builds it fails.
    s.buildApp = [](QWidget*) -> QWidget* { throw std::logic_error("the desktop root on a TV"); };
    s.frames = &frames;  // only the first frame ends: nothing starts after it
    // The preferences lambda awaits the opened store only when the TV root is built, after the
    // local state has loaded.
    installTvScreens(s, [this] { return testing::awaitTask(Preferences::instance()); }, clock);
    boundHome = TvStartupGateHooks::home;
    // The TV home runs a real connection controller: a named page stands in.
    TvStartupGateHooks::home = [] {
      auto* home = new QLabel("home");
      home->setObjectName("tv-home");
      return home;
    };
  }
  void TearDown() override {
    // Resetting the flag gives later tests the non-TV default again.
    TvPlatform::isTv.reset();
    TvStartupGateHooks::home = savedHome;
    // These two hooks were set by installTvScreens and had no saved value, so they are cleared to
    // null.
    AddDeviceScreen::tvLayout = nullptr;
    AddDeviceScreen::tvDevicesPage = nullptr;
    AppRouting::onboarding = savedOnboarding;
    PrivacyConsentScreen::acceptSteps = ConsentAcceptSteps::defaults();
    SignInLoopbackTest::TearDown();
  }

  // The bootstrap, shown at a TV's size once its local state loaded.
  TvApp* boot() {
    // Each call builds a new bootstrap over the shared steps. It returns null if the bootstrap
    // never becomes ready, and also when the content is not a TvApp.
    root = std::make_unique<PetBootstrapApp>(steps);
    root->resize(1280, 720);
    root->show();
    // Ending the first fake frame starts the bootstrap; no later frame is ended.
    frames.endFrame();  // the bootstrap starts after the first frame
    if (!runLoopUntil([&] { return root->_ready; })) return nullptr;
    return qobject_cast<TvApp*>(root->content());
  }

  testing::FakeFrames frames;
  std::shared_ptr<PetStartupSteps> steps = std::make_shared<PetStartupSteps>();
  std::unique_ptr<PetBootstrapApp> root;
  std::function<QWidget*(QWidget*)> savedOnboarding;
  std::function<QWidget*()> savedHome;
  std::function<QWidget*()> boundHome;
};

TEST_F(TvWiringTest, AFirstStartShowsTheTvConsentThenTheTvSignIn) {
  TvApp* app = boot();
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(app->title(), "Ostrel");
  std::unique_ptr<QWidget> route(AppRouting::onboarding(nullptr));
  EXPECT_NE(qobject_cast<TvLoginScreen*>(route.get()), nullptr) << "the onboarding route is the TV sign-in";
  std::unique_ptr<QWidget> home(boundHome());
  EXPECT_NE(qobject_cast<TvHomeScreen*>(home.get()), nullptr) << "the gate's home is the TV home";
  home.reset();
  std::unique_ptr<QWidget> devices(AddDeviceScreen::tvDevicesPage());
  auto* tvDevices = qobject_cast<TvDevicesScreen*>(devices.get());
  ASSERT_NE(tvDevices, nullptr);
  EXPECT_FALSE(tvDevices->blockedForm()) << "from the add-device screen, not the blocked form";
  devices.reset();
  EXPECT_TRUE(AddDeviceScreen::tvLayout);

  auto* consent = qobject_cast<TvConsentScreen*>(app->gate()->screen());
  ASSERT_NE(consent, nullptr);
  ASSERT_TRUE(runLoopUntil([&] { return consent->acceptButton()->hasFocus(); }));
  testing::pressKey(consent->acceptButton(), Qt::Key_Return);
  testing::pressKey(consent->acceptButton(), Qt::Key_Return);  // a second press stores nothing more
  ASSERT_TRUE(runLoopUntil([&] { return qobject_cast<TvLoginScreen*>(app->gate()->screen()) != nullptr; }));
  EXPECT_TRUE(Consent::decided());
  auto* login = qobject_cast<TvLoginScreen*>(app->gate()->screen());
  ASSERT_TRUE(runLoopUntil([&] { return login->controller().phase() == TvLoginPhase::waiting; }));
  // Exactly one auth start request was sent, even though Return was pressed twice on the consent
  // screen.
  EXPECT_EQ(primary.hits("POST", "/api/auth/start"), 1);
}

TEST_F(TvWiringTest, TheGateChoosesFromTheStoredSession) {
  // Each case pairs the stored onboarded flag and the presence of a token with the object name of
  // the screen the gate should show. Only both together lead to the home.
  const struct {
    const char* name;
    bool onboarded;
    bool token;
    const char* screen;
  } cases[] = {
      {"onboarded and signed in", true, true, "tv-home"},
      {"signed in, not onboarded", false, true, "tv-login"},
      {"onboarded, no token", true, false, "tv-login"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Logs out first so that a token from an earlier case does not carry over.
    testing::awaitTask(Account::logout());
    useBackend({{"consentDecided", true}, {"onboarded", c.onboarded}});
    start();
    if (c.token) signIn();
    TvApp* app = boot();
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(app->gate()->screen()->objectName(), c.screen);
    // Drops this case's root before the next boot builds another one over the same steps.
    root.reset();
  }
}

}  // namespace
}  // namespace ostrel::ui
