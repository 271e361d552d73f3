// How the platform asks the program to look and move: its brightness (light
// or dark), whether the user asked for reduced motion, and the text scale.
// Three process-wide readings that follow the platform; tests set them
// directly (setValue) and refresh() reads the platform again.
#pragma once

#include <QPalette>

#include "ui/foundation/observable.h"

namespace ostrel::ui {

enum class PlatformBrightness { light, dark };

// Dark when the palette's window colour is darker than mid-grey.
PlatformBrightness brightnessOf(const QPalette& palette);

class PlatformLook {
 public:
  // Follows the application palette and the platform theme from the first
  // question on. Qt 6.4 has no colour-scheme hint: on this OS the palette
  // tells; a Windows build reads the user's app theme setting.
  static ObservableValue<PlatformBrightness>& brightness();
  // This OS exposes no such setting to Qt: false. A Windows build reads the
  // system's animation setting.
  static ObservableValue<bool>& reducedMotion();
  // 1 on a desktop, where the user's text size reaches the program through
  // its fonts.
  static ObservableValue<double>& textScale();

  // Reads all three from the platform again (after a test set them).
  static void refresh();
};

}  // namespace ostrel::ui
