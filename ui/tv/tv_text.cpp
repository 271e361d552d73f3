/*
 * Makes a plain-text TV label in a given pixel size, weight and colour, with a transparent
 * background. A wrapping label gets its text through setReadingParagraph, any other through
 * setText.
 */
#include "ui/tv/tv_text.h"

#include <QLabel>

#include "ui/theme/reading_margins.h"

namespace ostrel::ui {

QLabel* tvText(QWidget* parent, const QString& key, const QString& text, int px, QFont::Weight weight, QRgb colour,
               bool wrap) {
  auto* label = new QLabel(parent);
  // An empty key leaves the object name unset.
  if (!key.isEmpty()) label->setObjectName(key);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(wrap);
  if (wrap) {
    setReadingParagraph(label, text);
  } else {
    label->setText(text);
  }
  QFont font = label->font();
  font.setPixelSize(px);
  font.setWeight(weight);
  label->setFont(font);
  label->setStyleSheet(QStringLiteral("background:transparent;color:%1;").arg(QColor::fromRgba(colour).name()));
  return label;
}

}  // namespace ostrel::ui
