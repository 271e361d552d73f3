/*
 * Owns its items and lays them out in wrapped lines. setGeometry and heightForWidth both go
 * through arrange, which walks the non-empty items once and places them only when asked. This
 * keeps the height reported for a width in step with the real placement. sizeHint assumes one
 * line, and minimumSize assumes the widest item alone.
 */
#include "ui/theme/flow_layout.h"

#include <QWidget>
#include <algorithm>

namespace ostrel::ui {

FlowLayout::FlowLayout(int spacing, int lineSpacing, QWidget* parent)
    : QLayout(parent), _spacing(spacing), _lineSpacing(lineSpacing) {
  setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { _items.append(item); }

QLayoutItem* FlowLayout::takeAt(int index) {
  if (index < 0 || index >= _items.size()) return nullptr;
  return _items.takeAt(index);
}

int FlowLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

QSize FlowLayout::sizeHint() const {
  // Everything on one line.
  int width = 0;
  int height = 0;
  int shown = 0;
  for (const QLayoutItem* item : _items) {
    if (item->isEmpty()) continue;
    const QSize hint = item->sizeHint();
    // Spacing is added only between shown items. Hints of 50 and 60 with spacing 8 give 118.
    width += hint.width() + (shown++ > 0 ? _spacing : 0);
    height = std::max(height, hint.height());
  }
  const QMargins m = contentsMargins();
  return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

QSize FlowLayout::minimumSize() const {
  // The widest item alone on its line.
  QSize size;
  for (const QLayoutItem* item : _items) {
    if (!item->isEmpty()) size = size.expandedTo(item->minimumSize());
  }
  const QMargins m = contentsMargins();
  return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  arrange(rect, true);
}

int FlowLayout::arrange(const QRect& rect, bool apply) const {
  const QRect area = rect.marginsRemoved(contentsMargins());
  // The direction comes from the parent widget. Without a parent the items run left to right.
  const bool rightToLeft = parentWidget() != nullptr && parentWidget()->layoutDirection() == Qt::RightToLeft;
  int x = 0;  // from the reading start
  int y = area.top();
  int lineHeight = 0;
  for (QLayoutItem* item : _items) {
    if (item->isEmpty()) continue;
    // An item wider than the line is narrowed to the line's width.
    const QSize hint = item->sizeHint().boundedTo(QSize(area.width(), item->sizeHint().height()));
    // The first item on a line never wraps. With width 100 and spacing 8, items of 60 and 40 put x
    // at 68, and 68 + 40 > 100 starts a new line.
    if (x > 0 && x + hint.width() > area.width()) {
      x = 0;
      y += lineHeight + _lineSpacing;
      lineHeight = 0;
    }
    if (apply) {
      // Right to left mirrors x. In an area from 0 to 99, an item at x 0 that is 60 wide lands at
      // left 40.
      const int left = rightToLeft ? area.right() + 1 - x - hint.width() : area.left() + x;
      item->setGeometry(QRect(QPoint(left, y), hint));
    }
    x += hint.width() + _spacing;
    lineHeight = std::max(lineHeight, hint.height());
  }
  // This is the last line's bottom measured from rect's top, plus the bottom margin. The top
  // margin is already in y. With no items it is just the two margins.
  return y + lineHeight - rect.top() + contentsMargins().bottom();
}

}  // namespace ostrel::ui
