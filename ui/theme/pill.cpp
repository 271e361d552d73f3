/*
 * Gives any widget a pill-shaped background by watching its paint events. paintAsPill installs a
 * PillFill that the widget owns. On every paint event the PillFill fills a rounded rectangle whose
 * radius is half the current height, and the widget then paints over it.
 */
#include "ui/theme/pill.h"

#include <QEvent>
#include <QPainter>
#include <QWidget>

namespace ostrel::ui {
namespace {

// Paints the pill in the widget's paint event, ahead of the widget's own painting.
class PillFill final : public QObject {
 public:
  PillFill(QWidget* widget, const QColor& fill) : QObject(widget), _fill(fill) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      auto* widget = static_cast<QWidget*>(watched);
      QPainter painter(widget);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setPen(Qt::NoPen);
      painter.setBrush(_fill);
      const QRectF box(widget->rect());
      // The radius follows the current height, so a 29 px chip gets 14.5.
      const qreal radius = box.height() / 2;
      painter.drawRoundedRect(box, radius, radius);
    }
    // Returning false lets the widget's own painting follow on top of the fill.
    return false;
  }

 private:
  QColor _fill;
};

}  // namespace

void paintAsPill(QWidget* widget, const QColor& fill) { widget->installEventFilter(new PillFill(widget, fill)); }

}  // namespace ostrel::ui
