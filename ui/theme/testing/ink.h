// Test support: where a colour was drawn in a grab, to tell where a widget
// painted its icon and where its text (each in a colour of its own).
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QWidget>
#include <cstdlib>

namespace ostrel::ui::testing {

// The bounding box of the pixels of `widget`'s grab within `tolerance` of
// `colour` in each channel (anti-aliased edges fall outside); empty when none.
inline QRect inkOf(QWidget& widget, const QColor& colour, int tolerance = 40) {
  const QImage image = widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
  const qreal scale = image.devicePixelRatio();
  QRect box;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor pixel = image.pixelColor(x, y);
      if (std::abs(pixel.red() - colour.red()) <= tolerance && std::abs(pixel.green() - colour.green()) <= tolerance &&
          std::abs(pixel.blue() - colour.blue()) <= tolerance && pixel.alpha() > 200) {
        box |= QRect(int(x / scale), int(y / scale), 1, 1);
      }
    }
  }
  return box;
}

}  // namespace ostrel::ui::testing
