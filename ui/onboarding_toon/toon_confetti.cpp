/*
 * Draws a confetti burst as a widget that lets input through. makePieces draws each piece's
 * flight, spin, delay and size at random, and placementAt maps the animation value to a position,
 * rotation and opacity. The constructor starts a 0→1 animation whose every tick repaints, and
 * paintEvent makes the pieces on first need and draws those in flight.
 */
#include "ui/onboarding_toon/toon_confetti.h"

#include <QPainter>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace ostrel::ui {

std::vector<ToonConfetti::Piece> ToonConfetti::makePieces(QRandomGenerator& random) {
  static constexpr QRgb kColours[] = {0xFF3FD1C4, 0xFFF3B64A, 0xFFF1826A, 0xFFFFFFFF, 0xFF8B5A7A};
  std::vector<Piece> pieces;
  pieces.reserve(kToonConfettiPieces);
  for (int i = 0; i < kToonConfettiPieces; ++i) {
    double r[6];
    for (double& value : r) value = random.generateDouble();
    // Each piece flies at a uniform angle over the full circle, 160 to 420 points out, with its
    // end raised 120 points.
    const double angle = r[0] * 2 * std::numbers::pi;
    const double distance = r[1] * 260 + 160;
    // Colours cycle by index. Spin is −360 to 360 degrees, delay 0 to 0.15 s, and size 6–14 by
    // 8–18 points.
    pieces.push_back({QColor::fromRgba(kColours[i % 5]), std::cos(angle) * distance,
                      std::sin(angle) * distance - 120, r[2] * 720 - 360, r[3] * 0.15, r[4] * 8 + 6, r[5] * 10 + 8});
  }
  return pieces;
}

std::optional<ToonConfetti::Placement> ToonConfetti::placementAt(const Piece& piece, double v, double width,
                                                                 double s) {
  // v × 1.8 turns the value into seconds, and each piece then flies for 1.6 s after its delay.
  // Example: v = 0.5 and delay 0.1 give p = (0.9 − 0.1) / 1.6 = 0.5, eased to g = 1 − 0.5³ =
  // 0.875. Opacity stays 1 up to p = 0.7, then falls linearly to 0.
  const double p = std::clamp((v * 1.8 - piece.delay) / 1.6, 0.0, 1.0);
  if (p <= 0 || p >= 1) return std::nullopt;
  const double g = 1 - std::pow(1 - p, 3);
  // The 220·g² term pulls the piece down as it goes, and s scales every offset from the top
  // centre.
  return Placement{{width / 2 + piece.dx * s * g, s * (piece.dy * g + 220 * g * g)},
                   piece.rz * g,
                   p < 0.7 ? 1.0 : 1 - (p - 0.7) / 0.3};
}

ToonConfetti::ToonConfetti(double s, QWidget* parent, std::optional<quint32> seed)
    : QWidget(parent), _s(s), _seed(seed), _animation(new QVariantAnimation(this)) {
  setObjectName("toon-confetti");
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  _animation->setStartValue(0.0);
  _animation->setEndValue(1.0);
  _animation->setDuration(kToonConfettiMs);
  // Painted on every tick, never for anything else.
  connect(_animation, &QVariantAnimation::valueChanged, this, [this] { update(); });
  _animation->start();
}

const std::vector<ToonConfetti::Piece>& ToonConfetti::pieces() {
  if (_pieces.empty()) {
    // A given seed yields the same pieces every time.
    QRandomGenerator random = _seed ? QRandomGenerator(*_seed) : QRandomGenerator::securelySeeded();
    _pieces = makePieces(random);
  }
  return _pieces;
}

void ToonConfetti::paintEvent(QPaintEvent*) {
  const double v = _animation->currentValue().toDouble();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  for (const Piece& piece : pieces()) {
    const std::optional<Placement> at = placementAt(piece, v, width(), _s);
    if (!at) continue;
    painter.save();
    painter.translate(at->centre);
    painter.rotate(at->rotation);
    painter.setOpacity(at->opacity);
    painter.setBrush(piece.color);
    painter.drawRoundedRect(QRectF(-piece.w / 2, -piece.h / 2, piece.w, piece.h), 2, 2);
    painter.restore();
  }
}

}  // namespace ostrel::ui
