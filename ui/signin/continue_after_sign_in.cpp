#include "ui/signin/continue_after_sign_in.h"

#include <QPointer>

#include "ui/foundation/navigator.h"
#include "ui/pet/push_preprompt_screen.h"
#include "ui/signin/email_optin_screen.h"
#include "ui/signin/sign_in_neighbours.h"

namespace ostrel::ui {

QCoro::Task<void> continueAfterSignIn(QWidget* context, bool clearStack) {
  QPointer<QWidget> shown(context);
  // #1 The cartoon onboarding, when it runs, continues on its own.
  if (SignInNeighbours::toonContinueAfterSignIn) {
    auto toon = SignInNeighbours::toonContinueAfterSignIn(context);
    if (co_await toon) co_return;
  }
  // #2 The notification pre-prompt (nothing on this platform).
  if (!isMounted(shown)) co_return;
  auto push = PushPrepromptScreen::maybeShow(shown);
  co_await push;
  // #3 The e-mail opt-in, once.
  if (!isMounted(shown)) co_return;
  auto optin = EmailOptinScreen::maybeShow(shown);
  co_await optin;
  // #4 The home page.
  if (!isMounted(shown)) co_return;
  Navigator* navigator = Navigator::of(shown);
  if (navigator == nullptr || !SignInNeighbours::home) co_return;
  QWidget* home = SignInNeighbours::home();
  if (clearStack) {
    navigator->pushAndRemoveAll(home);
  } else {
    navigator->pushReplacement(home);
  }
}

}  // namespace ostrel::ui
