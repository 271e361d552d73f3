/*
 * Shows the picker lines in a QListView backed by LocationPickerModel and painted by
 * LocationRowDelegate, with selection, editing and scroll bars off. A left press and release on
 * the same tappable row, or Space, Return or Enter on the current row, goes through tap() to onTap
 * with that row's code. The optional ServerSwitchRing is a viewport child. placeRing moves it onto
 * the trailing box of the first ring-marked row after new entries, each layout pass and each
 * scroll, and hides it when no row asks for it.
 */
#include "ui/pet/location_picker_list.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <utility>

#include "ui/pet/server_switch_ring.h"

namespace ostrel::ui {

LocationPickerList::LocationPickerList(PickerLooks looks, QWidget* parent)
    : QListView(parent), _delegate(new LocationRowDelegate(std::move(looks), this)) {
  setObjectName(QStringLiteral("location-list"));
  setModel(&_model);
  setItemDelegate(_delegate);
  setFrameShape(QFrame::NoFrame);
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setResizeMode(QListView::Adjust);
  setMouseTracking(true);
  viewport()->setAutoFillBackground(false);
  // Scrolled by the wheel as far as a scroll area's list was.
  verticalScrollBar()->setSingleStep(20);
}

void LocationPickerList::setEntries(QList<PickerEntry> entries) {
  // The scroll value is read before the model reset and set back after the layout, so a rebuild
  // leaves the list where it was scrolled.
  const int scrolled = verticalScrollBar()->value();
  _delegate->forget();
  _model.setEntries(std::move(entries));
  // The layout runs now rather than later, so the scroll range already covers the new lines when
  // the old value is restored and the ring placed.
  executeDelayedItemsLayout();
  verticalScrollBar()->setValue(scrolled);
  placeRing();
}

void LocationPickerList::setRing(ServerSwitchRing* ring) {
  if (_ring == ring) return;
  // A different ring replaces the old one, which is deleted later; passing the same ring again is
  // a no-op and keeps it alive. _ring is a QPointer, so a ring deleted elsewhere reads as null.
  if (_ring) _ring->deleteLater();
  _ring = ring;
  if (_ring) _ring->setParent(viewport());
  placeRing();
}

int LocationPickerList::contentHeight() const {
  const auto& lines = _model.entries();
  if (lines.isEmpty()) return 0;
  // The total is the bottom margin, one gap between each pair of lines, and every line's measured
  // height. For three lines that is kBottomMargin + 2 * kGap + three heights.
  int total = LocationRowDelegate::kBottomMargin + LocationRowDelegate::kGap * int(lines.size() - 1);
  for (int row = 0; row < lines.size(); ++row) {
    total += _delegate->height(_model, row, viewport()->width(), devicePixelRatioF(), true);
  }
  return total;
}

QRect LocationPickerList::rowRect(const QString& key) const {
  const int row = _model.rowOf(key);
  if (row < 0) return {};
  // The view's cell is narrowed by LocationRowDelegate::body, given the row's place among all
  // rows.
  return LocationRowDelegate::body(visualRect(_model.index(row)), row, _model.rowCount());
}

RowGeometry LocationPickerList::rowGeometry(const QString& key) const {
  const int row = _model.rowOf(key);
  if (row < 0) return {};
  return _delegate->rowGeometry(_model.entry(row), rowRect(key), layoutDirection());
}

int LocationPickerList::tappableAt(const QPoint& pos) const {
  const QModelIndex index = indexAt(pos);
  if (!index.isValid()) return -1;
  const PickerEntry& e = _model.entry(index.row());
  // A point inside the cell but outside the row's body, such as a side margin or the gap, is no
  // tap. Headers, hints and chosen or disabled rows have no tap code and give -1.
  return e.tap && rowRect(e.key).contains(pos) ? index.row() : -1;
}

void LocationPickerList::tap(int row) {
  if (row < 0 || row >= _model.rowCount() || !onTap) return;
  if (const std::optional<QString> code = _model.entry(row).tap) onTap(*code);
}

void LocationPickerList::mousePressEvent(QMouseEvent* event) {
  // Only a left press remembers a row; release must land on that same tappable row, so pressing
  // one row and releasing on another chooses nothing.
  _pressed = event->button() == Qt::LeftButton ? tappableAt(event->position().toPoint()) : -1;
  QListView::mousePressEvent(event);
}

void LocationPickerList::mouseReleaseEvent(QMouseEvent* event) {
  // _pressed is cleared on every release, whatever the button, before the base handler runs.
  const int pressed = std::exchange(_pressed, -1);
  QListView::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton && pressed >= 0 && tappableAt(event->position().toPoint()) == pressed) {
    tap(pressed);
  }
}

void LocationPickerList::mouseMoveEvent(QMouseEvent* event) {
  viewport()->setCursor(tappableAt(event->position().toPoint()) >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
  QListView::mouseMoveEvent(event);
}

void LocationPickerList::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (currentIndex().isValid()) {
        tap(currentIndex().row());
        // The key is consumed whenever a current row exists, even one that takes no tap; without a
        // current row it falls through to QListView.
        return;
      }
      break;
    default:
      break;
  }
  QListView::keyPressEvent(event);
}

void LocationPickerList::updateGeometries() {
  QListView::updateGeometries();
  // The ring is a widget over the viewport, not painted by the delegate, so it has to follow each
  // layout pass and each scroll by hand.
  placeRing();
}

void LocationPickerList::scrollContentsBy(int dx, int dy) {
  QListView::scrollContentsBy(dx, dy);
  placeRing();
}

void LocationPickerList::placeRing() {
  if (!_ring) return;
  const auto& lines = _model.entries();
  for (int row = 0; row < lines.size(); ++row) {
    // Only the first row marked ring gets the widget.
    if (lines[row].trailing != PickerEntry::Trailing::ring) continue;
    _ring->setGeometry(rowGeometry(lines[row].key).trailing);
    _ring->show();
    return;
  }
  _ring->hide();
}

}  // namespace ostrel::ui
