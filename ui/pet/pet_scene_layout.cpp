/*
 * Turns an outer box and a collapse value into pixel placements. Every design offset is scaled by
 * s = width / 375. The collapse removes the shift applied to a low box and builds one transform
 * that enlarges the world about a pivot and lifts it.
 */
#include "ui/pet/pet_scene_layout.h"

#include <algorithm>
#include <cmath>

namespace ostrel::ui {

QRectF petHoleBox(QPointF centre, double s) {
  const double side = 118 * s;
  // The centre lies 0.76 of the side below the box's top: at s = 1 the home centre (102, 192)
  // gives x = 43, y = 192 − 89.68 = 102.32.
  return {centre.x() * s - side / 2, centre.y() * s - 0.76 * side, side, side};
}

QRectF petPoseRect(const PetFrame& frame, double s) {
  const double box = 118 * s;
  if (frame.inHole) {
    const double width = 98 * s;
    return {10 * s, box - 22 * s - width, width, width};
  }
  const double width = 90 * s;
  // A positive offset.y moves the pose down; a zero offset gives (−46, −10).
  return {(frame.offset.x() - 46) * s, box - (38 - frame.offset.y()) * s - width, width, width};
}

PetSceneLayout petSceneLayout(QSizeF outer, double collapse, double topInset) {
  const double c = std::isfinite(collapse) ? std::clamp(collapse, 0.0, 1.0) : 0.0;
  PetSceneLayout l;
  const double w = outer.width();
  l.s = w / 375.0;
  l.world = QSizeF(w, 400 * l.s);
  // Negative only for a box lower than 460·s: 400 high at s = 1 gives −30.
  const double shift = std::min(outer.height() / 2 - 230 * l.s, 0.0);
  l.worldTop = shift * (1 - c);
  // Scaled about (187.5, 258) of the world, then moved up.
  const QPointF pivot(187.5 * l.s, 258 * l.s);
  const double k = 1 + 0.1 * c;
  // QTransform products apply left to right: scale about the pivot, then lift by 172·c·s and add
  // worldTop.
  l.toOuter = QTransform::fromTranslate(-pivot.x(), -pivot.y()) * QTransform::fromScale(k, k) *
              QTransform::fromTranslate(pivot.x(), pivot.y() - 172 * c * l.s + l.worldTop);
  l.homeBox = petHoleBox(kHomeHoleCentre, l.s);
  l.destinationBox = petHoleBox(kDestinationHoleCentre, l.s);
  l.settingsChip = QRectF(w - 12 - kChipSize, topInset + 6, kChipSize, kChipSize);
  l.bottomFade = QRectF(0, outer.height() - 40, w, 40);
  return l;
}

}  // namespace ostrel::ui
