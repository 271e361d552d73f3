// The steps of the cartoon onboarding with the form they are stored and
// logged under, the slides of a region, and the events that move the steps.
#pragma once

#include <QList>
#include <QString>
#include <optional>
#include <variant>

namespace ostrel::ui {

// `protected` is a C++ keyword: that step is protected_.
enum class OnboardingToonStep {
  consent,
  slideVpn,
  slideHub,
  slideSplit,
  slideWifi,
  from,
  signIn,
  connect,
  connecting,
  protected_,
  email,
  done,
};

// "toon_consent", "toon_slide_vpn", … "toon_done".
QString storedForm(OnboardingToonStep step);
// The step stored as exactly `text`; none for anything else.
std::optional<OnboardingToonStep> fromRaw(const std::optional<QString>& text);
// From `connect` to `email`: a signed-in account is needed.
bool needsSession(OnboardingToonStep step);
bool isSlide(OnboardingToonStep step);
// The slides for a region: four for "RU" (any case), three otherwise.
QList<OnboardingToonStep> slides(const std::optional<QString>& region);

// The events, each a value of its own.
struct ToonConsented {};
struct ToonNext {};
struct ToonCountryChosen {
  bool signedIn = false;
};
struct ToonSignedIn {};
struct ToonProfileGranted {};
struct ToonProfileDenied {};
struct ToonConnected {};
struct ToonConnectFailed {};
struct ToonFinish {
  bool withEmail = false;  // the e-mail step follows
};
struct ToonEmailDone {};
struct ToonLater {};
struct ToonBack {};

using OnboardingToonEvent =
    std::variant<ToonConsented, ToonNext, ToonCountryChosen, ToonSignedIn, ToonProfileGranted, ToonProfileDenied,
                 ToonConnected, ToonConnectFailed, ToonFinish, ToonEmailDone, ToonLater, ToonBack>;

}  // namespace ostrel::ui
