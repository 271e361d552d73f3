/*
 * Builds each curve as a single cubic Bézier segment from (0, 0) to (1, 1) with two control
 * points. The overshoot's first control point at y 1.56 carries values above 1 before they settle.
 */
#include "ui/theme/toon_curves.h"

#include <QPointF>

namespace ostrel::ui::toonCurves {
namespace {
QEasingCurve bezier(QPointF c1, QPointF c2) {
  QEasingCurve curve(QEasingCurve::BezierSpline);
  curve.addCubicBezierSegment(c1, c2, QPointF(1, 1));
  return curve;
}
}  // namespace

QEasingCurve overshoot() { return bezier({0.34, 1.56}, {0.64, 1.0}); }
QEasingCurve easeInOut() { return bezier({0.42, 0}, {0.58, 1}); }
QEasingCurve easeIn() { return bezier({0.42, 0}, {1, 1}); }
QEasingCurve easeOut() { return bezier({0, 0}, {0.58, 1}); }

}  // namespace ostrel::ui::toonCurves
