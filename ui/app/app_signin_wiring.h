// The sign-in screens' place in the application: the neighbours the steps
// after a sign-in reach in areas above them. Part of the `app` target's
// wiring, which may know every area.
#pragma once

namespace ostrel::ui {

void installSignInScreens();

}  // namespace ostrel::ui
