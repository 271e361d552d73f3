// The sign-in screens' place in the application: the neighbours the steps
// after a sign-in reach in areas above them. Part of the `app` target's
// wiring, which may know every area.
#pragma once

class QWidget;

namespace ostrel::ui {

void installSignInScreens();
// The sign-in screen, the application's onboarding route, in the language of
// `context`.
QWidget* buildSignInScreen(QWidget* context);

}  // namespace ostrel::ui
