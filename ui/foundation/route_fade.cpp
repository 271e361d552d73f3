#include "ui/foundation/route_fade.h"

#include <QGraphicsOpacityEffect>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace ostrel::ui {
namespace {

// About one frame at 60 Hz.
constexpr std::chrono::milliseconds kFrame{16};

}  // namespace

RouteFade::RouteFade(QWidget* widget, Direction direction, double from, std::chrono::milliseconds duration,
                     TimeSource& time)
    : QObject(widget),
      _widget(widget),
      _direction(direction),
      _from(std::clamp(from, 0.0, 1.0)),
      _opacity(_from),
      _time(time),
      _start(time.now()),
      _effect(new QGraphicsOpacityEffect(widget)),
      _timer(time.createTimer()) {
  // The way still to go takes its share of the whole time.
  const double way = direction == Direction::in ? 1.0 - _from : _from;
  _duration = std::chrono::milliseconds(std::llround(double(duration.count()) * way));
  _effect->setOpacity(_opacity);
  widget->setGraphicsEffect(_effect);
  connect(_timer.get(), &Timer::timeout, this, &RouteFade::step);
  _timer->start(std::min(kFrame, _duration), true);
}

RouteFade::~RouteFade() = default;

void RouteFade::step() {
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(_time.now() - _start);
  const double t = _duration.count() <= 0 ? 1.0 : std::min(1.0, double(elapsed.count()) / double(_duration.count()));
  const double to = _direction == Direction::in ? 1.0 : 0.0;
  _opacity = _from + (to - _from) * t;
  _effect->setOpacity(_opacity);
  if (t < 1.0) {
    // The last frame falls on the end itself.
    _timer->start(std::clamp(_duration - elapsed, std::chrono::milliseconds(1), kFrame), true);
    return;
  }
  // Drawn plainly again (the widget deletes the effect).
  _widget->setGraphicsEffect(nullptr);
  _effect = nullptr;
  emit finished();
}

}  // namespace ostrel::ui
