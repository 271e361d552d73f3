#include "ui/app/app_signin_wiring.h"

#include "ui/app/pet_startup_gate.h"
#include "ui/signin/sign_in_neighbours.h"

namespace ostrel::ui {

void installSignInScreens() {
  // The home page as the start-up gate builds it (installHomeScreen fills that).
  SignInNeighbours::home = [] {
    return StartupGateHooks::home ? StartupGateHooks::home() : StartupGateHooks::emptyPage();
  };
  // SignInNeighbours::toonContinueAfterSignIn stays unbound until the cartoon
  // onboarding's host binds it: false, as this build never runs it.
}

}  // namespace ostrel::ui
