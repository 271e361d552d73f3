// A line icon as a small label, and the chevron of a row that opens
// something, which points the reading way: right, and left right to left.
#pragma once

#include <QLabel>

#include "ui/foundation/icons.h"

namespace ostrel::ui {

// `icon` at `size` in `colour` on a transparent `size` square.
QLabel* iconLabel(Icon icon, int size, QRgb colour, QWidget* parent);

// The forward chevron at `size` in `colour`; it turns with the layout direction.
class ForwardChevron final : public QLabel {
 public:
  ForwardChevron(int size, QRgb colour, QWidget* parent);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void draw();
  int _size;
  QRgb _colour;
};

}  // namespace ostrel::ui
