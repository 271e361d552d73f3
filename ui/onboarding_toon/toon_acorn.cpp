/*
 * Draws the acorn image as it drops, turns and fades above a slide, driven by one 0-to-1 animation
 * that starts on the first show. Each repaint turns the animation's value into seconds, asks
 * poseAt for an offset, rotation and opacity, and draws the image fitted into a 44 × 60 box scaled
 * by s. The widget is larger than that box so the fall and the turn stay inside it.
 */
#include "ui/onboarding_toon/toon_acorn.h"

#include <QPainter>
#include <QVariantAnimation>
#include <algorithm>

#include "ui/foundation/assets.h"
#include "ui/onboarding_toon/toon_track.h"

namespace ostrel::ui {

namespace {
// Room around the box for the turn and, below, the fall.
constexpr double kSide = 24, kAbove = 30, kBelow = 210;
}  // namespace

ToonAcorn::Pose ToonAcorn::poseAt(double t, double s) {
  // A wait, a fall and two bounces.
  static const ToonTrackKeys offset{{-20, 0.9}, {170, 0.9}, {120, 0.34}, {170, 0.32}, {160, 0.2}, {170, 0.24}};
  static const ToonTrackKeys rotation{{0, 0.9}, {90, 0.9}, {150, 0.34}, {190, 0.32}, {205, 0.44}};
  static const ToonTrackKeys opacity{{0, 0.9}, {1, 0.2}, {1, 1.4}, {0, 0.4}};
  return {_track(offset, t) * s, _track(rotation, t), std::clamp(_track(opacity, t), 0.0, 1.0)};
}

ToonAcorn::ToonAcorn(double s, QWidget* parent)
    : QWidget(parent), _s(s), _image(assetPath("assets/onboarding_toon/acorn.png")), _animation(new QVariantAnimation(this)) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  _animation->setStartValue(0.0);
  _animation->setEndValue(1.0);
  _animation->setDuration(kToonAcornMs);
  connect(_animation, &QVariantAnimation::valueChanged, this, [this] { update(); });
  // At s = 1 the widget is 92 × 300: the box plus 24 on each side, 30 above and 210 below.
  resize(static_cast<int>((44 + 2 * kSide) * s), static_cast<int>((60 + kAbove + kBelow) * s));
}

void ToonAcorn::placeAt(QPointF topLeft) {
  move(QPointF(topLeft.x() - kSide * _s, topLeft.y() - kAbove * _s).toPoint());
}

QRectF ToonAcorn::box() const { return {kSide * _s, kAbove * _s, 44 * _s, 60 * _s}; }

void ToonAcorn::showEvent(QShowEvent*) {
  // Showing the widget again later does not replay the drop.
  if (_started) return;
  _started = true;
  _animation->start();
}

void ToonAcorn::paintEvent(QPaintEvent*) {
  if (_image.isNull()) return;
  const double t = _animation->currentValue().toDouble() * kToonAcornMs / 1000.0;
  const Pose pose = poseAt(t, _s);
  if (pose.opacity <= 0) return;
  QPainter painter(this);
  painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
  painter.setOpacity(pose.opacity);
  // Turned about its centre, then moved down.
  const QRectF b = box();
  painter.translate(b.center() + QPointF(0, pose.offset));
  painter.rotate(pose.rotation);
  QSizeF fitted = QSizeF(_image.size()).scaled(b.size(), Qt::KeepAspectRatio);
  painter.drawPixmap(QRectF(QPointF(-fitted.width() / 2, -fitted.height() / 2), fitted), _image, _image.rect());
}

}  // namespace ostrel::ui
