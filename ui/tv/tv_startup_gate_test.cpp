/*
 * Tests which screen TvStartupGate opens. It uses fake hooks that return labels named after their
 * screen, a session flag the test sets, a counter of provisioning acknowledgements, and
 * preferences opened over a fake backend.
 */
#include "ui/tv/tv_startup_gate.h"

#include <gtest/gtest.h>

#include <QLabel>

#include "platform/prefs/fake_backend.h"
#include "ui/first_run/privacy_consent_screen.h"
#include "ui/foundation/preferences.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/tv/tv_consent_screen.h"

namespace ostrel::ui {
namespace {

using platform::prefs::Values;

std::shared_ptr<Preferences> storeWith(Values values) {
  return testing::awaitTask(Preferences::open(std::make_shared<platform::prefs::FakeBackend>(std::move(values))));
}

QWidget* named(const QString& name) {
  auto* label = new QLabel(name);
  label->setObjectName(name);
  return label;
}

// The gate's hooks as fakes while a test runs.
class TvStartupGateTest : public testing::QtAppTest {
 protected:
  void SetUp() override {
    // The hooks are static, so they are saved here and restored in TearDown to keep the fakes out
    // of other tests.
    saved = {TvStartupGateHooks::home, TvStartupGateHooks::login, TvStartupGateHooks::loggedIn,
             TvStartupGateHooks::acknowledgeProvisioning};
    TvStartupGateHooks::home = [] { return named("tv-home"); };
    TvStartupGateHooks::login = [] { return named("tv-login"); };
    // The fake captures the fixture, so it reads `signedIn` at each call. A test can therefore
    // change the session between the start and a later choice.
    TvStartupGateHooks::loggedIn = [this] { return signedIn; };
    TvStartupGateHooks::acknowledgeProvisioning = [this] { ++acknowledgements; };
  }
  void TearDown() override {
    std::tie(TvStartupGateHooks::home, TvStartupGateHooks::login, TvStartupGateHooks::loggedIn,
             TvStartupGateHooks::acknowledgeProvisioning) = saved;
  }

  bool signedIn = false;
  int acknowledgements = 0;
  std::tuple<std::function<QWidget*()>, std::function<QWidget*()>, std::function<bool()>, std::function<void()>>
      saved;
};

TEST_F(TvStartupGateTest, ChoosesFromTheConsentTheOnboardingAndTheSession) {
  const struct {
    const char* name;
    Values stored;
    bool signedIn;
    const char* screen;
    int acknowledgements;
  } cases[] = {
      {"first start", {}, false, "tv-consent", 0},
      {"first start, signed in", {}, true, "tv-consent", 1},
      {"decided, signed in, not onboarded", {{"consentDecided", true}}, true, "tv-login", 1},
      {"decided, onboarded, no session", {{"consentDecided", true}, {"onboarded", true}}, false, "tv-login", 0},
      {"decided, onboarded, signed in", {{"consentDecided", true}, {"onboarded", true}}, true, "tv-home", 1},
  };
  // Each case gets a fresh store, a fresh gate and a zeroed counter. In the table, one
  // acknowledgement happens exactly where the session exists at start.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    signedIn = c.signedIn;
    acknowledgements = 0;
    TvStartupGate gate(storeWith(c.stored));
    ASSERT_NE(gate.screen(), nullptr);
    // The consent screen is not a hook, so "tv-consent" comes from TvConsentScreen itself.
    EXPECT_EQ(gate.screen()->objectName(), c.screen);
    EXPECT_EQ(acknowledgements, c.acknowledgements);
  }
}

TEST_F(TvStartupGateTest, AcceptingLeadsOnAndTheSessionIsAskedAgain) {
  ConsentAcceptSteps steps;  // nothing started; the choice "stored" at once
  // The save step completes at once, so acceptConsent finishes inside awaitTask without real
  // storage.
  steps.save = [](bool, bool) -> QCoro::Task<void> { co_return; };
  PrivacyConsentScreen::acceptSteps = steps;
  // Onboarded, but consent is still undecided, so the gate opens on consent.
  TvStartupGate gate(storeWith({{"onboarded", true}}));
  auto* consent = qobject_cast<TvConsentScreen*>(gate.screen());
  ASSERT_NE(consent, nullptr);
  // The session appears only after the gate was built. Reaching home therefore shows the session
  // is read again at the rebuild.
  signedIn = true;  // signed in since the start
  testing::awaitTask(consent->acceptConsent());
  EXPECT_FALSE(gate.needConsent());
  EXPECT_EQ(gate.screen()->objectName(), "tv-home");
  // The accept steps are static, so they are put back for other tests.
  PrivacyConsentScreen::acceptSteps = ConsentAcceptSteps::defaults();
}

}  // namespace
}  // namespace ostrel::ui
