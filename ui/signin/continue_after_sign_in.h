// The steps after every completed sign-in, whichever way it went: the
// cartoon onboarding's own continuation when it runs (never in this build),
// the notification pre-prompt, the one-time e-mail opt-in, then the home page.
#pragma once

#include <QWidget>
#include <qcoro/qcorotask.h>

namespace ostrel::ui {

// Each step first checks that `context` is still shown; a context that is gone
// ends the sequence there. With `clearStack` the home page becomes the only
// route; else it takes the place of the current route.
QCoro::Task<void> continueAfterSignIn(QWidget* context, bool clearStack = false);

}  // namespace ostrel::ui
