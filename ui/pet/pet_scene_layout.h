// The scene's geometry, in pixels, for an outer box of W × H: one design unit
// of the 375 × 400 canvas is s = W / 375 pixels. Pure functions, so that the
// placements are checked without painting.
#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QTransform>

#include "ui/pet/pet_frame.h"

namespace ostrel::ui {

struct PetSceneLayout {
  double s = 1;           // pixels per design unit
  QSizeF world;           // W × 400·s
  double worldTop = 0;    // e·(1 − collapse), before the collapse transform
  QTransform toOuter;     // world box → outer box, the collapse transform included
  QRectF homeBox;         // hole boxes, in world pixels
  QRectF destinationBox;
  QRectF settingsChip;    // outer pixels
  QRectF bottomFade;      // outer pixels
};

// `collapse` is clamped to 0..1; `topInset` is the system inset above the scene.
PetSceneLayout petSceneLayout(QSizeF outer, double collapse, double topInset = 0);

// The box of a hole centred at `centre` (design units).
QRectF petHoleBox(QPointF centre, double s);

// Where a pose sits in the home hole's box (pixels relative to the box's top
// left; the pictures are square), before its scale.
QRectF petPoseRect(const PetFrame& frame, double s);

inline constexpr QPointF kHomeHoleCentre{102, 192};
inline constexpr QPointF kDestinationHoleCentre{296, 268};
inline constexpr double kChipSize = 36;

}  // namespace ostrel::ui
