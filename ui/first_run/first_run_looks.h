// The looks the first-run pages share: plain-text labels in a size and
// weight, underlined text links, and the soft white glow behind a picture.
#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QRect>
#include <QString>

namespace ostrel::ui {

// A label named `name` showing `text` as written, `px` logical pixels high in
// `weight` and `colour`, wrapped unless told otherwise.
QLabel* firstRunLabel(QWidget* parent, const char* name, const QString& text, qreal px, QFont::Weight weight,
                      QRgb colour, Qt::Alignment alignment, bool wrap = true);

// A text link: underlined, in the dark accent colour, no frame.
QPushButton* firstRunLink(QWidget* parent, const char* name, const QString& text);

// A round white glow filling `box` on `widget`, fading out to its edge.
void paintSoftGlow(QWidget& widget, const QRectF& box);

}  // namespace ostrel::ui
