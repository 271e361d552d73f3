/*
 * Computes the intro page's compact flag, glow diameter and picture gap from the page height
 * alone.
 */
#include "ui/first_run/intro_page_layout.h"

#include <algorithm>

namespace ostrel::ui {

IntroPageLayout introPageLayout(double height) {
  IntroPageLayout layout;
  layout.compact = height < IntroPageLayout::kCompactBelow;
  if (layout.compact) {
    // For example, height 500 gives 210 and 400 gives 110, while 300 gives 10 and is raised to 72.
    layout.glow = std::clamp(height - 290, IntroPageLayout::kMinGlow, IntroPageLayout::kFullGlow);
    layout.gap = 12;
  }
  return layout;
}

}  // namespace ostrel::ui
