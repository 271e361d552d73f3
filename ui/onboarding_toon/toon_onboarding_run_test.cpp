// One whole cartoon onboarding through the host's route, the real screen and
// model over a fake home controller: consent, the slides, the country step,
// sign-in, the first connection, the celebration, the e-mail step declined,
// and the home page revealed. Built offscreen into the package's tests, and
// again into its screenshot program, where it also writes "toon-host-revealed".
#include <gtest/gtest.h>

#include <optional>

#include "ui/checkup/testing/quiet_checkup.h"
#include "ui/foundation/testing/build_assets.h"
#include "ui/foundation/testing/find_by_key.h"
#include "ui/foundation/testing/input.h"
#include "ui/onboarding_toon/testing/fake_toon_loop.h"
#include "ui/onboarding_toon/testing/toon_host_env.h"
#include "ui/onboarding_toon/toon_onboarding_model.h"
#include "ui/onboarding_toon/toon_onboarding_screen.h"
#include "ui/pet/testing/animation_clock.h"
#include "ui/settings/testing/scoped_app_language.h"
#ifdef OSTREL_SCREENSHOT_DIR
#include "ui/foundation/testing/screenshot.h"
#endif

namespace ostrel::ui {
namespace {

using S = OnboardingToonStep;
using std::chrono::milliseconds;
using testing::findByKey;
using testing::hasKey;

class ToonOnboardingRunTest : public testing::ToonHostEnv {
 protected:
  void SetUp() override {
    ToonHostEnv::SetUp();
    testing::useBuildAssetFolder();
    language.emplace(&nav.navigator, LocaleCode{"en", {}, {}});
    checkup = testing::quietCheckup(&nav.time);
    ToonOnboardingHost::builders().screen = [this](ToonScreenInputs in, QWidget* parent) -> ToonScreenView* {
      ToonScreenDeps deps;
      deps.time = &nav.time;
      deps.frames = &frames;
      deps.checkup = checkup.get();
      deps.flags = &ClientFlagsCenter::shared();
      deps.loops = loops.factory();
      deps.pick = [](int) { return 0; };
      deps.loggedIn = [this] { return signedIn; };
      deps.emailOptinAsked = [this] { return emailAsked; };
      deps.markEmailOptinAsked = [this]() -> QCoro::Task<void> {
        emailAsked = true;
        co_return;
      };
      deps.setCountry = [](QString) -> QCoro::Task<void> { co_return; };
      deps.accountCountry = [] { return QString(); };
      return new ToonOnboardingScreen(std::move(in), deps, parent);
    };
  }
  void TearDown() override {
    clock.reset();  // Qt's animations on their own clock again before the routes go
    ToonHostEnv::TearDown();
  }

  // Clicks the button keyed `key` on the shown screen and lets the queued
  // work, the frame and the panel's fade end.
  void tap(ToonOnboardingHost* host, const char* key) {
    auto* button = findByKey<QWidget>(host, key);
    ASSERT_NE(button, nullptr) << key;
    testing::click(button);
    clock->advance(milliseconds(400), milliseconds(20));
    frames.endFrame();
  }
  std::optional<Json> eventNamed(const QString& name) const {
    for (const auto& [n, properties] : events) {
      if (n == name) return properties;
    }
    return std::nullopt;
  }

  testing::FakeToonLoops loops;
  std::optional<testing::AnimationClock> clock;
  std::unique_ptr<CheckupController> checkup;
  bool emailAsked = false;
  std::optional<testing::ScopedAppLanguage> language;  // ends before its window
};

TEST_F(ToonOnboardingRunTest, AWholeRunEndsWithTheHomePageRevealed) {
  clock.emplace(nav.time);
  ToonOnboardingHost::PageRoute made = ToonOnboardingHost::route(S::consent);
  ToonOnboardingHost* host = made.page;
  nav.navigator.push(made.page, made.options);
  clock->advance(milliseconds(400), milliseconds(20));
  frames.endFrame();
  ToonOnboardingModel& model = host->model();
  ASSERT_EQ(model.step(), S::consent);
  EXPECT_TRUE(ToonOnboarding::covering().value());

  tap(host, "toon-accept");
  EXPECT_TRUE(Consent::decided());
  // The slides (the split one only where the region shows it), then the country step.
  ASSERT_EQ(model.step(), S::slideVpn);
  for (int i = 0; i < 4 && model.step() != S::from; ++i) tap(host, "toon-next");
  ASSERT_EQ(model.step(), S::from);
  EXPECT_TRUE(hasKey(host, "toon-network"));

  // Signed out, the country step leads to the sign-in panel.
  tap(host, "toon-continue");
  ASSERT_EQ(model.step(), S::signIn);
  auto* panel = findByKey<QWidget>(host, "fake-sign-in-panel");
  ASSERT_NE(panel, nullptr);
  EXPECT_FALSE(host->homeMounted());
  signedIn = true;
  ASSERT_TRUE(ToonOnboardingHost::continueAfterSignIn(panel));
  clock->advance(milliseconds(400), milliseconds(20));
  frames.endFrame();  // the home page starts its controller; the port binds
  ASSERT_EQ(model.step(), S::connect);
  ASSERT_TRUE(host->homeMounted());
  ASSERT_NE(controller, nullptr);
  ASSERT_NE(host->port().value(), nullptr);
  frames.endFrame();

  // The first connection: the tap asks the home page's controller, the
  // system's permission is granted, the engine connects.
  log.clear();
  tap(host, "toon-connect");
  EXPECT_EQ(log, QStringList({"toggle"}));
  controller->grants.setValue(1);
  ASSERT_EQ(model.step(), S::connecting);
  frames.endFrame();
  controller->phaseNow = VudEdePhase::connecting;
  controller->notify();
  clock->advance(milliseconds(2000), milliseconds(20));
  controller->phaseNow = VudEdePhase::connected;
  controller->notify();
  clock->advance(milliseconds(1200), milliseconds(20));
  ASSERT_EQ(model.step(), S::protected_);
  clock->advance(milliseconds(2400), milliseconds(20));  // the confetti's time

  // Done with the e-mail step due, declined there.
  tap(host, "toon-done");
  ASSERT_EQ(model.step(), S::email);
  EXPECT_TRUE(emailAsked);
  EXPECT_EQ(log, QStringList({"toggle"})) << "nothing cancelled the connection";
  tap(host, "toon-email-later");
  EXPECT_EQ(model.step(), S::done);

  // The screen fades away and the home page stays, connected.
  clock->advance(milliseconds(800), milliseconds(20));
  EXPECT_TRUE(host->homeShown());
  EXPECT_TRUE(host->screenRemoved());
  EXPECT_EQ(host->screen(), nullptr);
  EXPECT_FALSE(ToonOnboarding::covering().value());
  ASSERT_NE(host->home(), nullptr);
  EXPECT_TRUE(host->home()->isVisible());
  EXPECT_TRUE(host->home()->isEnabled());
  const std::optional<Json> complete = eventNamed("onboarding_complete");
  ASSERT_TRUE(complete.has_value());
  EXPECT_EQ(complete->value("connected", ""), "1");
  EXPECT_EQ(nav.navigator.depth(), 1);
  EXPECT_EQ(nav.navigator.currentRoute()->content(), host);

#ifdef OSTREL_SCREENSHOT_DIR
  clock.reset();
  EXPECT_TRUE(testing::takeScreenshot(nav.navigator, "toon-host-revealed"));
#endif
}

}  // namespace
}  // namespace ostrel::ui
