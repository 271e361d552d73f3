// The start-up gates' one decision, shared by the desktop and the TV roots:
// what the user sees first. Consent is decided once per start; whether the
// user is onboarded and signed in is read again at every choice.
#pragma once

#include <functional>

namespace ostrel::ui {

class Preferences;

enum class StartupScreen {
  consent,  // the privacy consent, still to be given
  home,     // onboarded and signed in
  signIn,   // the onboarding or sign-in route of the form factor
};

class StartupChoice {
 public:
  // Once per start: when `loggedIn`, a leftover e-mail provisioning is
  // discarded (`acknowledgeProvisioning`, started and not awaited); consent is
  // needed while "consentDecided" is not true.
  StartupChoice(const Preferences& prefs, bool loggedIn, const std::function<void()>& acknowledgeProvisioning);

  bool needConsent() const { return _needConsent; }
  // The consent was given: later choices skip it.
  void consentGiven() { _needConsent = false; }

  StartupScreen choose(const Preferences& prefs, bool loggedIn) const;

 private:
  bool _needConsent = true;
};

}  // namespace ostrel::ui
