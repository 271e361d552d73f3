/*
 * Renders icons that mirror in right-to-left layouts, and only chevron, openInNew and logout are
 * mirrored. readingPixmap flips a rendered pixmap, while paintReadingIcon flips the painter
 * instead. setReadingIcon and DirectionalIcon redraw when a widget's layout direction changes: the
 * first through an event-filter object owned by the button, the second by overriding changeEvent.
 * iconLabel draws once and never mirrors.
 */
#include "ui/theme/icon_label.h"

#include <QAbstractButton>
#include <QEvent>
#include <QIcon>
#include <QPainter>
#include <QTransform>

namespace ostrel::ui {
namespace {

bool showsDirection(Icon icon) { return icon == Icon::chevron || icon == Icon::openInNew || icon == Icon::logout; }

QPixmap readingPixmap(Icon icon, int size, QRgb colour, qreal devicePixelRatio, Qt::LayoutDirection direction) {
  QPixmap drawing = iconPixmap(icon, size, QColor::fromRgba(colour), devicePixelRatio);
  // Scaling x by −1 mirrors the pixmap left to right.
  if (direction == Qt::RightToLeft && showsDirection(icon)) drawing = drawing.transformed(QTransform().scale(-1, 1));
  return drawing;
}

// Sets a button's icon anew on every change of its direction.
class ReadingButtonIcon final : public QObject {
 public:
  ReadingButtonIcon(QAbstractButton* button, Icon icon, int size, QRgb colour)
      : QObject(button), _button(button), _icon(icon), _size(size), _colour(colour) {
    button->installEventFilter(this);
    apply();
  }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::LayoutDirectionChange) apply();
    // Returning false lets the button still handle the event itself.
    return false;
  }

 private:
  void apply() {
    _button->setIcon(QIcon(readingPixmap(_icon, _size, _colour, _button->devicePixelRatioF(),
                                         _button->layoutDirection())));
  }
  QAbstractButton* _button;
  Icon _icon;
  int _size;
  QRgb _colour;
};

}  // namespace

QLabel* iconLabel(Icon icon, int size, QRgb colour, QWidget* parent) {
  auto* label = new QLabel(parent);
  // The pixmap is drawn once, at the label's current pixel ratio.
  label->setPixmap(iconPixmap(icon, size, QColor::fromRgba(colour), label->devicePixelRatioF()));
  label->setFixedSize(size, size);
  label->setStyleSheet(QStringLiteral("background:transparent;"));
  return label;
}

void paintReadingIcon(QPainter& painter, const QRectF& box, Icon icon, const QColor& colour,
                      Qt::LayoutDirection direction) {
  if (direction != Qt::RightToLeft || !showsDirection(icon)) {
    paintIcon(painter, box, icon, colour);
    return;
  }
  painter.save();
  // Translating by left plus right and then scaling by −1 maps x to left+right−x, so the box maps
  // onto itself. For a box from 10 to 30, x 10 lands at 30.
  painter.translate(box.left() + box.right(), 0);
  painter.scale(-1, 1);
  paintIcon(painter, box, icon, colour);
  painter.restore();
}

void setReadingIcon(QAbstractButton* button, Icon icon, int size, QRgb colour) {
  // The object needs no keeping: the button owns it as its parent.
  new ReadingButtonIcon(button, icon, size, colour);
}

DirectionalIcon::DirectionalIcon(Icon icon, int size, QRgb colour, QWidget* parent)
    : QLabel(parent), _icon(icon), _size(size), _colour(colour) {
  setFixedSize(size, size);
  setStyleSheet(QStringLiteral("background:transparent;"));
  draw();
}

void DirectionalIcon::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  // The base class handles the event first, then the pixmap is redrawn for the new direction.
  if (event->type() == QEvent::LayoutDirectionChange) draw();
}

void DirectionalIcon::draw() {
  setPixmap(readingPixmap(_icon, _size, _colour, devicePixelRatioF(), layoutDirection()));
}

}  // namespace ostrel::ui
