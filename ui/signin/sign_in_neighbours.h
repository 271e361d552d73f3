// What the steps after a sign-in reach in areas above this one, bound by the
// `app` target's wiring; tests install fakes and restore the defaults.
#pragma once

#include <QWidget>
#include <functional>
#include <qcoro/qcorotask.h>

namespace ostrel::ui {

struct SignInNeighbours {
  // continueAfterSignIn of ToonOnboardingHost: true when the cartoon
  // onboarding carries on by itself. Unbound: false, as in this build.
  static std::function<QCoro::Task<bool>(QWidget* context)> toonContinueAfterSignIn;
  // The home page as the start-up gate builds it (PetHomePage). Unbound: an
  // empty page in the page colour.
  static std::function<QWidget*()> home;

  // Both back to their unbound forms.
  static void restoreDefaults();
};

}  // namespace ostrel::ui
