/*
 * Gives figures a font whose digits share one advance. hasTabularDigits measures "1" to "9"
 * against "0", and tabularFigures returns the font unchanged when they match, else the system's
 * fixed-pitch font with the same size, weight and italic. leftToRightRun wraps a code in
 * directional isolates.
 */
#include "ui/theme/tabular_figures.h"

#include <QFontDatabase>
#include <QFontMetricsF>

namespace ostrel::ui {

bool hasTabularDigits(const QFont& font) {
  const QFontMetricsF metrics(font);
  const qreal zero = metrics.horizontalAdvance(QLatin1Char('0'));
  for (char digit = '1'; digit <= '9'; ++digit) {
    if (!qFuzzyCompare(metrics.horizontalAdvance(QLatin1Char(digit)), zero)) return false;
  }
  return true;
}

QFont tabularFigures(const QFont& font) {
  if (hasTabularDigits(font)) return font;
  QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  // A font set in points has no pixel size (it reads -1), so the size is copied in whichever unit
  // the font carries.
  if (font.pixelSize() > 0) {
    fixed.setPixelSize(font.pixelSize());
  } else {
    fixed.setPointSizeF(font.pointSizeF());
  }
  fixed.setWeight(font.weight());
  fixed.setItalic(font.italic());
  return fixed;
}

QString leftToRightRun(const QString& code) {
  // Left-to-right isolate … pop directional isolate.
  return QChar(0x2066) + code + QChar(0x2069);
}

}  // namespace ostrel::ui
