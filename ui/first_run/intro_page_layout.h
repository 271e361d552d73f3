// How an intro page of the onboarding lays out its picture for the height of
// its page box: a pure function, so the sizes can be checked as a table.
#pragma once

namespace ostrel::ui {

struct IntroPageLayout {
  static constexpr double kCompactBelow = 640;
  static constexpr double kFullGlow = 250;
  static constexpr double kMinGlow = 72;
  static constexpr double kCompactMaxWidth = 560;
  // Free space above and below a centred (not compact) page: 3 to 4.
  static constexpr double kAboveShare = 3.0 / 7.0;

  bool compact = false;
  double glow = kFullGlow;  // the glow's diameter
  double gap = 18;          // between the picture and the title

  // The square picture's side for a page whose full-size picture is `imageSize`.
  double pictureSide(double imageSize) const { return glow / kFullGlow * imageSize; }
};

// Compact below 640: the glow is then H − 290 kept within 72 … 250, and the
// gap 12; otherwise the glow is 250 and the gap 18.
IntroPageLayout introPageLayout(double height);

}  // namespace ostrel::ui
