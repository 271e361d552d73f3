// The taps and buzzes the cartoon onboarding gives on its steps. The desktop
// has no haptic engine: the production form does nothing; tests record.
#pragma once

namespace ostrel::ui {

enum class ToonHaptic { selectionClick, lightImpact, mediumImpact, heavyImpact, vibrate };

class ToonHaptics {
 public:
  virtual ~ToonHaptics() = default;
  virtual void play(ToonHaptic haptic) = 0;

  // The platform's: nothing on this one.
  static ToonHaptics& platform();
};

}  // namespace ostrel::ui
