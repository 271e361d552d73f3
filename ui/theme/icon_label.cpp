#include "ui/theme/icon_label.h"

#include <QEvent>
#include <QTransform>

namespace ostrel::ui {

QLabel* iconLabel(Icon icon, int size, QRgb colour, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setPixmap(iconPixmap(icon, size, QColor::fromRgba(colour), label->devicePixelRatioF()));
  label->setFixedSize(size, size);
  label->setStyleSheet(QStringLiteral("background:transparent;"));
  return label;
}

ForwardChevron::ForwardChevron(int size, QRgb colour, QWidget* parent)
    : QLabel(parent), _size(size), _colour(colour) {
  setFixedSize(size, size);
  setStyleSheet(QStringLiteral("background:transparent;"));
  draw();
}

void ForwardChevron::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::LayoutDirectionChange) draw();
}

void ForwardChevron::draw() {
  // The drawing points right.
  QPixmap chevron = iconPixmap(Icon::chevron, _size, QColor::fromRgba(_colour), devicePixelRatioF());
  if (layoutDirection() == Qt::RightToLeft) chevron = chevron.transformed(QTransform().scale(-1, 1));
  setPixmap(chevron);
}

}  // namespace ostrel::ui
