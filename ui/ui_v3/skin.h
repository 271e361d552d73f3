// Text styles of the alternative skin.
#pragma once

#include <QColor>
#include <QFont>

namespace ostrel::ui {

struct TextStyle {
  QColor color;
  QFont::Weight weight = QFont::Normal;
  qreal size = 14;

  // A font of the application's family with this weight and pixel size.
  QFont font() const;

  bool operator==(const TextStyle&) const = default;
};

class UiSkin {
 public:
  static constexpr QRgb kTitleColor = 0xFF22364A;

  // A title in the skin's title colour.
  static TextStyle title(QFont::Weight weight, qreal size);
};

}  // namespace ostrel::ui
