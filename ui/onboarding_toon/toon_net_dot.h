// The network line's dot: an 8 × 8 circle that pulses while the network is
// being checked (scale 0.75 … 1 and opacity 0.5 … 1, 500 ms each way on an
// ease-in-out curve) and otherwise stands still at full size.
#pragma once

#include <QColor>
#include <QWidget>
#include <chrono>
#include <memory>

#include "ui/foundation/time_source.h"

namespace ostrel::ui {

class ToonNetDot final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kSize = 8;
  static constexpr std::chrono::milliseconds kHalfPeriod{500};

  ToonNetDot(QColor colour, bool active, TimeSource& time, QWidget* parent = nullptr);

  // Pulses only when `active` and motion is allowed.
  void setActive(bool active);
  void setColour(QColor colour);
  QColor colour() const { return _colour; }
  bool pulsing() const;
  // The pulse value c (0 … 1, 1 when still) and what is drawn from it.
  double c() const;
  double scale() const;
  double opacity() const;

  QSize sizeHint() const override { return {kSize, kSize}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void sync();

  QColor _colour;
  bool _active = false;
  TimeSource& _time;
  std::unique_ptr<Timer> _tick;
  WallClock::time_point _start;
};

}  // namespace ostrel::ui
