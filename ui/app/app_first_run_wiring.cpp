/*
 * Points the start-up gate's consent and onboarding hooks at the real first-run screens, and hands
 * the consent screen the gate's completion callback.
 */
#include "ui/app/app_first_run_wiring.h"

#include "ui/app/pet_startup_gate.h"
#include "ui/first_run/pet_onboarding.h"
#include "ui/first_run/privacy_consent_screen.h"

namespace ostrel::ui {

void installFirstRunScreens() {
  StartupGateHooks::privacyConsent = [](std::function<void()> onCompleted) -> QWidget* {
    return new PrivacyConsentScreen(std::move(onCompleted));
  };
  StartupGateHooks::onboarding = []() -> QWidget* { return new PetOnboarding; };
}

}  // namespace ostrel::ui
