/*
 * Turns text styles into fonts and builds title styles in the fixed title colour.
 */
#include "ui/ui_v3/skin.h"

namespace ostrel::ui {

QFont TextStyle::font() const {
  QFont font;
  font.setWeight(weight);
  // The size is rounded to whole pixels and kept at least 1, so 0.4 becomes 1.
  font.setPixelSize(qMax(1, qRound(size)));
  return font;
}

TextStyle UiSkin::title(QFont::Weight weight, qreal size) {
  return TextStyle{QColor::fromRgba(kTitleColor), weight, size};
}

}  // namespace ostrel::ui
