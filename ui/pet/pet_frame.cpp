/*
 * Builds the pet's pose table and its named easing curves. Each pose is a PetFrame made by the
 * local frame() helper from a picture path, offset and scale, then adjusted: the diving pose sits
 * in the hole, underground and away are hidden copies of butt and sit, and the pop pair snaps
 * small and then grows back over 550 ms with overshoot.
 */
#include "ui/pet/pet_frame.h"

namespace ostrel::ui {

namespace petCurves {
namespace {
// One cubic segment from (0, 0) to (1, 1) through the two given control points.
QEasingCurve bezier(QPointF c1, QPointF c2) {
  QEasingCurve curve(QEasingCurve::BezierSpline);
  curve.addCubicBezierSegment(c1, c2, QPointF(1, 1));
  return curve;
}
}  // namespace

QEasingCurve easeIn() { return bezier({0.42, 0}, {1, 1}); }
QEasingCurve easeOut() { return bezier({0, 0}, {0.58, 1}); }
QEasingCurve easeOutCubic() { return QEasingCurve(QEasingCurve::OutCubic); }
QEasingCurve easeOutBack() { return QEasingCurve(QEasingCurve::OutBack); }
QEasingCurve linear() { return QEasingCurve(QEasingCurve::Linear); }
}  // namespace petCurves

namespace petFrames {
namespace {
constexpr char kSit[] = "assets/pet/e_sit.png";
constexpr char kButt[] = "assets/pet/e_jump_butt.png";
constexpr char kSad[] = "assets/pet/e_sad.png";

PetFrame frame(const char* image, QPointF offset = {}, double scale = 1.0) {
  PetFrame f;
  f.image = QString::fromLatin1(image);
  f.offset = offset;
  f.scale = scale;
  return f;
}
}  // namespace

PetFrame home() { return frame(kSit); }
PetFrame crouch() { return frame("assets/pet/e_jump_crouch.png", {3, 7}, 0.95); }
PetFrame leap() { return frame("assets/pet/e_jump_leap.png", {28, -50}); }
PetFrame dive() { return frame("assets/pet/e_jump_dive.png", {52, -4}, 0.92); }
PetFrame butt() {
  PetFrame f = frame(kButt);
  f.inHole = true;
  return f;
}
PetFrame underground() {
  PetFrame f = butt();
  f.visible = false;
  return f;
}
PetFrame away() {
  PetFrame f = frame(kSit);
  f.visible = false;
  return f;
}
PetFrame popStart(bool sad) {
  PetFrame f = frame(sad ? kSad : kSit, {60, 30}, 0.2);
  // 1 ms makes the shrunken pose appear at once, so popEnd grows from it.
  f.durationMs = 1;
  return f;
}
PetFrame popEnd(bool sad) {
  PetFrame f = frame(sad ? kSad : kSit);
  f.durationMs = 550;
  f.curve = petCurves::easeOutBack();
  return f;
}
}  // namespace petFrames

}  // namespace ostrel::ui
