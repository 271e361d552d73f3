/*
 * Implements the TV control wrapper. Focus changes animate `_progress` between 0 and 1. Painting
 * reads that progress to scale the control, fade in a cached glow, draw the caller's face clipped
 * to the rounded rectangle, and stroke the white ring. Select keys and a left click inside the
 * control both go through activate. Arrows hand the focus on through moveTvFocus. An autofocus
 * control takes the focus once, on its first show.
 */
#include "ui/tv/tv_focusable.h"

#include <QHash>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <cmath>

#include "ui/tv/tv_focus.h"
#include "ui/tv/tv_look.h"

namespace ostrel::ui {
namespace {

// The glow around a face of `size` and `radius`: the light accent at 45 %,
// fading out over the blur; one image per size, drawn once.
const QImage& glowImage(QSize size, qreal radius) {
  // Keyed by size and radius; this function only ever adds entries, so there is one image per
  // distinct face size for the life of the process.
  static QHash<QString, QImage> cache;
  const QString key = QStringLiteral("%1x%2r%3").arg(size.width()).arg(size.height()).arg(radius);
  auto found = cache.find(key);
  if (found != cache.end()) return *found;
  // With kGlowBlur 22, spread is 11 px of glow on every side of the face.
  const int spread = int(TvFocusable::kGlowBlur / 2);
  QImage image(size + QSize(2 * spread, 2 * spread), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  QColor glow = QColor::fromRgba(tvColors::lightAccent);
  // Rings from the outside in, each a little more opaque: a soft edge.
  for (int i = spread; i >= 0; --i) {
    // Example with spread 11: the outermost ring (i = 11) gets t = 1/12 and an alpha of about
    // 0.0008, while the innermost (i = 0) gets t = 1 and alpha 0.1125. The overlapping rings add
    // up toward the face.
    const qreal t = 1.0 - qreal(i) / (spread + 1);
    glow.setAlphaF(float(0.45 * t * t / (spread + 1) * 3));
    painter.setBrush(glow);
    // Each ring is inset by i inside the image and its corner radius grows by i, so the rings
    // follow the face's shape.
    const QRectF box(spread - i, spread - i, size.width() + 2 * i, size.height() + 2 * i);
    painter.drawRoundedRect(box, radius + i, radius + i);
  }
  painter.end();
  return *cache.insert(key, image);
}

}  // namespace

TvFocusable::TvFocusable(FacePainter face, std::function<void()> action, TvFocusableOptions options, QWidget* parent)
    : QWidget(parent), _face(std::move(face)), _action(std::move(action)), _options(std::move(options)) {
  setFocusPolicy(Qt::StrongFocus);
  setAccessibleName(_options.accessibleName);
  setCursor(Qt::PointingHandCursor);
  _ease.setDuration(kAnimationMs);
  // Each animation step stores the value and repaints, so paintEvent always draws the current
  // point of the ease.
  connect(&_ease, &QVariantAnimation::valueChanged, this, [this](const QVariant& t) {
    _progress = t.toDouble();
    update();
  });
}

void TvFocusable::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The flag makes autofocus happen once per widget, not on every show.
  if (_options.autofocus && !_autofocusDone) {
    _autofocusDone = true;
    QPointer<TvFocusable> self(this);
    // After the page is laid out, so the focus lands on a placed control.
    QTimer::singleShot(0, this, [self] {
      if (self) self->setFocus(Qt::OtherFocusReason);
    });
  }
}

void TvFocusable::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  setFocused(true);
}

void TvFocusable::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  setFocused(false);
}

void TvFocusable::setFocused(bool focused) {
  // A repeated focus event with the same state does not restart the animation.
  if (focused == _focused) return;
  _focused = focused;
  _ease.stop();
  // The ease starts from the current progress, so a quick loss and regain of the focus reverses
  // from mid-way instead of jumping.
  _ease.setStartValue(_progress);
  _ease.setEndValue(focused ? 1.0 : 0.0);
  _ease.start();
  update();
}

void TvFocusable::keyPressEvent(QKeyEvent* event) {
  // Select with a modifier falls through to the default handling. An auto-repeated select is
  // accepted but not run, so holding the key acts once.
  if (isTvSelect(event->key()) && event->modifiers() == Qt::NoModifier) {
    if (!event->isAutoRepeat()) activate();
    event->accept();
    return;
  }
  // When no control lies that way, the arrow goes to the default handling instead of being
  // swallowed.
  if (isTvArrow(event->key()) && moveTvFocus(this, Qt::Key(event->key()))) {
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void TvFocusable::mouseReleaseEvent(QMouseEvent* event) {
  // Only a left release inside the control acts; pressing and then dragging out cancels.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
    setFocus(Qt::MouseFocusReason);
    activate();
  }
  QWidget::mouseReleaseEvent(event);
}

void TvFocusable::activate() {
  if (!_action) return;  // inert: focusable, nothing to run
  auto action = _action;  // the action may replace or delete this control
  action();
}

void TvFocusable::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF face = faceRect();
  const qreal t = _progress;
  // The whole control grows about its centre as the focus comes.
  const qreal scale = 1 + (_options.focusScale - 1) * t;
  painter.translate(face.center());
  painter.scale(scale, scale);
  painter.translate(-face.center());
  if (t > 0) {
    const QImage& glow = glowImage(face.size().toSize(), _options.radius);
    painter.setOpacity(t);
    // The spread is taken from the cached image's width, so the glow stays centred on the face.
    const qreal spread = (glow.width() - face.width()) / 2;
    painter.drawImage(face.topLeft() - QPointF(spread, spread), glow);
    painter.setOpacity(1);
  }
  QPainterPath clip;
  clip.addRoundedRect(face, _options.radius, _options.radius);
  painter.save();
  painter.setClipPath(clip);
  if (_face) _face(painter, face, _focused);
  painter.restore();
  if (t > 0) {
    QColor ring(Qt::white);
    ring.setAlphaF(float(t));
    painter.setPen(QPen(ring, kRing));
    painter.setBrush(Qt::NoBrush);
    // The pen is centred half a stroke outside the face, so the 3 px ring sits just outside the
    // clipped face rather than over it.
    const qreal inset = kRing / 2.0;
    painter.drawRoundedRect(face.adjusted(-inset, -inset, inset, inset), _options.radius + inset,
                            _options.radius + inset);
  }
}

}  // namespace ostrel::ui
