/*
 * Builds the widgets the first-run pages share. Labels take their colour from a stylesheet and
 * their size from a sized font. Links are flat, underlined buttons parented to the given widget. A
 * radial white glow is painted into a box of a widget during its paint.
 */
#include "ui/first_run/first_run_looks.h"

#include <QPainter>
#include <QRadialGradient>

#include "ui/theme/pet_theme.h"
#include "ui/theme/reading_margins.h"
#include "ui/theme/widget_looks.h"

namespace ostrel::ui {

QLabel* firstRunLabel(QWidget* parent, const char* name, const QString& text, qreal px, QFont::Weight weight,
                      QRgb colour, Qt::Alignment alignment, bool wrap) {
  // The colour goes in as CSS text built from the ARGB value; QColor::fromRgba keeps its alpha.
  QLabel* label = plainLabel(parent, name, QStringLiteral("color:%1;").arg(cssColor(QColor::fromRgba(colour))));
  label->setWordWrap(wrap);
  label->setAlignment(alignment);
  // A wrapping text lays its right-to-left lines flush with the reading edge.
  if (wrap) {
    setReadingParagraph(label, text);
  } else {
    label->setText(text);
  }
  label->setFont(sizedFont(label, px, weight));
  return label;
}

QPushButton* firstRunLink(QWidget* parent, const char* name, const QString& text) {
  auto* link = new QPushButton(text, parent);
  link->setObjectName(QString::fromLatin1(name));
  link->setFlat(true);
  link->setCursor(Qt::PointingHandCursor);
  // 14 px demi-bold, plus an underline, gives the link its look without a frame.
  QFont font = sizedFont(link, 14, QFont::DemiBold);
  font.setUnderline(true);
  link->setFont(font);
  link->setStyleSheet(QStringLiteral("QPushButton { color:%1; background:transparent; border:none; padding:4px 2px; }")
                          .arg(cssColor(QColor::fromRgba(petColors::darkAccent))));
  return link;
}

void paintSoftGlow(QWidget& widget, const QRectF& box) {
  QPainter painter(&widget);
  painter.setRenderHint(QPainter::Antialiasing);
  // The radius follows the width only; a box taller than wide fades to clear before its top and
  // bottom edges, because past the radius the gradient pads with its last stop.
  QRadialGradient glow(box.center(), box.width() / 2.0);
  // Near-opaque white at the centre, alpha 150 at 70% of the radius, and fully clear at the edge.
  glow.setColorAt(0, QColor(255, 255, 255, 242));
  glow.setColorAt(0.7, QColor(255, 255, 255, 150));
  glow.setColorAt(1, QColor(255, 255, 255, 0));
  // No pen, so the ellipse is drawn without an outline.
  painter.setPen(Qt::NoPen);
  painter.setBrush(glow);
  painter.drawEllipse(box);
}

}  // namespace ostrel::ui
