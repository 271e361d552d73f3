#include "ui/app/app_toon_wiring.h"

#include "ui/account/sign_in_seams.h"
#include "ui/app/pet_startup_gate.h"
#include "ui/app/startup_sequence.h"
#include "ui/client_flags/client_flags_center.h"
#include "ui/l10n/app_localizations.h"
#include "ui/links/deep_link_service.h"
#include "ui/onboarding_toon/toon_onboarding.h"
#include "ui/onboarding_toon/toon_onboarding_host.h"
#include "ui/onboarding_toon/toon_onboarding_screen.h"
#include "ui/pet/pet_home_page.h"
#include "ui/signin/pet_auth_screen.h"
#include "ui/ui_v3/ui_rollout.h"

namespace ostrel::ui {
namespace {

// The sign-in completion asks the cartoon onboarding whether it runs.
class ToonOnboardingStoredProgress final : public ToonOnboardingProgress {
 public:
  QCoro::Task<bool> inProgress() override { co_return ToonOnboarding::inProgress(); }
};

}  // namespace

void installToonOnboarding() {
  // The start-up gate asks where the cartoon onboarding starts (never, in
  // this build: the onboarding choice answers the legacy kind) and builds
  // the host there.
  StartupGateHooks::toonStartStep = []() -> std::optional<QString> {
    const std::optional<OnboardingToonStep> step = ToonOnboarding::startStep();
    if (!step) return std::nullopt;
    return storedForm(*step);
  };
  StartupGateHooks::toonOnboarding = [](const QString& step) -> QWidget* {
    const std::optional<OnboardingToonStep> start = fromRaw(step);
    if (!start) return StartupGateHooks::emptyPage();
    return new ToonOnboardingHost(*start);
  };
  ToonOnboardingProgress::install(std::make_shared<ToonOnboardingStoredProgress>());
  // The rollout's live refresh forces the client flags' (never called here:
  // live refresh is not supported on this platform).
  UiRollout::shared()._liveRefresh = [] { return ClientFlagsCenter::shared().refresh(true); };

  // The hidden home page is the one the start-up gate builds.
  ToonOnboardingHost::builders().home = []() -> PetHomePage* {
    QWidget* made = StartupGateHooks::home ? StartupGateHooks::home() : nullptr;
    auto* home = qobject_cast<PetHomePage*>(made);
    if (home == nullptr) delete made;
    return home;
  };
  // The cartoon screen over the host's inputs.
  ToonOnboardingHost::builders().screen = &ToonOnboardingScreen::build;
  // The sign-in screen in its panel form, held still while a completed
  // sign-in is handed over.
  ToonOnboardingHost::builders().signInPanel = [](QWidget* parent, const ToonMetrics& metrics,
                                                  const ObservableValue<bool>* busy) -> QWidget* {
    const AppLocalizations& texts = AppLocalizations::of(DeepLinkService::navigatorKey.currentContext());
    auto* panel = new PetAuthScreen(texts, metrics, busy->value(), {}, parent);
    QObject::connect(busy, &Observable::changed, panel, [panel, busy] { panel->setBusy(busy->value()); });
    return panel;
  };
}

void installToonStartupSteps(PetStartupSteps& steps) {
  // These run at every start; this build never chooses the cartoon
  // onboarding, so they change nothing while nothing is stored.
  steps.toonOnboardingInit = &ToonOnboarding::init;
  steps.clientFlagsInit = [] { return ClientFlagsCenter::shared().init(); };
  steps.finishInterrupted = &ToonOnboarding::finishInterrupted;
  steps.sendPendingComplete = &ToonOnboarding::sendPendingComplete;
}

}  // namespace ostrel::ui
