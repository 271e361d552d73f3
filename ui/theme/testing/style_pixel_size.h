// Test support: the font size a widget's style sheet gives it.
#pragma once

#include <QFont>
#include <QWidget>

namespace ostrel::ui::testing {

// In logical pixels; fractions go through points, read at 96 dpi.
inline double stylePixelSize(QWidget* w) {
  w->ensurePolished();
  const QFont f = w->font();
  return f.pixelSize() > 0 ? f.pixelSize() : f.pointSizeF() / 0.75;
}

}  // namespace ostrel::ui::testing
