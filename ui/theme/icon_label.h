// A line icon as a small label, and an icon that shows a direction (the
// chevron of a row that opens something, the arrow of a link that leaves the
// app), which points the reading way: mirrored right to left.
#pragma once

#include <QLabel>

#include "ui/foundation/icons.h"

class QAbstractButton;

namespace ostrel::ui {

// `icon` at `size` in `colour` on a transparent `size` square.
QLabel* iconLabel(Icon icon, int size, QRgb colour, QWidget* parent);

// `icon` painted as paintIcon does, mirrored right to left when it shows a
// direction (an arrow or a chevron; a logo or a symbol keeps its side).
void paintReadingIcon(QPainter& painter, const QRectF& box, Icon icon, const QColor& colour,
                      Qt::LayoutDirection direction);

// `icon` at `size` in `colour` as `button`'s icon, mirrored the same way; kept
// so while the button's direction changes.
void setReadingIcon(QAbstractButton* button, Icon icon, int size, QRgb colour);

// `icon` (one that shows a direction) at `size` in `colour`, mirrored while
// the layout direction is right to left.
class DirectionalIcon : public QLabel {
 public:
  DirectionalIcon(Icon icon, int size, QRgb colour, QWidget* parent);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void draw();
  Icon _icon;
  int _size;
  QRgb _colour;
};

// The forward chevron (its drawing points right).
class ForwardChevron final : public DirectionalIcon {
 public:
  ForwardChevron(int size, QRgb colour, QWidget* parent) : DirectionalIcon(Icon::chevron, size, colour, parent) {}
};

}  // namespace ostrel::ui
