#include "ui/app/app_signin_wiring.h"

#include "ui/app/pet_startup_gate.h"
#include "ui/l10n/app_localizations.h"
#include "ui/links/deep_link_service.h"
#include "ui/onboarding_toon/toon_onboarding_host.h"
#include "ui/signin/pet_auth_screen.h"
#include "ui/signin/sign_in_neighbours.h"
#include "ui/signin/tv_approve_screen.h"

namespace ostrel::ui {

void installSignInScreens() {
  // The home page as the start-up gate builds it (installHomeScreen fills that).
  SignInNeighbours::home = [] {
    return StartupGateHooks::home ? StartupGateHooks::home() : StartupGateHooks::emptyPage();
  };
  // A TV-approval link while signed in opens the approval screen.
  DeepLinkService::tvApproveScreenBuilder = [](QString nonce) {
    return TvApproveScreen::wrapped(AppLocalizations::of(DeepLinkService::navigatorKey.currentContext()),
                                    std::move(nonce));
  };
  // The cartoon onboarding carries on by itself when it runs (never, in
  // this build: false).
  SignInNeighbours::toonContinueAfterSignIn = [](QWidget* context) -> QCoro::Task<bool> {
    co_return ToonOnboardingHost::continueAfterSignIn(context);
  };
}

QWidget* buildSignInScreen(QWidget* context) { return new PetAuthScreen(AppLocalizations::of(context)); }

}  // namespace ostrel::ui
