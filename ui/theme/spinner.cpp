#include "ui/theme/spinner.h"

#include <QPainter>
#include <QTimer>

namespace ostrel::ui {

Spinner::Spinner(QColor color, int size, qreal stroke, QWidget* parent)
    : QWidget(parent), _color(color), _stroke(stroke), _turn(new QTimer(this)) {
  setFixedSize(size, size);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  _turn->setInterval(50);
  connect(_turn, &QTimer::timeout, this, [this] {
    _angle = (_angle + 30) % 360;
    update();
  });
}

void Spinner::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(_color, _stroke, Qt::SolidLine, Qt::RoundCap));
  // The arc lies inside the widget with its whole stroke.
  const qreal inset = _stroke / 2 + 0.5;
  painter.drawArc(QRectF(rect()).adjusted(inset, inset, -inset, -inset), -_angle * 16, 270 * 16);
}

// Turns only while shown: a hidden spinner costs no timer.
void Spinner::showEvent(QShowEvent*) { _turn->start(); }
void Spinner::hideEvent(QHideEvent*) { _turn->stop(); }

}  // namespace ostrel::ui
