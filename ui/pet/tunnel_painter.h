// The dotted tunnel route between the two holes, its dug part and the streak
// coins on it. Sizes of dots, strokes and coins are pixels, not design units.
#pragma once

#include <QPainterPath>
#include <QPointF>
#include <QSizeF>
#include <optional>

class QPainter;

namespace ostrel::ui {

class TunnelPainter {
 public:
  double progress = 0;  // dug fraction; above 1 draws the whole route
  int coins = 0;        // streak days; at most 8 are drawn
  bool glow = false;    // the pet has arrived: coins get a halo

  // The route for a world box of `size`: a quadratic curve from (102, 188)
  // over (192, 330) to (296, 264) in design units of 375 × 400. Empty when
  // the size is not finite and positive.
  static QPainterPath route(QSizeF size);
  // The point at the fraction `t` (clamped to 0..1) of the route's length;
  // none for an unusable size or a `t` that is not a finite number.
  static std::optional<QPointF> pointAt(QSizeF size, double t);
  // The route's length in pixels (0 for an unusable size).
  static double length(QSizeF size);

  // The dots, the dug stroke and the coins, in this order.
  void paint(QPainter& painter, QSizeF size) const;
  // The dots alone (they change only with the size), and what lies over them.
  static void paintDots(QPainter& painter, QSizeF size);
  void paintOverDots(QPainter& painter, QSizeF size) const;
  // Only a change of one of the three values needs a new paint.
  bool shouldRepaint(const TunnelPainter& old) const;
};

}  // namespace ostrel::ui
