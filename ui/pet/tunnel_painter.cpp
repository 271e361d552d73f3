#include "ui/pet/tunnel_painter.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace ostrel::ui {

namespace {

constexpr QColor kDot(0xC0, 0x9A, 0x68);
constexpr QColor kDug(0x19, 0xB8, 0x95);
constexpr QColor kGold(0xFF, 0xC9, 0x5E);
constexpr QColor kGoldEdge(0xDD, 0x9C, 0x33);

bool usable(QSizeF size) {
  return std::isfinite(size.width()) && std::isfinite(size.height()) && size.width() > 0 && size.height() > 0;
}

// The route drawn as many short lines, so that QPainterPath's percentages
// follow the arc length rather than the curve's parameter.
constexpr int kSegments = 512;

QPainterPath polyline(QSizeF size) {
  const double sx = size.width() / 375.0, sy = size.height() / 400.0;
  const QPointF p0(102 * sx, 188 * sy), c(192 * sx, 330 * sy), p1(296 * sx, 264 * sy);
  QPainterPath path(p0);
  for (int i = 1; i <= kSegments; ++i) {
    const double t = double(i) / kSegments, u = 1 - t;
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
    if (walked + step >= upTo) {
      const double f = step > 0 ? (upTo - walked) / step : 0;
      out.lineTo(a + (b - a) * f);
      return out;
    }
    walked += step;
    out.lineTo(b);
  }
  return out;
}

}  // namespace

QPainterPath TunnelPainter::route(QSizeF size) {
  if (!usable(size)) return {};
  const double sx = size.width() / 375.0, sy = size.height() / 400.0;
  QPainterPath path(QPointF(102 * sx, 188 * sy));
  path.quadTo(QPointF(192 * sx, 330 * sy), QPointF(296 * sx, 264 * sy));
  return path;
}

std::optional<QPointF> TunnelPainter::pointAt(QSizeF size, double t) {
  if (!usable(size) || !std::isfinite(t)) return std::nullopt;
  return polyline(size).pointAtPercent(std::clamp(t, 0.0, 1.0));
}

double TunnelPainter::length(QSizeF size) { return usable(size) ? polyline(size).length() : 0; }

void TunnelPainter::paint(QPainter& painter, QSizeF size) const {
  if (!usable(size)) return;
  const QPainterPath line = polyline(size);
  const double total = line.length();
  if (total <= 0) return;
  auto at = [&](double d) { return line.pointAtPercent(std::clamp(d / total, 0.0, 1.0)); };

  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  QColor dot = kDot;
  dot.setAlphaF(0.8);
  painter.setBrush(dot);
  for (double d = 0; d < total; d += 11) painter.drawEllipse(at(d), 2.0, 2.0);

  if (progress > 0) {
    QPen pen(kDug, 5);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(piece(line, total * std::min(progress, 1.0)));
  }

  if (coins >= 1) {
    const int n = std::min(coins, 8);
    for (int i = 1; i <= n; ++i) {
      const QPointF p = at(i * total / (n + 1));
      if (glow) {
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
  return progress != old.progress || coins != old.coins || glow != old.glow;
}

}  // namespace ostrel::ui
