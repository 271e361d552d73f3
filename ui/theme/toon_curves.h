// The easing curves of the cartoon onboarding: its buttons' overshoot and the
// standard cubic curves its fades and slides move on.
#pragma once

#include <QEasingCurve>

namespace ostrel::ui::toonCurves {

QEasingCurve overshoot();  // cubic Bézier (0.34, 1.56, 0.64, 1): past the end and back
QEasingCurve easeInOut();  // cubic Bézier (0.42, 0, 0.58, 1)
QEasingCurve easeIn();     // cubic Bézier (0.42, 0, 1, 1)
QEasingCurve easeOut();    // cubic Bézier (0, 0, 0.58, 1)

}  // namespace ostrel::ui::toonCurves
