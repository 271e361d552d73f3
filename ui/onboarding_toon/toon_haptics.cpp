/*
 * Gives the platform haptics as a single static object whose play ignores every haptic it is
 * given.
 */
#include "ui/onboarding_toon/toon_haptics.h"

namespace ostrel::ui {
namespace {

class NoHaptics final : public ToonHaptics {
 public:
  void play(ToonHaptic) override {}
};

}  // namespace

ToonHaptics& ToonHaptics::platform() {
  static NoHaptics none;
  return none;
}

}  // namespace ostrel::ui
