/*
 * Paints a round connect button and blends it between two looks. A QVariantAnimation moves
 * `_amount` from its current value to 0 or 1 whenever setState switches between idle and flat (on
 * or busy). Each step reapplies the drop-shadow glow and repaints, and look() mixes the two looks'
 * colours and border width at that amount. Clicks count only inside the circle.
 */
#include "ui/pet/pet_connect_button.h"

#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPainterPath>

#include "ui/foundation/icons.h"
#include "ui/theme/widget_looks.h"

namespace ostrel::ui {
namespace {

// Replaces the colour's alpha with `alpha` in 0…1; e.g. 0.25 on opaque white gives a
// quarter-opaque white.
QColor withAlpha(QRgb rgb, double alpha) {
  QColor c = QColor::fromRgba(rgb);
  c.setAlphaF(float(alpha));
  return c;
}

}  // namespace

PetConnectButton::Look PetConnectButton::idleLook() {
  return {QColor::fromRgba(0xFF37CFA9), QColor::fromRgba(0xFF19B895), withAlpha(0xFFFFFFFF, 0.25), 8,
          withAlpha(0xFF19B895, 0.34), 13, 32, QColor(Qt::white)};
}

PetConnectButton::Look PetConnectButton::onLook() {
  const QColor flat = QColor::fromRgba(0xFFEEF3F7);
  // The on glow is the idle glow colour at alpha 0, so the mix fades the glow out and applyGlow
  // disables the effect at the end.
  return {flat, flat, QColor::fromRgba(0xFFDBE6EE), 1.5, withAlpha(0xFF19B895, 0), 13, 32, QColor::fromRgba(0xFF5C7689)};
}

PetConnectButton::PetConnectButton(QWidget* parent) : QAbstractButton(parent) {
  setFixedSize(kDiameter, kDiameter);
  setCursor(Qt::PointingHandCursor);
  _look.setDuration(kLookMs);
  _look.setEasingCurve(QEasingCurve::InOutCubic);
  // Each step stores the amount, then updates the effect and repaints, since both read it.
  connect(&_look, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    _amount = v.toDouble();
    applyGlow();
    update();
  });
  // The glow lies outside the circle, where only an effect may paint.
  _glow = new QGraphicsDropShadowEffect(this);
  setGraphicsEffect(_glow);
  applyGlow();
}

void PetConnectButton::applyGlow() {
  const Look l = look();
  _glow->setColor(l.glow);
  _glow->setOffset(0, l.glowOffsetY);
  _glow->setBlurRadius(l.glowBlur);
  // Disabled while fully transparent, so the flat look draws no shadow.
  _glow->setEnabled(l.glow.alpha() > 0);
}

void PetConnectButton::setState(bool on, bool busy, const QString& label) {
  _busy = busy;
  setText(label);
  const bool flat = on || busy;
  // Only a change between idle and flat restarts the animation, from the current amount; e.g.
  // turning back at 0.4 runs 0.4 → 0 over the full 300 ms. The label and busy flag update on every
  // call.
  if (flat != _flat) {
    _flat = flat;
    _look.stop();
    _look.setStartValue(_amount);
    _look.setEndValue(flat ? 1.0 : 0.0);
    _look.start();
  }
  update();
}

PetConnectButton::Look PetConnectButton::look() const {
  const Look a = idleLook(), b = onLook();
  const double t = _amount;
  // Offset and blur are taken from the idle look, so they never blend.
  return {mixColor(a.fillTopLeft, b.fillTopLeft, t), mixColor(a.fillBottomRight, b.fillBottomRight, t), mixColor(a.border, b.border, t),
          a.borderWidth + (b.borderWidth - a.borderWidth) * t, mixColor(a.glow, b.glow, t), a.glowOffsetY, a.glowBlur,
          mixColor(a.content, b.content, t)};
}

bool PetConnectButton::hitButton(const QPoint& pos) const {
  const QPointF d = QPointF(pos) - QRectF(rect()).center();
  // Squared distance against the squared radius: 164² / 4 = 6724, i.e. within 82 px of the centre.
  return d.x() * d.x() + d.y() * d.y() <= kDiameter * kDiameter / 4.0;
}

void PetConnectButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const Look l = look();
  const QRectF circle = QRectF(rect());
  QLinearGradient fill(circle.topLeft(), circle.bottomRight());
  fill.setColorAt(0, l.fillTopLeft);
  fill.setColorAt(1, l.fillBottomRight);
  // Inset by half the pen width so the stroke stays inside the widget; an 8 px border insets 4 px
  // on each side.
  const QRectF inside = circle.adjusted(l.borderWidth / 2, l.borderWidth / 2, -l.borderWidth / 2, -l.borderWidth / 2);
  p.setPen(QPen(l.border, l.borderWidth));
  p.setBrush(fill);
  p.drawEllipse(inside);

  QFont font = this->font();
  font.setPixelSize(15);
  font.setWeight(QFont::Bold);
  const QFontMetricsF fm(font);
  // The icon, a 4 px gap and one line of text form a block centred vertically; the label's rect
  // spans the full width and centres it horizontally.
  const double contentHeight = kIconSize + 4 + fm.height();
  const double top = circle.center().y() - contentHeight / 2;
  paintIcon(p, QRectF(circle.center().x() - kIconSize / 2.0, top, kIconSize, kIconSize), Icon::power, l.content);
  p.setFont(font);
  p.setPen(l.content);
  p.drawText(QRectF(0, top + kIconSize + 4, width(), fm.height()), Qt::AlignHCenter | Qt::AlignTop, text());
}

}  // namespace ostrel::ui
