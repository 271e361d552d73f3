// The TV form-factor switches. This Windows build never runs as a TV: `init`
// sets both flags to false at every start; screens and the API client read the
// first one.
#pragma once

#include <optional>
#include <qcoro/qcorotask.h>

namespace ostrel::ui {

class TvPlatform {
 public:
  // The TV form-factor flag: the TV root, the TV sign-in route, the add-device
  // screen's TV layout and the API client's form-factor header follow it.
  // Unset until `init`.
  static inline std::optional<bool> isTv;
  // Whether the device reports TV hardware; kept for parity, nothing reads it.
  static inline std::optional<bool> isTvDevice;

  // Sets both flags to false.
  static QCoro::Task<void> init();

  // The form-factor flag, false while unset.
  static bool tv() { return isTv.value_or(false); }
};

}  // namespace ostrel::ui
