// The pet's poses and the easing curves the scene and the animation share.
#pragma once

#include <QEasingCurve>
#include <QPointF>
#include <QString>

namespace ostrel::ui {

// The named curves, the same everywhere in the scene.
namespace petCurves {
QEasingCurve easeIn();        // cubic Bézier (0.42, 0, 1, 1)
QEasingCurve easeOut();       // cubic Bézier (0, 0, 0.58, 1)
QEasingCurve easeOutCubic();  // QEasingCurve::OutCubic
QEasingCurve easeOutBack();   // QEasingCurve::OutBack, default overshoot
QEasingCurve linear();
}  // namespace petCurves

// One pose of the pet in its home hole: a constant value.
struct PetFrame {
  QString image;         // asset name of the picture
  QPointF offset;        // design units; ignored while inHole
  double scale = 1.0;    // about the picture's centre
  bool inHole = false;   // drawn inside the home hole (the diving poses)
  bool visible = true;
  int durationMs = 190;  // time of the change into this pose
  QEasingCurve curve = petCurves::easeIn();

  bool operator==(const PetFrame&) const = default;
};

// The poses of the table, by name.
namespace petFrames {
PetFrame home();
PetFrame crouch();
PetFrame leap();
PetFrame dive();
PetFrame butt();
PetFrame underground();
PetFrame away();
PetFrame popStart(bool sad);
PetFrame popEnd(bool sad);
}  // namespace petFrames

}  // namespace ostrel::ui
