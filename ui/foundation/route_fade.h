// The fade of a page route: its opacity moves from one end to the other over
// a given time on a TimeSource (so that virtual time drives it in tests).
// Internal to the navigator.
#pragma once

#include <QObject>
#include <chrono>
#include <memory>

#include "ui/foundation/time_source.h"

class QGraphicsOpacityEffect;
class QWidget;

namespace ostrel::ui {

class RouteFade : public QObject {
  Q_OBJECT

 public:
  enum class Direction { in, out };

  // Starts at once: `widget` (which owns the fade) goes from `from` to fully
  // shown (in) or to nothing (out) over the part of `duration` that the way
  // left asks.
  RouteFade(QWidget* widget, Direction direction, double from, std::chrono::milliseconds duration,
            TimeSource& time);
  ~RouteFade() override;

  Direction direction() const { return _direction; }
  double opacity() const { return _opacity; }

 signals:
  // The fade reached its end; the widget is drawn plainly again. A fade
  // deleted before its end leaves its effect on the widget for the next
  // one to replace.
  void finished();

 private:
  void step();

  QWidget* _widget;
  Direction _direction;
  double _from;
  double _opacity;
  std::chrono::milliseconds _duration;
  TimeSource& _time;
  WallClock::time_point _start;
  QGraphicsOpacityEffect* _effect;
  std::unique_ptr<Timer> _timer;
};

}  // namespace ostrel::ui
