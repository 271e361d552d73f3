#include "ui/app/app_toon_wiring.h"

#include <gtest/gtest.h>

#include "platform/prefs/fake_backend.h"
#include "ui/account/consent.h"
#include "ui/account/sign_in_seams.h"
#include "ui/account/testing/account_test_env.h"
#include "ui/app/app_home_wiring.h"
#include "ui/app/app_signin_wiring.h"
#include "ui/app/pet_startup_gate.h"
#include "ui/app/startup_sequence.h"
#include "ui/app/testing/fake_startup_screens.h"
#include "ui/client_flags/client_flags_center.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/onboarding_toon/toon_onboarding.h"
#include "ui/onboarding_toon/toon_onboarding_host.h"
#include "ui/onboarding_toon/toon_onboarding_model.h"
#include "ui/pet/pet_home_page.h"
#include "ui/signin/sign_in_neighbours.h"

namespace ostrel::ui {
namespace {

// The `app` target's wiring as the entry runs it, then each seam of the
// cartoon onboarding read back.
class ToonWiringTest : public testing::AccountTestEnvOn<testing::QtAppTest> {
 protected:
  void SetUp() override {
    // Work an earlier test's screens left queued runs here, not in this
    // test's waits (the sign-in wiring test's screen calls a hook it has
    // since put back).
    try {
      for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    } catch (const std::exception&) {
    }
    AccountTestEnvOn::SetUp();
    savedBuilders = ToonOnboardingHost::builders();
    // No backend in this test: the flags are fetched from nowhere.
    ClientFlagsCenter::shared().resetForTests(nullptr, []() -> QCoro::Task<std::optional<Json>> {
      co_return std::nullopt;
    });
    installHomeScreen();
    installToonOnboarding();
    installSignInScreens();
    installToonStartupSteps(steps);
  }
  void TearDown() override {
    ToonOnboardingHost::builders() = savedBuilders;
    SignInNeighbours::restoreDefaults();
    ClientFlagsCenter::shared().resetForTests();
    OnboardingChoice::overrideForTests(std::nullopt);
    ToonOnboarding::resetForTests();
    AccountTestEnvOn::TearDown();
  }
  // The account, the consent and the wired start-up step of the onboarding
  // over stored `values`.
  void open(platform::prefs::Values values) {
    useBackend(std::move(values));
    start();
    testing::awaitTask(Consent::init());
    ToonOnboarding::resetForTests();
    ToonOnboarding::useSinkForTests([](const QString&, Json) {});
    testing::awaitTask(steps.toonOnboardingInit());
  }
  platform::prefs::Values stored() { return storedPrefs(); }

  testing::FakeStartupScreens screens;  // puts the gate's hooks back afterwards
  PetStartupSteps steps;
  ToonHostBuilders savedBuilders;
};

TEST_F(ToonWiringTest, TheStartUpStepsAreTheCartoonOnboardingsAndTheFlags) {
  open({{"onboarding.toon.step", QString("toon_protected")}, {"clientFlags.v1", QString(R"({"email_optin":false})")}});
  testing::awaitTask(steps.finishInterrupted());
  EXPECT_EQ(std::get<QString>(stored().at("onboarding.toon.completePending")), "1");
  EXPECT_EQ(std::get<QString>(stored().at("onboarding.toon.step")), "toon_done");
  testing::awaitTask(steps.clientFlagsInit());
  EXPECT_FALSE(ClientFlagsCenter::shared().current().emailOptin);
  EXPECT_TRUE(ClientFlagsCenter::shared().current().onboardingSniff);
  testing::awaitTask(steps.sendPendingComplete());
  EXPECT_FALSE(stored().contains("onboarding.toon.completePending"));
}

TEST_F(ToonWiringTest, TheGateAndTheSignInAskTheCartoonOnboarding) {
  open({{"onboarding.toon.step", QString("toon_connect")}});
  // This build: the legacy kind, so none of it runs.
  EXPECT_EQ(StartupGateHooks::toonStartStep(), std::nullopt);
  EXPECT_FALSE(testing::awaitTask(ToonOnboardingProgress::current().inProgress()));
  QWidget context;
  EXPECT_FALSE(testing::awaitTask(SignInNeighbours::toonContinueAfterSignIn(&context)));

  // The cartoon kind chosen: the same seams answer from the stored step
  // (signed out, a stored connect resumes at the sign-in).
  OnboardingChoice::overrideForTests(OnboardingKind::toon);
  EXPECT_EQ(StartupGateHooks::toonStartStep(), std::optional<QString>("toon_sign_in"));
  EXPECT_TRUE(testing::awaitTask(ToonOnboardingProgress::current().inProgress()));
  // The host shows the cartoon screen; its clips' players stay out of this
  // test, so the host is built here without it.
  EXPECT_TRUE(ToonOnboardingHost::builders().screen);
  ToonOnboardingHost::builders().screen = {};
  std::unique_ptr<QWidget> page(StartupGateHooks::toonOnboarding("toon_connect"));
  auto* host = qobject_cast<ToonOnboardingHost*>(page.get());
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(host->model().step(), OnboardingToonStep::connect);
  EXPECT_TRUE(ToonOnboarding::covering().value());
  page.reset();
  EXPECT_FALSE(ToonOnboarding::covering().value());
  // The sign-in step's panel is the sign-in screen's panel form.
  EXPECT_TRUE(ToonOnboardingHost::builders().signInPanel);
  // Its hidden home page is the gate's.
  ASSERT_TRUE(ToonOnboardingHost::builders().home);
  std::unique_ptr<PetHomePage> home(ToonOnboardingHost::builders().home());
  EXPECT_NE(home, nullptr);
}

}  // namespace
}  // namespace ostrel::ui
