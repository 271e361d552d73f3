/*
 * Draws a translucent dome over a frame and animates it as a process advances. The free functions
 * in domePainter derive all geometry from one ellipse placed inside the frame. paint() then layers
 * four things in order: a gradient fill, a blurred glow under a sharp rim whose length follows the
 * level, up to three expanding rings, and a fading white flash. ToonShieldDome keeps the inputs
 * and owns a looping rings animation and a one-shot flash animation. It starts or stops them the
 * first time it is shown and whenever the complete or reduced-motion flags change, and each
 * animation tick repaints through painterInputs().
 */
#include "ui/onboarding_toon/toon_shield_dome.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace ostrel::ui {

namespace {

constexpr double kPi = std::numbers::pi;

struct Ellipse {
  QPointF centre;
  double rx, ry;
};

// With the test frame (0, −283.2, 390 × 693.33), the centre is (185.25, 271.46), rx is 175.5 and
// ry is about 416.0, so the top of the dome lies above the frame's top.
Ellipse ellipseOf(const QRectF& f) {
  return {{f.left() + 0.475 * f.width(), f.top() + 0.8 * f.height()}, 0.45 * f.width(), 0.6 * f.height()};
}

// The y term is subtracted because screen y grows downward. Angle 0 is the right end, π/2 the top
// and π the left end.
QPointF at(const Ellipse& e, double angle) {
  return {e.centre.x() + e.rx * std::cos(angle), e.centre.y() - e.ry * std::sin(angle)};
}

// One box blur pass along rows (or columns) of premultiplied ARGB.
void boxBlur(QImage& image, int radius, bool rows) {
  // Windows along a line or down a column, chosen by `rows`.
  const int w = image.width(), h = image.height();
  const int lines = rows ? h : w, length = rows ? w : h;
  std::vector<QRgb> line(length);
  for (int l = 0; l < lines; ++l) {
    auto pixel = [&](int i) -> QRgb& {
      return rows ? reinterpret_cast<QRgb*>(image.scanLine(l))[i] : reinterpret_cast<QRgb*>(image.scanLine(i))[l];
    };
    // The line is copied first because results are written back in place while the window still
    // needs the old values.
    for (int i = 0; i < length; ++i) line[i] = pixel(i);
    int sum[4] = {0, 0, 0, 0};
    auto add = [&](int i, int sign) {
      // Samples past either end add nothing, yet the sum is still divided by the full span, so the
      // borders fade toward transparent.
      if (i < 0 || i >= length) return;
      const QRgb c = line[i];
      sum[0] += sign * qAlpha(c), sum[1] += sign * qRed(c), sum[2] += sign * qGreen(c), sum[3] += sign * qBlue(c);
    };
    // Primes the window with samples −radius … radius−1. Each step then adds i+radius, writes the
    // average of [i−radius, i+radius] and drops i−radius.
    for (int i = -radius; i < radius; ++i) add(i, 1);
    const int span = 2 * radius + 1;
    for (int i = 0; i < length; ++i) {
      add(i + radius, 1);
      pixel(i) = qRgba(sum[1] / span, sum[2] / span, sum[3] / span, sum[0] / span);
      add(i - radius, -1);
    }
  }
}

// About a Gaussian blur of `sigma`: three box passes each way.
void blur(QImage& image, double sigma) {
  // For sigma 8: 12·64/3 + 1 = 257, whose square root is about 16.03, halved to 8.02, so radius 8
  // and a span of 17.
  const int radius = std::max(1, qRound(std::sqrt(12 * sigma * sigma / 3 + 1) / 2));
  for (int pass = 0; pass < 3; ++pass) {
    boxBlur(image, radius, true);
    boxBlur(image, radius, false);
  }
}

}  // namespace

namespace domePainter {

QPolygonF dome(const QRectF& frame) {
  const Ellipse e = ellipseOf(frame);
  QPolygonF points;
  // The angle runs from π down to 0 in 96 steps, from the left end over the top to the right.
  // Index 48 is the apex.
  for (int i = 0; i <= 96; ++i) points << at(e, kPi - i * kPi / 96);
  return points;
}

// For example 0.01 × 48 = 0.48 gives 0, and 0.99 × 48 = 47.52 gives 48. Levels above 1 are capped
// at 48.
int rimSteps(double level) { return std::min(kRimSteps, static_cast<int>(std::lround(level * kRimSteps))); }

QPolygonF rimHalf(const QRectF& frame, int n, bool right) {
  const Ellipse e = ellipseOf(frame);
  QPolygonF points;
  for (int j = 0; j <= n; ++j) {
    // Each step covers π/96 of angle, so n = 48 reaches the apex at π/2 and both halves meet
    // there.
    QPointF p = at(e, kPi - j / double(kRimSteps) * kPi / 2);
    if (right) p.setX(2 * e.centre.x() - p.x());
    points << p;
  }
  return points;
}

Ring ring(const QRectF& frame, double rings, int i) {
  // The offset i/3 spaces the three rings a third apart. Each grows from radius 30 to 30 + 0.95·rx
  // while its opacity fades from 0.8 to 0. At rings 0.5 with i = 1: m ≈ 0.833, radius ≈ 168.9 on
  // the test frame, opacity ≈ 0.133.
  const double m = std::fmod(rings + i / 3.0, 1.0);
  return {m, m * ellipseOf(frame).rx * 0.95 + 30, (1 - m) * 0.8};
}

void paint(QPainter& painter, QSize area, const ToonDomeInputs& in, QColor accent) {
  const QRectF& f = in.frame;
  const Ellipse e = ellipseOf(f);
  // The save/restore pair hands the caller's painter back unchanged.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addPolygon(dome(f));
  shape.closeSubpath();

  // 2: the fill.
  const double strength = in.complete ? 1 : 0.55 * in.level;
  // The gradient runs vertically from the dome's apex (top alpha 0.32·strength) down to its base
  // line (0.06·strength).
  QLinearGradient fill(0, e.centre.y() - e.ry, 0, e.centre.y());
  QColor top = accent, base = accent;
  top.setAlphaF(std::clamp(0.32 * strength, 0.0, 1.0));
  base.setAlphaF(std::clamp(0.06 * strength, 0.0, 1.0));
  fill.setColorAt(0, top);
  fill.setColorAt(1, base);
  painter.fillPath(shape, fill);

  // 3: the rim, glow then line, both halves.
  const int n = rimSteps(in.level);
  // With zero steps neither the glow nor the line is drawn.
  if (n > 0) {
    const QPolygonF halves[] = {rimHalf(f, n, false), rimHalf(f, n, true)};
    QImage glow(area, QImage::Format_ARGB32_Premultiplied);
    glow.fill(Qt::transparent);
    {
      QPainter g(&glow);
      g.setRenderHint(QPainter::Antialiasing);
      // The offscreen painter copies the widget painter's transform, so the strokes land in device
      // pixels. The image is then drawn back with the transform reset.
      g.setTransform(painter.transform(), false);
      QColor soft = accent;
      soft.setAlphaF(0.55);
      g.setPen(QPen(soft, 9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      for (const QPolygonF& half : halves) g.drawPolyline(half);
    }
    // The blur runs on the whole area-sized image after the 9 px soft stroke. The 5 px accent line
    // is drawn afterwards, so it sits sharp on top of its glow.
    blur(glow, 8);
    painter.save();
    painter.resetTransform();
    painter.drawImage(0, 0, glow);
    painter.restore();
    painter.setPen(QPen(accent, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    for (const QPolygonF& half : halves) painter.drawPolyline(half);
  }

  // 4: the rings.
  if (in.rings) {
    // The rings share a centre that sits higher than the ellipse's centre.
    const QPointF centre(f.left() + 0.47 * f.width(), f.top() + 0.63 * f.height());
    painter.setBrush(Qt::NoBrush);
    for (int i = 0; i < 3; ++i) {
      const Ring r = ring(f, *in.rings, i);
      QColor c = accent;
      c.setAlphaF(std::clamp(r.opacity, 0.0, 1.0));
      painter.setPen(QPen(c, 3));
      painter.drawEllipse(centre, r.radius, r.radius);
    }
  }

  // 5: the flash.
  if (in.flash && *in.flash < 1) {
    // The alpha falls from 0.55 × 255 ≈ 140 at value 0 to 70 at 0.5.
    painter.fillPath(shape, QColor(255, 255, 255, qRound((1 - *in.flash) * 0.55 * 255)));
  }
  painter.restore();
}

}  // namespace domePainter

ToonShieldDome::ToonShieldDome(QRectF frame, double progress, bool complete, bool reducedMotion, QWidget* parent)
    : QWidget(parent),
      _frame(frame),
      _progress(progress),
      _complete(complete),
      _reducedMotion(reducedMotion),
      _rings(new QVariantAnimation(this)),
      _flash(new QVariantAnimation(this)) {
  setObjectName("toon-dome");
  // The widget only paints: mouse events pass through it and it takes no focus.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  _rings->setStartValue(0.0);
  _rings->setEndValue(1.0);
  _rings->setDuration(kToonDomeRingsMs);
  // A loop count of −1 repeats the rings until evaluate() stops them. The flash keeps the default
  // single run.
  _rings->setLoopCount(-1);
  _flash->setStartValue(0.0);
  _flash->setEndValue(1.0);
  _flash->setDuration(kToonDomeFlashMs);
  for (QVariantAnimation* a : {_rings, _flash}) {
    // Both animations are children of the widget, and every value change schedules a repaint.
    connect(a, &QVariantAnimation::valueChanged, this, [this] { update(); });
  }
}

void ToonShieldDome::setInputs(QRectF frame, double progress, bool complete, bool reducedMotion) {
  const bool flagsChanged = complete != _complete || reducedMotion != _reducedMotion;
  _frame = frame;
  _progress = progress;
  _complete = complete;
  _reducedMotion = reducedMotion;
  // Before the first show nothing is started; showEvent() evaluates then. A change of frame or
  // progress alone only repaints.
  if (flagsChanged && _seen) evaluate();
  update();
}

// Paused (a test holding a moment) still counts as running.
bool ToonShieldDome::ringsRunning() const { return _rings->state() != QAbstractAnimation::Stopped; }

ToonDomeInputs ToonShieldDome::painterInputs() const {
  ToonDomeInputs in;
  in.frame = _frame;
  // A complete dome always shows the full rim, whatever the progress. Otherwise progress is
  // clamped, so 1.4 gives 1.
  in.level = _complete ? 1 : std::clamp(_progress, 0.0, 1.0);
  in.complete = _complete;
  if (ringsRunning()) in.rings = _rings->currentValue().toDouble();
  // The flash is reported only after it has been started.
  if (_complete && !_reducedMotion && _flashRan) in.flash = _flash->currentValue().toDouble();
  return in;
}

void ToonShieldDome::showEvent(QShowEvent*) {
  // Only the first show evaluates, so later shows neither restart the rings nor repeat the flash.
  if (_seen) return;
  _seen = true;
  evaluate();
}

void ToonShieldDome::evaluate() {
  // 1: the rings while it works; a running one goes on as it is.
  if (!_complete && !_reducedMotion) {
    // The start is skipped when the rings already run, so a flag change does not reset their
    // phase.
    if (!ringsRunning()) _rings->start();
  } else {
    _rings->stop();
  }
  // 2: one flash at completion.
  if (_complete && !_reducedMotion && !_flashRan) {
    _flashRan = true;
    _flash->start();
  }
  update();
}

void ToonShieldDome::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The widget's size becomes the glow image's size, and the default accent colour is used.
  domePainter::paint(painter, size(), painterInputs());
}

}  // namespace ostrel::ui
