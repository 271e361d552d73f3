/*
 * Draws a short-lived pop-up: a cloud picture, an image on it and a gold label tilted by 10
 * degrees, all scaled, turned, slid and faded as one. Four QVariantAnimations hold opacity, scale,
 * turn and slide, and every value change repaints; paintEvent reads their current values. A stage
 * number drives them: the first show moves from 0 to stage 1 (pop in) on the next event-loop pass,
 * and a timer from the injected time source moves to stage 2 (shrink, slide up, fade out)
 * kToonPoofShownMs after construction. With reduced motion only the opacity moves, while scale
 * stays 1 and turn 0.
 */
#include "ui/onboarding_toon/toon_poof.h"

#include <QPainter>
#include <QTimer>
#include <QVariantAnimation>

#include "ui/foundation/assets.h"
#include "ui/theme/toon_curves.h"

namespace ostrel::ui {

namespace {
constexpr double kMargin = 80;  // room around the box for the overshoot and the slide
constexpr QRgb kGold = 0xFFF3B64A;
constexpr QRgb kInk = 0xFF1C2237;
// Starting tilt in degrees: -360 / 30 = -12, undone to 0 by the pop.
constexpr double kStartTurn = -360.0 / 30;

// Start and end are the same value, so the animation holds it until animateTo gives it a target;
// parenting it to the widget ties its lifetime to the widget.
QVariantAnimation* animation(QObject* parent, double start) {
  auto* made = new QVariantAnimation(parent);
  made->setStartValue(start);
  made->setEndValue(start);
  return made;
}

// Reads the shown value before stop() so an interrupted motion carries on from where it is instead
// of jumping; e.g. a scale at 0.8 mid-pop, sent to 0.6, runs from 0.8 to 0.6.
void animateTo(QVariantAnimation* animation, double target, int ms, const QEasingCurve& curve) {
  const double from = animation->currentValue().toDouble();
  animation->stop();
  animation->setStartValue(from);
  animation->setEndValue(target);
  animation->setDuration(ms);
  animation->setEasingCurve(curve);
  animation->start();
}
}  // namespace

ToonPoof::ToonPoof(const QString& image, const QString& label, double s, bool reducedMotion, TimeSource& time,
                   QWidget* parent)
    : QWidget(parent),
      _label(label),
      _s(s),
      _reducedMotion(reducedMotion),
      _cloud(assetPath("assets/pet/cloud_1.png")),
      _image(assetPath(image)),
      _timer(time.createTimer()),
      _opacity(animation(this, 0)),
      _scale(animation(this, reducedMotion ? 1 : 0.2)),
      _turn(animation(this, reducedMotion ? 0 : kStartTurn)),
      _slide(animation(this, 0)) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  // The widget is the 220 × 260 box plus kMargin on each side, all times s; at s = 1 that is 380 ×
  // 420.
  resize(static_cast<int>((220 + 2 * kMargin) * s), static_cast<int>((260 + 2 * kMargin) * s));
  for (QVariantAnimation* a : {_opacity, _scale, _turn, _slide}) {
    connect(a, &QVariantAnimation::valueChanged, this, [this] { update(); });
  }
  // The leave is timed from construction, not from the first frame.
  connect(_timer.get(), &Timer::timeout, this, [this] { setStage(2); });
  _timer->start(std::chrono::milliseconds(kToonPoofShownMs), true);
}

ToonPoof::~ToonPoof() { _timer->stop(); }

// The widget sits kMargin·s up and left of the box, so `topLeft` lands on the box itself; at s = 1
// a box at (100, 50) puts the widget at (20, -30).
void ToonPoof::placeAt(QPointF topLeft) { move((topLeft - QPointF(kMargin * _s, kMargin * _s)).toPoint()); }

double ToonPoof::opacity() const { return _opacity->currentValue().toDouble(); }
double ToonPoof::scale() const { return _scale->currentValue().toDouble(); }
double ToonPoof::rotation() const { return _turn->currentValue().toDouble(); }
double ToonPoof::slide() const { return _slide->currentValue().toDouble(); }

void ToonPoof::showEvent(QShowEvent*) {
  // Only the first show counts; hiding and showing again does not restart the pop.
  if (_firstFrameSeen) return;
  _firstFrameSeen = true;
  // After the first frame: the pop starts from what that frame showed.
  QTimer::singleShot(0, this, [this] {
    // If the timer already moved the poof to stage 2, the pop is not replayed.
    if (_stage == 0) setStage(1);
  });
}

void ToonPoof::setStage(int stage) {
  // Repeating the current stage changes nothing and restarts no motion.
  if (stage == _stage) return;
  _stage = stage;
  const bool leaving = stage == 2;
  // Opacity is 1 only at stage 1; it fades in over 200 ms and out over 450 ms.
  animateTo(_opacity, stage == 1 ? 1 : 0, leaving ? 450 : 200, QEasingCurve(QEasingCurve::Linear));
  if (_reducedMotion) return;  // only the fades
  // Indexed by stage, so the stage must be 0, 1 or 2: 0.2 at the start, 1 popped, 0.6 leaving.
  static constexpr double kScales[] = {0.2, 1, 0.6};
  animateTo(_scale, kScales[stage], leaving ? 450 : 470, leaving ? toonCurves::easeOut() : toonCurves::overshoot());
  animateTo(_turn, stage == 0 ? kStartTurn : 0, 470, toonCurves::overshoot());
  // Leaving slides up by 15% of the box height: at s = 1, -0.15 × 260 = -39 points.
  animateTo(_slide, leaving ? -0.15 * 260 * _s : 0, 450, toonCurves::easeOut());
}

void ToonPoof::paintEvent(QPaintEvent*) {
  // Nothing to draw while fully transparent, e.g. before the pop starts.
  if (opacity() <= 0) return;
  QPainter painter(this);
  painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
  painter.setOpacity(opacity());
  const double s = _s;
  const QPointF centre(kMargin * s + 110 * s, kMargin * s + 130 * s);
  // Transforms run outside in: slide, then turn and scale about the box centre; the last translate
  // puts (0, 0) at the box's top left.
  painter.translate(centre + QPointF(0, slide()));
  painter.rotate(rotation());
  painter.scale(scale(), scale());
  painter.translate(-110 * s, -130 * s);  // box coordinates from here

  if (!_cloud.isNull()) {
    const double width = 240 * s;
    // Keeps the cloud's aspect ratio; at 240 s from -10 s it overhangs the 220 s box by 10 s on
    // each side.
    const double height = width * _cloud.height() / _cloud.width();
    painter.save();
    painter.setOpacity(painter.opacity() * 0.95);
    painter.drawPixmap(QRectF(-10 * s, 20 * s, width, height), _cloud, _cloud.rect());
    painter.restore();
  }
  if (!_image.isNull()) painter.drawPixmap(QRectF(30 * s, 30 * s, 160 * s, 160 * s), _image, _image.rect());

  // The gold label at the top right, turned by 10 degrees.
  QFont font = this->font();
  // At least 1 pixel so a tiny s never asks for a zero-sized font.
  font.setPixelSize(std::max(1, qRound(18 * s)));
  font.setWeight(QFont::Black);
  const QFontMetricsF metrics(font);
  // The pill pads the text by 12 s on each side and 6 s above and below.
  const QSizeF pill(metrics.horizontalAdvance(_label) + 24 * s, metrics.height() + 12 * s);
  // The pill's right edge sits on the box's right edge, 220 s.
  const QRectF label(220 * s - pill.width(), 0, pill.width(), pill.height());
  painter.save();
  painter.translate(label.center());
  painter.rotate(10);
  const QRectF local(-pill.width() / 2, -pill.height() / 2, pill.width(), pill.height());
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor::fromRgba(kGold));
  // Half the height gives fully round ends, capped at 40.
  const double radius = std::min(40.0, pill.height() / 2);
  painter.drawRoundedRect(local, radius, radius);
  painter.setFont(font);
  painter.setPen(QColor::fromRgba(kInk));
  painter.drawText(local, Qt::AlignCenter, _label);
  painter.restore();
}

}  // namespace ostrel::ui
