#include "ui/theme/busy_spinner.h"

#include <QPainter>
#include <QTimer>
#include <algorithm>

namespace ostrel::ui {

BusySpinner::BusySpinner(QColor color, QWidget* parent, int size)
    : QWidget(parent), _color(color), _turn(new QTimer(this)) {
  setFixedSize(size, size);
  _turn->setInterval(50);
  connect(_turn, &QTimer::timeout, this, [this] {
    _angle = (_angle + 30) % 360;
    update();
  });
  _turn->start();
}

void BusySpinner::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The stroke grows a little with the size, so a page's large spinner still reads.
  const qreal stroke = std::max(2.5, width() / 10.0);
  painter.setPen(QPen(_color, stroke, Qt::SolidLine, Qt::RoundCap));
  const qreal inset = stroke / 2 + 1.75;
  painter.drawArc(QRectF(rect()).adjusted(inset, inset, -inset, -inset), -_angle * 16, 270 * 16);
}

}  // namespace ostrel::ui
