// The TV snack bar: a short notice that floats 48 from the sides and 27 from
// the bottom of the navigator (0xFF26314F, white 18, radius 14) for 5 s on the
// navigator's time; a new one replaces the one showing at once. Nothing shows
// where there is no navigator to host it.
#pragma once

#include <QString>
#include <chrono>

class QWidget;

namespace ostrel::ui {

struct TvSnackLook {
  static constexpr int kSideMargin = 48;
  static constexpr int kBottomMargin = 27;
  static constexpr int kRadius = 14;
  static constexpr std::chrono::milliseconds kDisplayTime{5000};
};

void showTvSnack(QWidget* context, const QString& text);

// The snack showing on `context`'s navigator, null when none shows.
QWidget* tvSnackShown(QWidget* context);

}  // namespace ostrel::ui
