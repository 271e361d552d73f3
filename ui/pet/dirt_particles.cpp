/*
 * Animates short-lived dirt particles. burst appends particles with randomised speed, angle and
 * horizontal spread, and starts an endless animation used as a frame clock. Each frame, step
 * applies gravity, moves and ages every particle, drops those that reach kLifeFrames, stops the
 * clock once none are left, and emits `changed`. paint draws a copy of the particles as brown dots
 * that fade with age.
 */
#include "ui/pet/dirt_particles.h"

#include <QAbstractAnimation>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace ostrel::ui {

// Qt's animation timer calls every running animation once per display frame;
// an animation without end is therefore a frame ticker.
class DirtParticles::Ticker final : public QAbstractAnimation {
 public:
  explicit Ticker(DirtParticles& owner) : _owner(owner) {}
  // A duration of −1 means the animation never finishes by itself; only `stop` in `step` ends it.
  int duration() const override { return -1; }
  void begin() {
    _starting = true;  // start() reports time 0 at once: that is no frame
    start();
    _starting = false;
  }

 protected:
  void updateCurrentTime(int) override {
    if (!_starting) _owner.step();
  }

 private:
  DirtParticles& _owner;
  bool _starting = false;
};

class DirtParticles::DirtPainter {
 public:
  explicit DirtPainter(std::vector<Dirt> particles) : _particles(std::move(particles)) {}
  void paint(QPainter& painter) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (const Dirt& d : _particles) {
      QColor earth(0x7A, 0x5B, 0x3A);
      // Opacity falls linearly with age: age 14 of 28 gives alpha 0.5, and age 28 would give 0, by
      // which time the particle is already removed.
      earth.setAlphaF(std::clamp(1.0 - double(d.age) / kLifeFrames, 0.0, 1.0));
      painter.setBrush(earth);
      painter.drawEllipse(d.position, 3.5, 3.5);
    }
    painter.restore();
  }

 private:
  std::vector<Dirt> _particles;
};

DirtParticles::DirtParticles(DirtRandom random, QObject* parent) : QObject(parent), _random(std::move(random)) {
  if (!_random) {
    // Without an injected source, a 64-bit Mersenne Twister seeded from `random_device` supplies
    // the uniform [0, 1) numbers; it is shared so the lambda stays copyable.
    auto engine = std::make_shared<std::mt19937_64>(std::random_device{}());
    _random = [engine] { return std::uniform_real_distribution<double>(0.0, 1.0)(*engine); };
  }
}

DirtParticles::~DirtParticles() = default;

void DirtParticles::burst(QPointF point, int count) {
  for (int i = 0; i < count; ++i) {
    // The angle lies in [0, π), so its cosine sets left or right drift while the vertical speed is
    // always upwards. With every number at 0.5: angle π/2 gives vx ≈ 0, speed 1.6 + 1.1 = 2.7, vy
    // = −2.7 × 1.6 = −4.32, and spread 0.
    const double angle = _random() * std::numbers::pi;
    const double speed = 1.6 + 2.2 * _random();
    const double spread = 14 * _random() - 7;
    _particles.push_back({point + QPointF(spread, 0),
                          QPointF(std::cos(angle) * speed * 0.8, -speed * 1.6), 0});
  }
  if (!_ticker) _ticker = std::make_unique<Ticker>(*this);
  // A burst while the ticker runs only adds particles; the clock is not restarted.
  if (_ticker->state() != QAbstractAnimation::Running) _ticker->begin();
}

void DirtParticles::step() {
  for (Dirt& d : _particles) {
    // Gravity adds 0.2 px per frame to the downward speed before the move, so the first frame
    // already uses the updated speed.
    d.velocity += QPointF(0, 0.2);
    d.position += d.velocity;
    d.age += 1;
  }
  std::erase_if(_particles, [](const Dirt& d) { return d.age >= kLifeFrames; });
  // With no particles left, even after an empty burst, the ticker stops on this first step, yet
  // this frame still emits `changed`.
  if (_particles.empty() && _ticker) _ticker->stop();
  emit changed();
}

bool DirtParticles::ticking() const { return _ticker && _ticker->state() == QAbstractAnimation::Running; }

void DirtParticles::paint(QPainter& painter) const { DirtPainter(_particles).paint(painter); }

}  // namespace ostrel::ui
