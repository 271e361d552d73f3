// The TV application's theme: dark, seeded from the accent. Pages on
// 0xFF0B1020, surfaces 0xFF141A2E with white text, input fields filled with
// the surface colour and outlined 2 px in 0xFF2A3350 (radius 14), 3 px white
// while focused, hints in the secondary text colour, progress in the accent.
#pragma once

#include <QPalette>
#include <QString>

class QWidget;

namespace ostrel::ui {

struct TvTheme {
  QPalette palette;
  QString styleSheet;
};

class Tv {
 public:
  static TvTheme theme();
  // Applies the theme to `root` and so to every widget below it.
  static void applyTheme(QWidget* root);
};

}  // namespace ostrel::ui
