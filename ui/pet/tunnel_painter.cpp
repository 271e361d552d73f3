/*
 * Draws a dotted route between two holes, the dug part of the route as a green stroke, and up to
 * eight coins placed evenly along it. The route is a quadratic curve in a 375 × 400 design space,
 * scaled to the size asked. Painting and pointAt use a 512-segment polyline kept in one
 * function-static cache, with dots every 11 px and the coin points for each count. A new size
 * rebuilds the cache, so painters at different sizes rebuild it in turn. route() alone builds the
 * exact curve.
 */
#include "ui/pet/tunnel_painter.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace ostrel::ui {

namespace {

constexpr QColor kDot(0xC0, 0x9A, 0x68);
constexpr QColor kDug(0x19, 0xB8, 0x95);
constexpr QColor kGold(0xFF, 0xC9, 0x5E);
constexpr QColor kGoldEdge(0xDD, 0x9C, 0x33);

// Rejects NaN, infinite, zero and negative sizes before any scaling or division by length.
bool usable(QSizeF size) {
  return std::isfinite(size.width()) && std::isfinite(size.height()) && size.width() > 0 && size.height() > 0;
}

// The route drawn as many short lines, so that QPainterPath's percentages
// follow the arc length rather than the curve's parameter.
constexpr int kSegments = 512;

QPainterPath polyline(QSizeF size) {
  // Scale factors from design units: a 750 × 800 box gives sx = sy = 2, so the start is at (204,
  // 376).
  const double sx = size.width() / 375.0, sy = size.height() / 400.0;
  const QPointF p0(102 * sx, 188 * sy), c(192 * sx, 330 * sy), p1(296 * sx, 264 * sy);
  QPainterPath path(p0);
  for (int i = 1; i <= kSegments; ++i) {
    const double t = double(i) / kSegments, u = 1 - t;
    // The quadratic Bézier in Bernstein form; at i = kSegments, t is 1 and the point is exactly
    // p1.
    path.lineTo(u * u * p0 + 2 * u * t * c + t * t * p1);
  }
  return path;
}

// The route from its start to the distance `upTo`.
QPainterPath piece(const QPainterPath& line, double upTo) {
  QPainterPath out(line.elementAt(0));
  double walked = 0;
  for (int i = 1; i < line.elementCount(); ++i) {
    const QPointF a = line.elementAt(i - 1), b = line.elementAt(i);
    const double step = std::hypot(b.x() - a.x(), b.y() - a.y());
    // Cuts inside the segment that reaches `upTo`: walked 10, step 4 and upTo 12 give f = 0.5, the
    // segment's midpoint. A zero-length step uses f = 0 rather than dividing by zero.
    if (walked + step >= upTo) {
      const double f = step > 0 ? (upTo - walked) / step : 0;
      out.lineTo(a + (b - a) * f);
      return out;
    }
    walked += step;
    out.lineTo(b);
  }
  // Reached only when `upTo` lies beyond the total length; the whole line is returned.
  return out;
}

// The polyline, its length and the points the dots and coins sit on, for the
// last size asked: each point walks the whole polyline, and the dug stroke
// repaints the tunnel in every frame while the pet digs.
struct RouteAtSize {
  QSizeF size;
  QPainterPath line;
  double total = 0;
  std::vector<QPointF> dots;
  std::map<int, std::vector<QPointF>> coins;  // by the number drawn

  // Turns a distance into a fraction of the length, clamped, so distances past either end stay on
  // the route.
  QPointF at(double d) const { return line.pointAtPercent(std::clamp(d / total, 0.0, 1.0)); }
};

RouteAtSize& routeAtSize(QSizeF size) {
  static RouteAtSize route;
  // The cache is rebuilt on first use (empty line) or on any size change. Dots and coins are
  // cleared because they were computed for the old size.
  if (route.line.isEmpty() || route.size != size) {
    route.size = size;
    route.line = polyline(size);
    route.total = route.line.length();
    route.dots.clear();
    route.coins.clear();
    if (route.total > 0) {
      // Dots at 0, 11, 22 px and so on, strictly below the total: a 250 px route gets 23 dots, the
      // last at 242.
      for (double d = 0; d < route.total; d += 11) route.dots.push_back(route.at(d));
    }
  }
  return route;
}

const std::vector<QPointF>& coinPoints(RouteAtSize& route, int n) {
  // try_emplace adds an empty entry only for a new count, so each count's points are computed once
  // per size.
  auto [found, added] = route.coins.try_emplace(n);
  if (added) {
    // n coins split the length into n + 1 equal parts, with none at the ends: 3 coins on 200 px
    // sit at 50, 100 and 150.
    for (int i = 1; i <= n; ++i) found->second.push_back(route.at(i * route.total / (n + 1)));
  }
  return found->second;
}

}  // namespace

// The exact curve through quadTo, with the same points as the polyline; painting does not use it.
QPainterPath TunnelPainter::route(QSizeF size) {
  if (!usable(size)) return {};
  const double sx = size.width() / 375.0, sy = size.height() / 400.0;
  QPainterPath path(QPointF(102 * sx, 188 * sy));
  path.quadTo(QPointF(192 * sx, 330 * sy), QPointF(296 * sx, 264 * sy));
  return path;
}

std::optional<QPointF> TunnelPainter::pointAt(QSizeF size, double t) {
  if (!usable(size) || !std::isfinite(t)) return std::nullopt;
  return routeAtSize(size).line.pointAtPercent(std::clamp(t, 0.0, 1.0));
}

double TunnelPainter::length(QSizeF size) { return usable(size) ? routeAtSize(size).total : 0; }

void TunnelPainter::paint(QPainter& painter, QSizeF size) const {
  paintDots(painter, size);
  paintOverDots(painter, size);
}

void TunnelPainter::paintDots(QPainter& painter, QSizeF size) {
  if (!usable(size)) return;
  const RouteAtSize& route = routeAtSize(size);
  // A zero length would make at() divide by zero, so nothing is drawn.
  if (route.total <= 0) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  QColor dot = kDot;
  dot.setAlphaF(0.8);
  painter.setBrush(dot);
  for (const QPointF& p : route.dots) painter.drawEllipse(p, 2.0, 2.0);
  painter.restore();
}

void TunnelPainter::paintOverDots(QPainter& painter, QSizeF size) const {
  if (!usable(size)) return;
  RouteAtSize& route = routeAtSize(size);
  const QPainterPath& line = route.line;
  const double total = route.total;
  if (total <= 0) return;

  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  if (progress > 0) {
    QPen pen(kDug, 5);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The stroke follows the route up to progress × length: 0.25 of a 250 px route strokes 62.5
    // px, and any progress above 1 strokes it all.
    painter.drawPath(piece(line, total * std::min(progress, 1.0)));
  }

  if (coins >= 1) {
    // The cap of 8 also limits the cache to at most eight coin lists per size.
    for (const QPointF& p : coinPoints(route, std::min(coins, 8))) {
      if (glow) {
        // The halo is drawn before its coin, so the coin lies on top of it.
        QColor halo = kGold;
        halo.setAlphaF(0.35);
        painter.setPen(Qt::NoPen);
        painter.setBrush(halo);
        painter.drawEllipse(p, 6.5, 6.5);
      }
      painter.setPen(QPen(kGoldEdge, 1));
      painter.setBrush(kGold);
      painter.drawEllipse(p, 3.2, 3.2);
    }
  }
  painter.restore();
}

bool TunnelPainter::shouldRepaint(const TunnelPainter& old) const {
  // The dots are left out because they depend only on the size, which this comparison does not
  // hold.
  return progress != old.progress || coins != old.coins || glow != old.glow;
}

}  // namespace ostrel::ui
