/*
 * Paints two small parts of the update banner. UpdateBadge fills a fixed 40×40 circle and strokes
 * a download-into-tray symbol around its centre. ClampedText is a height-for-width widget. It
 * breaks its text into at most a set number of lines with breakLines, and both layout measurement
 * and painting go through linesAt, so the height reserved always matches the lines drawn.
 */
#include "ui/shell/update_banner_parts.h"

#include <QPainter>
#include <QPainterPath>

#include "ui/theme/wrapped_label.h"

namespace ostrel::ui {

UpdateBadge::UpdateBadge(QColor foreground, QColor background, QWidget* parent)
    : QWidget(parent), _foreground(foreground), _background(background) {
  // The symbol reaches 9 px from the centre, which keeps it well inside the 20 px radius.
  setFixedSize(40, 40);
}

void UpdateBadge::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(_background);
  painter.drawEllipse(rect());
  QPen pen(_foreground, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  const QPointF c = QRectF(rect()).center();
  painter.drawLine(QPointF(c.x(), c.y() - 9), QPointF(c.x(), c.y() + 3));                    // the arrow's shaft
  // The arrow head runs from 5 px either side, 2 px above centre, down to the shaft's tip 3 px
  // below centre.
  painter.drawPolyline(QPolygonF({{c.x() - 5, c.y() - 2}, {c.x(), c.y() + 3}, {c.x() + 5, c.y() - 2}}));
  painter.drawPolyline(QPolygonF({{c.x() - 9, c.y() + 3}, {c.x() - 9, c.y() + 9}, {c.x() + 9, c.y() + 9},
                                  {c.x() + 9, c.y() + 3}}));  // the tray
}

ClampedText::ClampedText(QString text, int maxLines, QColor color, QWidget* parent)
    : QWidget(parent), _text(std::move(text)), _maxLines(maxLines), _color(color) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

QStringList ClampedText::linesAt(int width) const { return breakLines(_text, font(), width, _maxLines); }

int ClampedText::heightForWidth(int width) const {
  // An empty text still reserves one line. Three lines at a 17 px line spacing, for example, give
  // 51.
  return qMax<qsizetype>(1, linesAt(width).size()) * fontMetrics().lineSpacing();
}

// With no width known yet, the hint is measured at a nominal 200 px.
QSize ClampedText::sizeHint() const { return {200, heightForWidth(200)}; }

void ClampedText::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(_color);
  // The first baseline sits at the ascent, so the first line's top touches y = 0, matching the
  // height from heightForWidth.
  int y = fontMetrics().ascent();
  for (const QString& line : linesAt(width())) {
    painter.drawText(0, y, line);
    y += fontMetrics().lineSpacing();
  }
}

}  // namespace ostrel::ui
