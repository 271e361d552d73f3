/*
 * Draws a fixed-size circle whose scale and opacity follow a triangle wave on an eased curve. The
 * timer from the TimeSource only triggers repaints every 16 ms; the pulse value itself is computed
 * from the time elapsed since the timer started. sync starts or stops that timer whenever the
 * active state is set, and c reports 1 (full size, full opacity) whenever the dot is not pulsing.
 */
#include "ui/onboarding_toon/toon_net_dot.h"

#include <QEasingCurve>
#include <QPainter>
#include <cmath>

#include "ui/foundation/platform_look.h"
#include "ui/theme/toon_curves.h"

namespace ostrel::ui {
namespace {

constexpr std::chrono::milliseconds kFrame{16};

}  // namespace

ToonNetDot::ToonNetDot(QColor colour, bool active, TimeSource& time, QWidget* parent)
    : QWidget(parent), _colour(std::move(colour)), _time(time), _tick(time.createTimer()) {
  setObjectName(QStringLiteral("toon-network-dot"));
  setFixedSize(kSize, kSize);
  // Each tick only schedules a repaint; paintEvent reads the current pulse value.
  connect(_tick.get(), &Timer::timeout, this, qOverload<>(&QWidget::update));
  setActive(active);
}

void ToonNetDot::setActive(bool active) {
  _active = active;
  sync();
}

void ToonNetDot::setColour(QColor colour) {
  _colour = std::move(colour);
  update();
}

bool ToonNetDot::pulsing() const { return _active && !PlatformLook::reducedMotion().value(); }

void ToonNetDot::sync() {
  if (pulsing()) {
    // A pulse that is already running keeps its phase: _start is reset only when the timer was
    // stopped.
    if (!_tick->isActive()) {
      _start = _time.now();
      _tick->start(kFrame);
    }
  } else {
    _tick->stop();
  }
  update();
}

double ToonNetDot::c() const {
  // A stopped timer also counts as still, so c never reads a stale _start.
  if (!pulsing() || !_tick->isActive()) return 1.0;
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(_time.now() - _start).count();
  const double half = static_cast<double>(kHalfPeriod.count());
  // Example: 750 ms elapsed with a 500 ms half period gives fmod(750, 1000) / 500 = 1.5, which
  // folds to c = 2 - 1.5 = 0.5 on the way back down.
  const double phase = std::fmod(static_cast<double>(elapsed), 2 * half) / half;  // 0 … 2
  return phase <= 1 ? phase : 2 - phase;
}

// c = 0 gives 0.75 and c = 1 gives 1.0; opacity below maps the same c onto 0.5 to 1.
double ToonNetDot::scale() const { return 0.75 + 0.25 * toonCurves::easeInOut().valueForProgress(c()); }

double ToonNetDot::opacity() const { return 0.5 + 0.5 * toonCurves::easeInOut().valueForProgress(c()); }

void ToonNetDot::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(opacity());
  painter.setPen(Qt::NoPen);
  painter.setBrush(_colour);
  const double d = kSize * scale();
  // Centres the shrunken circle in the fixed square: at scale 0.75, d is 6, which leaves a 1 px
  // margin on each side.
  painter.drawEllipse(QRectF((kSize - d) / 2, (kSize - d) / 2, d, d));
}

}  // namespace ostrel::ui
