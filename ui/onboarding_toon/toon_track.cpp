/*
 * Returns a key-framed value at a time `t`: the keys are walked in order, adding up their seconds
 * until the one whose span holds `t`, and the value is eased from the previous key's value to that
 * key's value.
 */
#include "ui/onboarding_toon/toon_track.h"

#include <algorithm>

#include "ui/theme/toon_curves.h"

namespace ostrel::ui {

double _track(const ToonTrackKeys& keys, double t) {
  if (keys.empty()) return 0;
  static const QEasingCurve easeInOut = toonCurves::easeInOut();
  double start = 0;
  double previous = keys.front().first;
  for (const auto& [value, seconds] : keys) {
    const double end = start + seconds;
    if (end >= t) {
      // A span of 0 seconds or less counts as finished, so its value jumps in. Example: keys
      // (0,1),(10,2) at t=2 give fraction (2−1)/2 = 0.5 and 0 + 10 × the eased 0.5.
      const double fraction = seconds <= 0 ? 1.0 : std::clamp((t - start) / seconds, 0.0, 1.0);
      return previous + (value - previous) * easeInOut.valueForProgress(fraction);
    }
    previous = value;
    start = end;
  }
  return keys.back().first;
}

}  // namespace ostrel::ui
