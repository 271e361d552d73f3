/*
 * Implements the round change-server button, whose fill, border and icon colours are mixed from
 * the disabled and enabled looks by _amount, which _look animates between 0 and 1 whenever the
 * enabled state changes. setState drives the label, spinner and enabled state, and continueFrom
 * lets a new ring carry on a look another ring was showing. Painting draws the ring and then,
 * unless busy, the refresh icon. Only presses inside the circle count, and a disabled ring
 * swallows its presses.
 */
#include "ui/pet/server_switch_ring.h"

#include <QMouseEvent>
#include <QPainter>

#include "ui/foundation/icons.h"
#include "ui/theme/bootstrap_frame.h"
#include "ui/theme/widget_looks.h"

namespace ostrel::ui {
namespace {

constexpr QRgb kGreen = 0xFF19B895;

}  // namespace

ServerSwitchRing::Look ServerSwitchRing::enabledLook() {
  return {QColor::fromRgba(0xFFE3F6F0), QColor::fromRgba(kGreen), QColor::fromRgba(kGreen)};
}

ServerSwitchRing::Look ServerSwitchRing::disabledLook() {
  return {QColor::fromRgba(0xFFEEF3F7), QColor::fromRgba(0xFFC9D6E0), QColor::fromRgba(0xFFA8BBC9)};
}

ServerSwitchRing::ServerSwitchRing(QWidget* parent)
    : QAbstractButton(parent), _spinner(new CircularProgressRing(QColor::fromRgba(kGreen), 2, this)) {
  setFixedSize(kDiameter, kDiameter);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  _spinner->setFixedSize(kSpinnerSize, kSpinnerSize);
  // (40 − 18) / 2 = 11 centres the spinner on both axes.
  _spinner->move((kDiameter - kSpinnerSize) / 2, (kDiameter - kSpinnerSize) / 2);
  // The ring, not the spinner, must receive clicks.
  _spinner->setAttribute(Qt::WA_TransparentForMouseEvents);
  _spinner->hide();
  _look.setDuration(kLookMs);
  _look.setEasingCurve(QEasingCurve::InOutCubic);
  connect(&_look, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    _amount = v.toDouble();
    update();
  });
  // The ring starts disabled with _amount 0, matching the disabled look, so the first enable
  // animates from 0 to 1.
  QAbstractButton::setEnabled(false);
}

void ServerSwitchRing::setState(bool enabled, bool busy, const QString& label) {
  setAccessibleName(label);
  setToolTip(label);
  _busy = busy;
  _spinner->setVisible(busy);
  // Only a real change restarts the animation; repeated calls with the same state leave it
  // running.
  if (enabled != isEnabled()) {
    setEnabled(enabled);
    _look.stop();
    // Starting from the current _amount lets a reversal mid-way, e.g. at 0.4, go back smoothly
    // instead of jumping.
    _look.setStartValue(_amount);
    _look.setEndValue(enabled ? 1.0 : 0.0);
    _look.start();
  }
  update();
}

void ServerSwitchRing::continueFrom(double amount) {
  const double target = isEnabled() ? 1.0 : 0.0;
  _look.stop();
  _amount = amount;
  // When the amount already equals the target, no animation starts and the value is simply set.
  if (amount != target) {
    _look.setStartValue(amount);
    _look.setEndValue(target);
    _look.start();
  }
  update();
}

ServerSwitchRing::Look ServerSwitchRing::look() const {
  const Look off = disabledLook(), on = enabledLook();
  return {mixColor(off.fill, on.fill, _amount), mixColor(off.border, on.border, _amount), mixColor(off.icon, on.icon, _amount)};
}

bool ServerSwitchRing::event(QEvent* event) {
  // A disabled ring swallows its presses, so the row under it never takes
  // a tap meant for the greyed control.
  if (!isEnabled()) {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
        event->accept();
        return true;
      default:
        break;
    }
  }
  return QAbstractButton::event(event);
}

void ServerSwitchRing::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const Look l = look();
  painter.setPen(QPen(l.border, 1.5));
  painter.setBrush(l.fill);
  // Insetting by 0.75, half the 1.5 px pen, keeps the stroke inside the widget.
  painter.drawEllipse(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75));
  if (_busy) return;
  // (40 − 22) / 2 = 9 centres the icon.
  const qreal at = (kDiameter - kIconSize) / 2.0;
  paintIcon(painter, QRectF(at, at, kIconSize, kIconSize), Icon::refresh, l.icon);
}

bool ServerSwitchRing::hitButton(const QPoint& pos) const {
  const QPointF d = QPointF(pos) - QRectF(rect()).center();
  // A hit is within 20 px of the centre (400 squared); the corner (0, 0) is 800 away squared, so
  // it misses.
  return d.x() * d.x() + d.y() * d.y() <= (kDiameter / 2.0) * (kDiameter / 2.0);
}

}  // namespace ostrel::ui
