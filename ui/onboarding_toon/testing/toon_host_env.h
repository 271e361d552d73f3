// Test support: the cartoon onboarding's host over fakes. The navigator in
// English at 420 × 720 on virtual time, the cartoon kind chosen, the client
// flags' fetch counted and empty, the consent accepted without the outside
// services, and the host's builders making the home page over a fake
// controller, a fake sign-in panel and a recording event sink. A test
// installs its own screen builder.
#pragma once

#include <QCoreApplication>
#include <QLabel>
#include <QStringList>
#include <utility>
#include <vector>

#include "platform/prefs/fake_backend.h"
#include "ui/account/consent.h"
#include "ui/account/testing/account_test_env.h"
#include "ui/client_flags/client_flags_center.h"
#include "ui/first_run/privacy_consent_screen.h"
#include "ui/first_run/testing/quiet_consent_steps.h"
#include "ui/foundation/platform_look.h"
#include "ui/onboarding_toon/toon_onboarding.h"
#include "ui/onboarding_toon/toon_onboarding_host.h"
#include "ui/pet/testing/home_test_deps.h"

namespace ostrel::ui::testing {

class ToonHostEnv : public AccountTestEnvOn<QtAppTest> {
 protected:
  void SetUp() override {
    AccountTestEnvOn::SetUp();
    open({});
    showEnglishHome(nav);
    OnboardingChoice::overrideForTests(OnboardingKind::toon);
    ClientFlagsCenter::shared().resetForTests(&nav.time, [this]() -> QCoro::Task<std::optional<Json>> {
      ++flagFetches;
      co_return std::nullopt;
    });
    ConsentAcceptSteps steps = quietConsentSteps();
    steps.accountId = [] { return QString(); };
    PrivacyConsentScreen::acceptSteps = steps;

    ToonHostBuilders& b = ToonOnboardingHost::builders();
    saved = b;
    b.home = [this] {
      ++homesBuilt;
      return new PetHomePage(fakeHomeDeps(nav, frames, streak, controller, &log));
    };
    b.signInPanel = [this](QWidget* parent, const ToonMetrics&, const ObservableValue<bool>* busy) -> QWidget* {
      panelBusy = busy;
      auto* panel = new QLabel("sign-in panel", parent);
      panel->setObjectName("fake-sign-in-panel");
      return panel;
    };
    b.isPrepared = []() -> QCoro::Task<bool> { co_return false; };
    b.loggedIn = [this] { return signedIn; };
    b.sink = [this](const QString& name, Json properties) { events.emplace_back(name, std::move(properties)); };
    b.time = &nav.time;
    b.frames = &frames;
  }

  void TearDown() override {
    // Hosts and home pages go before the fakes they use, once the routes'
    // fade-out has run on the virtual time.
    nav.navigator.popUntilFirst();
    while (!nav.navigator.routes().empty()) nav.navigator.removeRoute(nav.navigator.routes().front());
    nav.time.advance(kToonRouteFade + std::chrono::milliseconds(100));
    settle();
    ToonOnboardingHost::builders() = saved;
    PrivacyConsentScreen::acceptSteps = ConsentAcceptSteps::defaults();
    ClientFlagsCenter::shared().resetForTests();
    PlatformLook::refresh();
    OnboardingChoice::overrideForTests(std::nullopt);
    ToonOnboarding::resetForTests();
    AccountTestEnvOn::TearDown();
  }

  // The account, the consent and the onboarding over stored `values`.
  void open(platform::prefs::Values values) {
    useBackend(std::move(values));
    start();
    ToonOnboarding::resetForTests();
    awaitTask(ToonOnboarding::init());
    awaitTask(Consent::init());
  }

  // Queued calls and deferred deletions run.
  static void settle() {
    for (int i = 0; i < 3; ++i) {
      QCoreApplication::processEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }

  QStringList eventNames() const {
    QStringList names;
    for (const auto& [name, properties] : events) names << name;
    return names;
  }

  TestNavigator nav;
  FakeFrames frames;
  StreakModel streak{nav.time};
  QStringList log;
  FakeHomeController* controller = nullptr;
  std::vector<std::pair<QString, Json>> events;
  const ObservableValue<bool>* panelBusy = nullptr;
  ToonHostBuilders saved;
  bool signedIn = false;
  int homesBuilt = 0;
  int flagFetches = 0;
};

}  // namespace ostrel::ui::testing
