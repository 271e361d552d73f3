// A value of the scene that moves to each new target over a time and a curve
// on Qt's animation timer, starting from wherever it is now.
#pragma once

#include <QEasingCurve>
#include <QVariant>
#include <QVariantAnimation>
#include <functional>

namespace ostrel::ui {

class SceneTween {
 public:
  SceneTween(QVariant initial, std::function<void()> onChange) : _value(initial), _target(initial) {
    QObject::connect(&_animation, &QVariantAnimation::valueChanged, [this, onChange](const QVariant& v) {
      // Changing the ends of a stopped animation reports values too: not ours.
      if (_animation.state() != QAbstractAnimation::Running && !_starting) return;
      _value = v;
      onChange();
    });
    QObject::connect(&_animation, &QAbstractAnimation::finished, [this, onChange] {
      _value = _target;
      onChange();
    });
  }

  const QVariant& value() const { return _value; }
  const QVariant& target() const { return _target; }
  bool running() const { return _animation.state() == QAbstractAnimation::Running; }

  // Moves to `target` over `ms`; at once when `ms` is not positive. The same
  // target again changes nothing.
  void animateTo(const QVariant& target, int ms, const QEasingCurve& curve) {
    if (target == _target) return;
    _target = target;
    _animation.stop();
    if (ms <= 0) {
      _value = target;
      return;
    }
    _animation.setStartValue(_value);
    _animation.setEndValue(target);
    _animation.setDuration(ms);
    _animation.setEasingCurve(curve);
    _starting = true;
    _animation.start();
    _starting = false;
  }
  void jumpTo(const QVariant& target) { animateTo(target, 0, {}); }

 private:
  QVariantAnimation _animation;
  QVariant _value;
  QVariant _target;
  bool _starting = false;
};

}  // namespace ostrel::ui
