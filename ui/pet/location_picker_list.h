// The location picker's scrolling list: its lines as a model, drawn by one
// delegate. A tap on a row that takes one reports the row's code; the
// change-server ring of the live choice is the one widget on it.
#pragma once

#include <QListView>
#include <QPointer>
#include <functional>

#include "ui/pet/location_picker_model.h"
#include "ui/pet/location_row_delegate.h"

namespace ostrel::ui {

class ServerSwitchRing;

class LocationPickerList final : public QListView {
 public:
  LocationPickerList(PickerLooks looks, QWidget* parent);

  // Shows `entries` in place, keeping the scrolled position.
  void setEntries(QList<PickerEntry> entries);
  const LocationPickerModel& pickerModel() const { return _model; }
  // The ring over the mark of the row that asks for it (none: no ring).
  void setRing(ServerSwitchRing* ring);
  ServerSwitchRing* ring() const { return _ring; }
  // The height of every line, as the sheet asks for it.
  int contentHeight() const;
  // Where a row lies in the viewport, empty when there is no such row.
  QRect rowRect(const QString& key) const;
  // Where its pieces lie in the viewport.
  RowGeometry rowGeometry(const QString& key) const;

  std::function<void(const QString& code)> onTap;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void updateGeometries() override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  // The row under `pos` that takes a tap, -1 when none.
  int tappableAt(const QPoint& pos) const;
  void tap(int row);
  void placeRing();

  LocationPickerModel _model;
  LocationRowDelegate* _delegate;
  QPointer<ServerSwitchRing> _ring;
  int _pressed = -1;
};

}  // namespace ostrel::ui
