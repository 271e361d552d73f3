/*
 * Decides the first screen: consent while it is undecided, otherwise home only for a user who is
 * both onboarded and signed in.
 */
#include "ui/account/startup_choice.h"

#include "ui/foundation/preference_keys.h"
#include "ui/foundation/preferences.h"

namespace ostrel::ui {

StartupChoice::StartupChoice(const Preferences& prefs, bool loggedIn,
                             const std::function<void()>& acknowledgeProvisioning) {
  if (loggedIn && acknowledgeProvisioning) acknowledgeProvisioning();
  // An absent value counts the same as false, so consent is asked until it is stored as true.
  _needConsent = prefkeys::read(prefs, prefkeys::kConsentDecided) != true;
}

StartupScreen StartupChoice::choose(const Preferences& prefs, bool loggedIn) const {
  if (_needConsent) return StartupScreen::consent;
  const bool onboarded = prefkeys::read(prefs, prefkeys::kOnboarded) == true;
  return onboarded && loggedIn ? StartupScreen::home : StartupScreen::signIn;
}

}  // namespace ostrel::ui
