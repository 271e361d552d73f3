#include "ui/theme/bootstrap_frame.h"

#include <QPainter>
#include <QPen>
#include <cmath>

namespace ostrel::ui {
namespace {

constexpr int kTickMs = 16;
// One grow-and-shrink of the arc, and one full turn of the ring.
constexpr double kArcCycleMs = 1333.0;
constexpr double kTurnMs = 1568.0;
constexpr double kMinSweep = 10.0;
constexpr double kMaxSweep = 270.0;

double Ease(double t) { return t * t * (3.0 - 2.0 * t); }

}  // namespace

CircularProgressRing::CircularProgressRing(QColor color, qreal strokeWidth, QWidget* parent)
    : QWidget(parent), color_(color), strokeWidth_(strokeWidth) {
  setAttribute(Qt::WA_TranslucentBackground);
  ticker_.setInterval(kTickMs);
  connect(&ticker_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

void CircularProgressRing::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!clock_.isValid()) clock_.start();
  ticker_.start();
}

void CircularProgressRing::hideEvent(QHideEvent* event) {
  ticker_.stop();
  QWidget::hideEvent(event);
}

void CircularProgressRing::paintEvent(QPaintEvent*) {
  const double elapsed = clock_.isValid() ? static_cast<double>(clock_.elapsed()) : 0.0;
  // Head and tail chase each other: the sweep widens in the first half of a
  // cycle and narrows in the second, while the whole ring turns.
  const double cycles = elapsed / kArcCycleMs;
  const double phase = cycles - std::floor(cycles);
  const double grow = phase < 0.5 ? Ease(phase * 2.0) : 1.0 - Ease((phase - 0.5) * 2.0);
  const double sweep = kMinSweep + (kMaxSweep - kMinSweep) * grow;
  const double start = std::fmod(elapsed / kTurnMs * 360.0 + std::floor(cycles) * (kMaxSweep - kMinSweep), 360.0) +
                       (phase < 0.5 ? 0.0 : (kMaxSweep - kMinSweep) * Ease((phase - 0.5) * 2.0));

  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPen pen(color_, strokeWidth_);
  pen.setCapStyle(Qt::SquareCap);
  painter.setPen(pen);
  const qreal inset = strokeWidth_ / 2.0;
  const QRectF ring = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
  // Qt counts angles counter-clockwise from three o'clock in 1/16 degrees;
  // the arc starts at twelve and runs clockwise.
  painter.drawArc(ring, static_cast<int>((90.0 - start) * 16.0), static_cast<int>(-sweep * 16.0));
}

PetBootstrapFrame::PetBootstrapFrame(QWidget* parent)
    : QWidget(parent), indicator_(new CircularProgressRing(QColor::fromRgba(kIndicatorColor), kIndicatorStroke, this)) {
  setObjectName(QStringLiteral("pet-bootstrap-loading"));
  indicator_->setFixedSize(kIndicatorSize, kIndicatorSize);
}

void PetBootstrapFrame::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor::fromRgba(kPageColor));
}

void PetBootstrapFrame::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  indicator_->move((width() - kIndicatorSize) / 2, (height() - kIndicatorSize) / 2);
}

}  // namespace ostrel::ui
