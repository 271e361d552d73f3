/*
 * Drives the real first-run screens through the start-up gate on a fresh profile. Accepting the
 * consent must lead to the onboarding and record the decision. A failing preference write must
 * leave the consent as the gate's page.
 */
#include "ui/app/app_first_run_wiring.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include "ui/app/pet_startup_gate.h"
#include "ui/app/testing/fake_startup_screens.h"
#include "ui/first_run/pet_onboarding.h"
#include "ui/first_run/privacy_consent_screen.h"
#include "ui/first_run/testing/first_run_env.h"
#include "ui/first_run/testing/quiet_consent_steps.h"
#include "ui/foundation/preferences.h"
#include "ui/foundation/testing/find_by_key.h"
#include "ui/foundation/testing/run_loop_until.h"

namespace ostrel::ui {
namespace {

class FirstRunWiringTest : public testing::FirstRunEnv {
 protected:
  void SetUp() override {
    FirstRunEnv::SetUp();
    // The consent screen's accept steps are replaced with the quiet test steps before any screen
    // is built.
    ConsentAcceptSteps steps = testing::quietConsentSteps();
    PrivacyConsentScreen::acceptSteps = steps;
  }
  testing::FakeStartupScreens screens;  // puts the hooks back afterwards
};

TEST_F(FirstRunWiringTest, AFreshProfileShowsTheConsentAndAcceptingLeadsToTheOnboarding) {
  installFirstRunScreens();
  auto prefs = testing::awaitTask(Preferences::instance());
  auto* gate = show(new PetStartupGate(prefs));
  ASSERT_NE(qobject_cast<PrivacyConsentScreen*>(gate->screen()), nullptr);
  testing::findByKey<QPushButton>(gate->screen(), "privacy-consent-accept")->click();
  testing::runLoopUntil([&] { return qobject_cast<PetOnboarding*>(gate->screen()) != nullptr; });
  EXPECT_NE(qobject_cast<PetOnboarding*>(gate->screen()), nullptr);
  EXPECT_TRUE(Consent::decided());
}

TEST_F(FirstRunWiringTest, AFailedAcceptKeepsTheConsentAsTheGatesPage) {
  installFirstRunScreens();
  auto prefs = testing::awaitTask(Preferences::instance());
  auto* gate = show(new PetStartupGate(prefs));
  QWidget* consent = gate->screen();
  // Preference writes fail from here until the reset below, so the accept cannot be stored.
  prefsBackend->FailWrite(QStringLiteral("disk_full"));
  testing::findByKey<QPushButton>(consent, "privacy-consent-accept")->click();
  // There is no state change to wait for, so the test waits briefly and checks that the page
  // stayed.
  QTest::qWait(50);
  EXPECT_EQ(gate->screen(), consent);
  // Restores writes so that the failure does not reach later tests.
  prefsBackend->FailWrite(std::nullopt);
}

}  // namespace
}  // namespace ostrel::ui
