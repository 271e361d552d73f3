/*
 * Drives PetStartupGate over preferences opened on an in-memory backend and the fake screens of
 * FakeStartupScreens. It checks which screen the first build picks for each mix of stored
 * decisions and session, and how a completed consent leads to a new build. It also checks that a
 * screen left as the empty page still paints the page colour.
 */
#include "ui/app/pet_startup_gate.h"

#include <gtest/gtest.h>

#include "platform/prefs/fake_backend.h"
#include "ui/app/testing/fake_startup_screens.h"
#include "ui/foundation/preferences.h"
#include "ui/foundation/testing/qt_app.h"

namespace ostrel::ui {
namespace {

using platform::prefs::Values;

// Waits for the open to finish before returning, because the gate's constructor expects a store
// whose local state is already loaded.
std::shared_ptr<Preferences> storeWith(Values values) {
  return testing::awaitTask(Preferences::open(std::make_shared<platform::prefs::FakeBackend>(std::move(values))));
}

class PetStartupGateTest : public testing::QtAppTest {
 protected:
  testing::FakeStartupScreens screens;
};

TEST_F(PetStartupGateTest, ChoosesFromTheStoredDecisionsAndTheSession) {
  struct Case {
    const char* name;
    Values stored;
    bool signedIn;
    const char* screen;
    int acknowledgements;
  };
  // Each row is one path through the choice. For example, "consent of another type" stores the
  // string "true" instead of a boolean and still lands on the consent screen. The acknowledgement
  // count is 1 exactly when the row is signed in, whichever screen is shown.
  const Case cases[] = {
      {"fresh profile", {}, false, "consent", 0},
      {"fresh profile, signed in", {}, true, "consent", 1},
      {"consent stored false", {{"consentDecided", false}, {"onboarded", true}}, true, "consent", 1},
      {"decided, not onboarded", {{"consentDecided", true}}, false, "onboarding", 0},
      {"decided, onboarded, signed out", {{"consentDecided", true}, {"onboarded", true}}, false, "onboarding", 0},
      {"decided, signed in, not onboarded", {{"consentDecided", true}, {"onboarded", false}}, true, "onboarding", 1},
      {"decided, onboarded, signed in", {{"consentDecided", true}, {"onboarded", true}}, true, "home", 1},
      {"consent of another type", {{"consentDecided", QString("true")}, {"onboarded", true}}, true, "consent", 1},
  };
  for (const Case& c : cases) {
    screens.signedIn = c.signedIn;
    // The fakes live across all cases, so their counters are reset before each new gate.
    screens.acknowledgements = 0;
    PetStartupGate gate(storeWith(c.stored));
    ASSERT_NE(gate.screen(), nullptr) << c.name;
    EXPECT_EQ(gate.screen()->objectName(), c.screen) << c.name;
    EXPECT_EQ(screens.acknowledgements, c.acknowledgements) << c.name;
    EXPECT_FALSE(gate._toonStep) << c.name;
  }
}

TEST_F(PetStartupGateTest, CompletedConsentLeadsToTheOnboardingAndDecidesAgain) {
  screens.signedIn = true;
  auto prefs = storeWith({{"onboarded", true}});
  PetStartupGate gate(prefs);
  ASSERT_EQ(gate.screen()->objectName(), "consent");
  EXPECT_TRUE(gate.needConsent());

  // Signed out since start-up: the next build asks the session again.
  screens.signedIn = false;
  // Runs the completion handed to privacyConsent, so the gate builds again and now reads the
  // signed-out session. Even so, the acknowledgement count stays at the one from initState and the
  // start step has been read once.
  screens.completeConsent();
  EXPECT_FALSE(gate.needConsent());
  EXPECT_EQ(gate.screen()->objectName(), "onboarding");
  EXPECT_EQ(screens.acknowledgements, 1) << "acknowledged once, at initState";
  EXPECT_EQ(screens.startStepReads, 1);

  QWidget* shown = gate.screen();
  // Once the consent is decided, a repeated completion must leave the same widget in place.
  screens.completeConsent();  // a second completion changes nothing
  EXPECT_EQ(gate.screen(), shown);
}

TEST_F(PetStartupGateTest, ACartoonOnboardingInProgressComesFirst) {
  screens.toonStep = QStringLiteral("protected");
  PetStartupGate gate(storeWith({}));
  EXPECT_EQ(gate.screen()->objectName(), "toon:protected");
}

TEST_F(PetStartupGateTest, UninstalledScreensAreEmptyPagesInThePageColour) {
  // A fresh profile leads to the consent, so this hook makes the consent screen the empty page
  // whose centre pixel is read.
  StartupGateHooks::privacyConsent = [](std::function<void()>) { return StartupGateHooks::emptyPage(); };
  PetStartupGate gate(storeWith({}));
  gate.resize(50, 50);
  const QImage image = gate.grab().toImage();
  EXPECT_EQ(image.pixel(25, 25), 0xFFF4F9FCu);
}

}  // namespace
}  // namespace ostrel::ui
