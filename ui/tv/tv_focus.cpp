/*
 * Picks where a remote arrow moves the focus. tvFocusTarget first searches the nearest ancestor
 * marked with the group property and, if that finds nothing, searches the whole window.
 * nearestUnder compares window-space rectangles. It keeps only candidates that can take the focus
 * and lie wholly on the arrow's side. It scores them by the gap along the arrow plus twice the
 * offset across it between centres, and the lowest score wins. moveTvFocus gives the focus to that
 * target, and the two predicates sort keys into arrows and select.
 */
#include "ui/tv/tv_focus.h"

#include <QWidget>
#include <limits>

namespace ostrel::ui {
namespace {

constexpr char kGroupProperty[] = "tvFocusGroup";

QWidget* groupOf(QWidget* widget) {
  // The search starts at the parent, so a marked widget is never its own group; the nearest marked
  // ancestor wins.
  for (QWidget* w = widget ? widget->parentWidget() : nullptr; w != nullptr; w = w->parentWidget()) {
    if (w->property(kGroupProperty).toBool()) return w;
  }
  return nullptr;
}

bool canTakeFocus(const QWidget* w) {
  // The widget must have tab focus and be enabled, and visible both relative to its window and
  // now.
  return (w->focusPolicy() & Qt::TabFocus) != 0 && w->isEnabled() && w->isVisibleTo(w->window()) &&
         w->isVisible();
}

// The nearest candidate under `root` in the arrow's direction: distance along
// the arrow plus twice the distance across it, between the centres.
QWidget* nearestUnder(QWidget* root, QWidget* from, Qt::Key arrow) {
  // Window coordinates, so widgets under different parents can be compared.
  const QRect origin(from->mapTo(from->window(), QPoint(0, 0)), from->size());
  const QPointF a = QRectF(origin).center();
  QWidget* best = nullptr;
  double bestScore = std::numeric_limits<double>::max();
  for (QWidget* w : root->findChildren<QWidget*>()) {
    if (w == from || !canTakeFocus(w)) continue;
    const QRect box(w->mapTo(w->window(), QPoint(0, 0)), w->size());
    const QPointF b = QRectF(box).center();
    double along = 0, across = 0;
    switch (arrow) {
      // Example: moving Right from an origin whose right() is 100 to a box whose left() is 120,
      // with centres 10 apart vertically, gives along 20, across 10 and score 40. A box whose
      // left() is 90 gives along −10 and is skipped.
      case Qt::Key_Right: along = box.left() - origin.right(); across = b.y() - a.y(); break;
      case Qt::Key_Left: along = origin.left() - box.right(); across = b.y() - a.y(); break;
      case Qt::Key_Down: along = box.top() - origin.bottom(); across = b.x() - a.x(); break;
      case Qt::Key_Up: along = origin.top() - box.bottom(); across = b.x() - a.x(); break;
      // Any key other than the four arrows ends the whole search with null.
      default: return nullptr;
    }
    if (along < 0) continue;  // not wholly on that side
    const double score = along + 2 * std::abs(across);
    if (score < bestScore) {
      bestScore = score;
      best = w;
    }
  }
  return best;
}

}  // namespace

void markTvFocusGroup(QWidget* widget) { widget->setProperty(kGroupProperty, true); }

QWidget* tvFocusTarget(QWidget* from, Qt::Key arrow) {
  if (from == nullptr) return nullptr;
  // When the group yields nothing, the window-wide search runs, which also reaches controls
  // outside the group.
  if (QWidget* group = groupOf(from)) {
    if (QWidget* inside = nearestUnder(group, from, arrow)) return inside;
  }
  return nearestUnder(from->window(), from, arrow);
}

bool moveTvFocus(QWidget* from, Qt::Key arrow) {
  QWidget* target = tvFocusTarget(from, arrow);
  if (target == nullptr) return false;
  target->setFocus(Qt::OtherFocusReason);
  return true;
}

bool isTvArrow(int key) {
  return key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
}

bool isTvSelect(int key) {
  return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space || key == Qt::Key_Select;
}

}  // namespace ostrel::ui
