#include "ui/theme/icon_label.h"

#include <QEvent>
#include <QPainter>
#include <QTransform>

namespace ostrel::ui {

QLabel* iconLabel(Icon icon, int size, QRgb colour, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setPixmap(iconPixmap(icon, size, QColor::fromRgba(colour), label->devicePixelRatioF()));
  label->setFixedSize(size, size);
  label->setStyleSheet(QStringLiteral("background:transparent;"));
  return label;
}

void paintReadingIcon(QPainter& painter, const QRectF& box, Icon icon, const QColor& colour,
                      Qt::LayoutDirection direction) {
  const bool showsDirection = icon == Icon::chevron || icon == Icon::openInNew || icon == Icon::logout;
  if (direction != Qt::RightToLeft || !showsDirection) {
    paintIcon(painter, box, icon, colour);
    return;
  }
  painter.save();
  painter.translate(box.left() + box.right(), 0);
  painter.scale(-1, 1);
  paintIcon(painter, box, icon, colour);
  painter.restore();
}

DirectionalIcon::DirectionalIcon(Icon icon, int size, QRgb colour, QWidget* parent)
    : QLabel(parent), _icon(icon), _size(size), _colour(colour) {
  setFixedSize(size, size);
  setStyleSheet(QStringLiteral("background:transparent;"));
  draw();
}

void DirectionalIcon::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::LayoutDirectionChange) draw();
}

void DirectionalIcon::draw() {
  QPixmap drawing = iconPixmap(_icon, _size, QColor::fromRgba(_colour), devicePixelRatioF());
  if (layoutDirection() == Qt::RightToLeft) drawing = drawing.transformed(QTransform().scale(-1, 1));
  setPixmap(drawing);
}

}  // namespace ostrel::ui
