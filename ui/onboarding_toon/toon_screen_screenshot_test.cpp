// Screenshots of the whole cartoon screen at each step, light and dark, at
// the runner's 420 × 720; leaving; and a wide window with the blurred poster.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <QVariantAnimation>

#include "ui/account/testing/account_test_env.h"
#include "ui/checkup/testing/quiet_checkup.h"
#include "ui/client_flags/client_flags_center.h"
#include "ui/foundation/platform_look.h"
#include "ui/foundation/testing/build_assets.h"
#include "ui/foundation/testing/fake_frames.h"
#include "ui/foundation/testing/screenshot.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/localization_scope.h"
#include "ui/onboarding_toon/testing/fake_toon_loop.h"
#include "ui/onboarding_toon/toon_onboarding.h"
#include "ui/onboarding_toon/toon_onboarding_model.h"
#include "ui/onboarding_toon/toon_onboarding_screen.h"
#include "ui/settings/testing/scoped_app_language.h"

namespace ostrel::ui {
namespace {

using S = OnboardingToonStep;

// Stays disconnected for the whole test. Connect and cancel do nothing, and nothing in these tests
// feeds its event stream or its grant count (which starts at 0), so a shown step has nothing from
// the port that could move it on.
class QuietPort final : public ToonVpnPort {
 public:
  VudEdePhase phase() const override { return VudEdePhase::disconnected; }
  EventStream<VudEdeEvent>& events() override { return stream; }
  ObservableValue<int>& permissionGrants() override { return grants; }
  void connect() override {}
  void cancelConnect() override {}
  EventStream<VudEdeEvent> stream;
  ObservableValue<int> grants{0};
};

class ToonScreenScreenshotTest : public testing::AccountTestEnvOn<testing::QtAppTest> {
 protected:
  // The order matters. The account environment and build assets come first, and an empty backend
  // is started before the checkup and flag center are built on the shared virtual clock. The flag
  // fetch always yields nullopt. `ToonOnboarding::init` is awaited to completion before any screen
  // exists, because `show` takes `ToonOnboarding::store()` for its model.
  void SetUp() override {
    AccountTestEnvOn::SetUp();
    testing::useBuildAssetFolder();
    useBackend({});
    start();
    checkup = testing::quietCheckup(&clock);
    flags = std::make_unique<ClientFlagsCenter>(&clock, []() -> QCoro::Task<std::optional<Json>> {
      co_return std::nullopt;
    });
    testing::awaitTask(ToonOnboarding::init());
    portValue.setValue(std::make_shared<QuietPort>());
  }
  // Brightness and reduced motion, which `show` set, are followed by a `PlatformLook` refresh, and
  // the onboarding state is reset. Both happen before the account environment goes down.
  void TearDown() override {
    PlatformLook::refresh();
    ToonOnboarding::resetForTests();
    AccountTestEnvOn::TearDown();
  }

  // A window under the texts of `language` holding the screen at `step`, its
  // first frame over and every finite animation at its end.
  struct Shown {
    std::unique_ptr<ToonOnboardingModel> model;  // outlives the screen
    std::unique_ptr<QWidget> window;
    std::unique_ptr<testing::ScopedAppLanguage> language;  // ends before its window
    // The window owns the screen as its Qt child, so only a raw pointer is kept.
    ToonOnboardingScreen* screen = nullptr;
  };
  // The look values are set before anything is built. The model gets the onboarding store, a sink
  // that drops every event and a nested optional holding "RU", and `begin(step)` jumps straight to
  // `step`. The dependencies report a logged-in account in "DE" whose e-mail opt-in was never
  // asked. `frames.endFrame()` closes the first frame before the caller shoots.
  Shown show(S step, bool dark, QSize size = testing::kScreenshotWindowSize) {
    PlatformLook::brightness().setValue(dark ? PlatformBrightness::dark : PlatformBrightness::light);
    PlatformLook::reducedMotion().setValue(true);  // no acorn, no confetti: still pictures
    Shown shown;
    shown.window = std::make_unique<QWidget>();
    // The scope reads the fixture's `language` field, so a test must change it before calling
    // `show`.
    shown.language = std::make_unique<testing::ScopedAppLanguage>(shown.window.get(), LocaleCode::fromName(language));
    shown.model = std::make_unique<ToonOnboardingModel>(ToonOnboarding::store(), [](const QString&, Json) {},
                                                        std::optional<std::optional<QString>>(QString("RU")));
    shown.model->begin(step);
    ToonScreenInputs in;
    in.model = shown.model.get();
    in.port = &portValue;
    in.acceptConsent = []() -> QCoro::Task<void> { co_return; };
    in.signInPanel = [](QWidget* parent, const ToonMetrics&) {
      auto* form = new QLabel("(the sign-in form)", parent);
      form->setAlignment(Qt::AlignCenter);
      form->setMinimumHeight(120);
      return form;
    };
    in.reveal = [] {};
    in.isPrepared = []() -> QCoro::Task<bool> { co_return false; };
    ToonScreenDeps deps;
    deps.time = &clock;
    deps.frames = &frames;
    deps.checkup = checkup.get();
    deps.flags = flags.get();
    deps.loops = loops.factory();
    // `pick` always answers 0, so every run takes the same choice.
    deps.pick = [](int) { return 0; };
    deps.loggedIn = [] { return true; };
    deps.emailOptinAsked = [] { return false; };
    deps.markEmailOptinAsked = []() -> QCoro::Task<void> { co_return; };
    deps.setCountry = [](QString) -> QCoro::Task<void> { co_return; };
    deps.accountCountry = [] { return QString("DE"); };
    shown.screen = new ToonOnboardingScreen(std::move(in), deps, shown.window.get());
    shown.window->resize(size);
    shown.screen->setGeometry(QRect(QPoint(), size));
    frames.endFrame();
    return shown;
  }
  // Every QVariantAnimation under `root` with a positive duration is moved to its end, for example
  // a 300 ms fade to 300. Animations with duration 0 are left alone.
  static void settleAnimations(QWidget* root) {
    for (auto* animation : root->findChildren<QVariantAnimation*>()) {
      if (animation->duration() > 0) animation->setCurrentTime(animation->duration());
    }
  }
  // Animations are settled first, and then the screen's geometry is set again to `size` before the
  // picture is taken. EXPECT rather than ASSERT lets a loop go on to its next shot after one
  // fails.
  void shoot(Shown& shown, const QString& name, QSize size = testing::kScreenshotWindowSize) {
    settleAnimations(shown.window.get());
    shown.screen->setGeometry(QRect(QPoint(), size));
    EXPECT_TRUE(testing::takeScreenshot(*shown.window, name, size));
  }

  QString language = "en";
  VirtualTime clock;
  testing::FakeFrames frames;
  testing::FakeToonLoops loops;
  std::unique_ptr<CheckupController> checkup;
  std::unique_ptr<ClientFlagsCenter> flags;
  // Holds the QuietPort set in SetUp. Each screen gets this value's address, not the port itself.
  ToonVpnPortValue portValue;
};

// Eleven steps, first in light and then in dark, plus the failed connect step in each. That makes
// 24 shots, and the dark names end in "-dark".
TEST_F(ToonScreenScreenshotTest, EachStepLightAndDark) {
  const std::pair<S, const char*> steps[] = {
      {S::consent, "toon-screen-consent"},       {S::slideVpn, "toon-screen-slide-vpn"},
      {S::slideHub, "toon-screen-slide-hub"},    {S::slideSplit, "toon-screen-slide-split"},
      {S::slideWifi, "toon-screen-slide-wifi"},  {S::from, "toon-screen-from"},
      {S::signIn, "toon-screen-sign-in"},        {S::connect, "toon-screen-connect"},
      {S::connecting, "toon-screen-connecting"}, {S::protected_, "toon-screen-protected"},
      {S::email, "toon-screen-email"},
  };
  for (bool dark : {false, true}) {
    for (const auto& [step, name] : steps) {
      SCOPED_TRACE(name);
      Shown shown = show(step, dark);
      shoot(shown, QString(name) + (dark ? "-dark" : ""));
    }
    // The connect step after a refused permission.
    Shown failed = show(S::connect, dark);
    // The denial is sent to the model after the screen exists, so the shot shows the screen's
    // answer to it rather than a starting state.
    failed.model->send(ToonProfileDenied{});
    shoot(failed, QString("toon-screen-connect-failed") + (dark ? "-dark" : ""));
  }
}

// The window is shown and exposed before `_leave` starts. Every finite animation is then set to
// half its duration, for example 400 ms to 200, so the shot catches the leave midway. The wide
// shot passes 1200 × 800 to both `show` and `shoot`, because `shoot` would otherwise reset the
// geometry to the default size.
TEST_F(ToonScreenScreenshotTest, LeavingAndWide) {
  Shown leaving = show(S::protected_, false);
  settleAnimations(leaving.window.get());
  leaving.window->resize(testing::kScreenshotWindowSize);
  leaving.window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(leaving.window.get()));
  leaving.screen->_leave(ToonFinish{false});
  for (auto* animation : leaving.window->findChildren<QVariantAnimation*>()) {
    if (animation->duration() > 0) animation->setCurrentTime(animation->duration() / 2);
  }
  leaving.screen->setGeometry(QRect(QPoint(), testing::kScreenshotWindowSize));
  EXPECT_TRUE(testing::takeScreenshot(*leaving.window, "toon-screen-leaving"));

  Shown wide = show(S::consent, false, QSize(1200, 800));
  shoot(wide, "toon-screen-wide", QSize(1200, 800));
}

// Nine steps, light only; slideSplit and slideWifi are not in the list. `language` is set before
// the first `show`, and the names already end in "-ar".
TEST_F(ToonScreenScreenshotTest, EachStepInArabic) {
  language = "ar";
  const std::pair<S, const char*> steps[] = {
      {S::consent, "toon-screen-consent-ar"},   {S::slideVpn, "toon-screen-slide-vpn-ar"},
      {S::slideHub, "toon-screen-slide-hub-ar"}, {S::from, "toon-screen-from-ar"},
      {S::signIn, "toon-screen-sign-in-ar"},     {S::connect, "toon-screen-connect-ar"},
      {S::connecting, "toon-screen-connecting-ar"}, {S::protected_, "toon-screen-protected-ar"},
      {S::email, "toon-screen-email-ar"},
  };
  for (const auto& [step, name] : steps) {
    SCOPED_TRACE(name);
    Shown shown = show(step, false);
    shoot(shown, name);
  }
}

}  // namespace
}  // namespace ostrel::ui
