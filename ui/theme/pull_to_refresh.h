// Pull-down refresh for a scroll area (Qt has none): dragging the list down
// past its top by kTrigger logical pixels, with the mouse or by touch, and
// letting go shows a spinner in the accent colour at the top and runs the
// task; the spinner stays until the task ends, and a pull meanwhile does
// nothing. With the desktop's mouse-drag scrolling (a QScroller on the
// viewport) the pull is read from the scroller's overshoot.
#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <functional>
#include <qcoro/qcorotask.h>

class QAbstractScrollArea;
class QWidget;

namespace ostrel::ui {

class PullToRefresh : public QObject {
  Q_OBJECT

 public:
  static constexpr int kTrigger = 64;
  static constexpr int kSpinnerSize = 36;
  static constexpr int kSpinnerTop = 12;

  // Watches `area` (and goes with it).
  PullToRefresh(QAbstractScrollArea* area, std::function<QCoro::Task<void>()> task);

  bool isRefreshing() const { return _refreshing; }
  // The spinner, shown while the task runs.
  QWidget* spinner() const { return _spinner; }

 signals:
  void refreshingChanged(bool refreshing);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool atTop() const;
  void pressAt(QPointF position);
  void moveTo(QPointF position);
  void release();
  void watchScroller();
  QCoro::Task<void> refresh();

  QAbstractScrollArea* _area;
  std::function<QCoro::Task<void>()> _task;
  QWidget* _spinner;
  bool _refreshing = false;
  // The drag under way: where it began and how far it pulled past the top.
  bool _dragging = false;
  QPointF _start;
  qreal _pull = 0;
  bool _scrollerWatched = false;
};

}  // namespace ostrel::ui
