/*
 * Draws the button by hand instead of through the style. The constructor fixes the height, bold
 * font and a green drop shadow. changeEvent turns the shadow on and off with the enabled state.
 * The paint event draws either the gradient or the flat disabled fill, then the centred label.
 */
#include "ui/theme/gradient_button.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QLinearGradient>
#include <QPainter>

namespace ostrel::ui {

GradientButton::GradientButton(const QString& label, QWidget* parent) : QPushButton(label, parent) {
  setFixedHeight(kHeight);
  setCursor(Qt::PointingHandCursor);
  QFont bold = font();
  bold.setPixelSize(16);
  bold.setWeight(QFont::ExtraBold);
  setFont(bold);
  auto* shadow = new QGraphicsDropShadowEffect(this);
  QColor green = QColor::fromRgba(kFrom);
  // The shadow is the gradient's starting green at 35% opacity.
  green.setAlphaF(0.35f);
  shadow->setColor(green);
  shadow->setBlurRadius(18);
  shadow->setOffset(0, 6);
  setGraphicsEffect(shadow);
}

void GradientButton::changeEvent(QEvent* event) {
  // A flat button casts no shadow.
  if (event->type() == QEvent::EnabledChange && graphicsEffect() != nullptr) {
    graphicsEffect()->setEnabled(isEnabled());
  }
  QPushButton::changeEvent(event);
}

void GradientButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  if (isEnabled()) {
    // The gradient runs from x 0 to the full width at one height, so it is horizontal.
    QLinearGradient fill(0, 0, width(), 0);
    fill.setColorAt(0, QColor::fromRgba(kFrom));
    fill.setColorAt(1, QColor::fromRgba(kTo));
    painter.setBrush(fill);
  } else {
    painter.setBrush(QColor::fromRgba(kDisabledFill));
  }
  painter.drawRoundedRect(QRectF(rect()), kRadius, kRadius);
  painter.setPen(isEnabled() ? QColor(Qt::white) : QColor::fromRgba(kDisabledText));
  painter.setFont(font());
  // The label is read from text() on every paint, so a later setText shows.
  painter.drawText(rect(), Qt::AlignCenter, text());
}

}  // namespace ostrel::ui
