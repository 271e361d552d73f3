// The cartoon onboarding's step machine (which event moves which step where)
// and the store that keeps the current step so that an interrupted
// onboarding resumes.
#pragma once

#include <QList>
#include <memory>
#include <optional>

#include "ui/foundation/preferences.h"
#include "ui/onboarding_toon/onboarding_toon_step.h"

namespace ostrel::ui {

class OnboardingFlowToon {
 public:
  // A slide step outside the region's list starts at the list's first slide.
  OnboardingFlowToon(const std::optional<QString>& region, OnboardingToonStep start);

  OnboardingToonStep step() const { return _step; }
  const QList<OnboardingToonStep>& slideList() const { return _slides; }
  // The current step's place in the slide list; none off the list.
  std::optional<int> slideIndex() const;
  OnboardingToonStep storedStep() const { return _step; }
  bool failed() const { return _failed; }

  // Applies the event; answers whether the step changed. `done` ignores all.
  bool handle(const OnboardingToonEvent& event);
  void clearFailure() { _failed = false; }

  // Where a stored onboarding resumes; none when it does not.
  static std::optional<OnboardingToonStep> resume(bool signedInAndOnboarded, bool consentNeeded, bool onboarded,
                                                  std::optional<OnboardingToonStep> stored);

 private:
  OnboardingToonStep _step;
  QList<OnboardingToonStep> _slides;
  bool _failed = false;
};

// The step under "onboarding.toon.step".
class OnboardingToonStore {
 public:
  explicit OnboardingToonStore(std::shared_ptr<Preferences> preferences) : _preferences(std::move(preferences)) {}

  // None when nothing, or no stored form, is stored.
  std::optional<OnboardingToonStep> stored() const;
  // Not awaited by the flow; a failure is swallowed.
  QCoro::Task<void> write(OnboardingToonStep step);
  Preferences& preferences() const { return *_preferences; }

 private:
  std::shared_ptr<Preferences> _preferences;
};

}  // namespace ostrel::ui
