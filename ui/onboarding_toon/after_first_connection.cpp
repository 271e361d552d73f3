/*
 * Runs the prompts that follow the first connection, once. onHomeConnected, when onboarding is
 * finished and not covering the screen, starts a timer whose timeout calls run with the current
 * client flags. run marks the first connection done, then may offer the push pre-prompt and the
 * email opt-in, stopping whenever the context widget is gone. A shared running flag and pending
 * timer keep runs from overlapping, and the neighbours hooks let tests replace the account,
 * consent and pre-prompt calls.
 */
#include "ui/onboarding_toon/after_first_connection.h"

#include <memory>

#include "ui/account/account.h"
#include "ui/account/consent.h"
#include "ui/client_flags/client_flags_center.h"
#include "ui/foundation/navigator.h"
#include "ui/onboarding_toon/toon_onboarding.h"
#include "ui/pet/notification_permission_request.h"
#include "ui/pet/push_preprompt_screen.h"

namespace ostrel::ui {

namespace {

struct State {
  bool running = false;
  std::unique_ptr<Timer> pending;
};
State& state() {
  static State s;
  return s;
}

ToonAfterFirstConnection::Neighbours production() {
  ToonAfterFirstConnection::Neighbours n;
  n.pushPreprompt = [](QWidget* context) { return PushPrepromptScreen::maybeShow(context); };
  n.loggedIn = &Account::loggedIn;
  n.pushAsked = &Consent::pushAsked;
  n.emailOptinAsked = &Account::emailOptinAsked;
  n.finished = &ToonOnboarding::finished;
  return n;
}

bool mounted(const QPointer<QWidget>& context) { return context && isMounted(context); }

QCoro::Task<QString> permissionStatus() {
  try {
    auto asking = NotificationPermissionRequest::statusImpl();
    QString status = co_await asking;
    co_return status;
  } catch (...) {
    co_return QString();
  }
}

}  // namespace

ToonAfterFirstConnection::Neighbours& ToonAfterFirstConnection::neighbours() {
  static Neighbours n = production();
  return n;
}

bool ToonAfterFirstConnection::running() { return state().running; }
// A timer that has fired and been stopped no longer counts as pending.
bool ToonAfterFirstConnection::pending() { return state().pending && state().pending->isActive(); }

void ToonAfterFirstConnection::onHomeConnected(QWidget* home) {
  // 1-3
  if (running() || pending()) return;
  if (ToonOnboarding::covering().value()) return;
  if (!neighbours().finished || !neighbours().finished()) return;
  // 4
  if (ToonOnboarding::firstConnectionDone()) return;
  TimeSource& time = neighbours().time != nullptr ? *neighbours().time : TimeSource::system();
  state().pending = time.createTimer();
  // The widget is held weakly, so one deleted before the timeout reads as unmounted.
  QObject::connect(state().pending.get(), &Timer::timeout, [context = QPointer<QWidget>(home)] {
    state().pending->stop();
    if (!mounted(context) || ToonOnboarding::covering().value()) return;
    auto running = run(context, ClientFlagsCenter::shared().current());
    (void)running;  // its failure is dropped
  });
  state().pending->start(kAfterFirstConnectionDelay, true);
}

QCoro::Task<void> ToonAfterFirstConnection::run(QWidget* contextWidget, ClientFlags flags) {
  const QPointer<QWidget> context(contextWidget);
  // 1-2
  if (running() || ToonOnboarding::firstConnectionDone()) co_return;
  state().running = true;
  // Clears running on every exit, including each co_return below.
  struct ClearRun {
    ~ClearRun() { state().running = false; }
  } clearRun;
  // A copy, so hooks replaced during the awaits do not change this run.
  const Neighbours n = neighbours();
  // 3: from here on it never starts again.
  try {
    auto marking = ToonOnboarding::markFirstConnectionDone();
    co_await marking;
  } catch (...) {
  }
  // 4-5
  const bool signedIn = n.loggedIn && n.loggedIn();
  if (!mounted(context)) co_return;
  // 6
  auto granting = permissionStatus();
  const QString current = co_await granting;
  // permissionStatus answers empty when the request throws, which counts as not granted.
  const bool granted = current == QLatin1String("granted");
  if (!mounted(context)) co_return;
  // 7 (a rationale is never shown on this platform).
  bool systemAsked = false;
  if (!granted) {
    // A request earlier in this run, or a lasting denial or restriction, counts as the system
    // already asked.
    systemAsked = NotificationPermissionRequest::requestedThisRun;
    if (!systemAsked) {
      auto asking = permissionStatus();
      const QString lasting = co_await asking;
      systemAsked = lasting == QLatin1String("permanentlyDenied") || lasting == QLatin1String("restricted");
    }
  }
  if (!mounted(context)) co_return;
  // 8
  if (flags.pushPreprompt && signedIn && !(n.pushAsked && n.pushAsked()) && !granted && !systemAsked &&
      n.pushPreprompt) {
    // Reached only with the flag, a signed-in user, no earlier push consent question, no grant and
    // no system request.
    auto offering = n.pushPreprompt(context);
    co_await offering;
    if (!mounted(context)) co_return;
  }
  // 9
  if (flags.emailOptin && signedIn && !(n.emailOptinAsked && n.emailOptinAsked()) && n.emailOptin) {
    auto asking = n.emailOptin(context);
    co_await asking;
  }
}

// Restores the production hooks and drops any pending timer.
void ToonAfterFirstConnection::resetForTests() {
  neighbours() = production();
  state().running = false;
  state().pending.reset();
}

}  // namespace ostrel::ui
