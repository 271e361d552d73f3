// The two ways out of the process, and the launch-at-log-on entry.
#include <QCoreApplication>

#include "ui/foundation/debug_log.h"
#include "ui/foundation/pending_result.h"
#include "ui/foundation/platform_exception.h"
#include "ui/foundation/preference_keys.h"
#include "ui/foundation/preferences.h"
#include "ui/foundation/process_exit.h"
#include "ui/shell/desktop_shell.h"

namespace ostrel::ui {
namespace {

QCoro::Task<void> settleAfter(TimeSource& time, std::chrono::milliseconds limit, PendingResult<void> either) {
  co_await time.delay(limit);
  either.complete();
}

// Waits for `work` or `limit`, whichever comes first; the work's failure and
// the time limit both count as done. The work runs on after the limit.
QCoro::Task<void> waitAtMost(TimeSource& time, std::chrono::milliseconds limit, QCoro::Task<void> work) {
  PendingResult<void> either;
  PendingResult<void>::fromTask(std::move(work)).onSettled([either]() mutable { either.complete(); });
  if (!either.isSettled()) settleAfter(time, limit, either);
  auto wait = either.result();
  co_await wait;
}

QCoro::Task<void> ignoreValue(QCoro::Task<QVariant> call) { co_await call; }

void throwIfFailed(const platform::autostart::Result<void>& result) {
  if (!result) throw PlatformException(result.error().code, result.error().message);
}

}  // namespace

QCoro::Task<void> DesktopShell::quit() {
  if (_exiting) co_return;
  std::weak_ptr<int> life = _life;
  ShellHome* const bound = _controller;
  if (bound != nullptr && (bound->phase() == VudEdePhase::connected || bound->phase() == VudEdePhase::connecting ||
                           bound->phase() == VudEdePhase::disconnecting)) {
    if (bound->phase() == VudEdePhase::connected) bound->toggle();
    // A blocked phase skips this: stopping the engine lifts the kill switch.
    const WallClock::time_point began = _time.now();
    while (_controller == bound && bound->phase() != VudEdePhase::disconnected &&
           _time.now() - began < kQuitDisconnectLimit) {
      co_await _time.delay(kQuitPhasePoll);
      if (life.expired()) co_return;
    }
  }
  auto stop = waitAtMost(_time, kQuitStopLimit, _stopEngine());
  co_await stop;
  if (life.expired()) co_return;
  // Only now: a second Quit during the waits above runs the same steps again.
  _exiting = true;
  try {
    auto destroy = tray(QStringLiteral("destroy"));
    co_await destroy;
  } catch (...) {
    // The icon goes with the process anyway.
  }
  if (life.expired()) co_return;
  // The desktop program ends its message loop when its window is destroyed.
  auto preventClose = window(QStringLiteral("setPreventClose"), false);
  co_await preventClose;
  auto destroyWindow = window(QStringLiteral("destroy"));
  co_await destroyWindow;
}

QCoro::Task<void> DesktopShell::exitForUpdate() {
  _exiting = true;
  std::weak_ptr<int> life = _life;
  auto destroy = waitAtMost(_time, kUpdateTrayLimit, ignoreValue(tray(QStringLiteral("destroy"))));
  co_await destroy;
  if (life.expired()) co_return;
  // The installer takes over; the service starts the program again afterwards.
  exitProcess(0);
}

std::shared_ptr<platform::autostart::Launcher> DesktopShell::_setupLaunchAtStartup() {
  if (_launcher) return _launcher;
  return std::make_shared<platform::autostart::XdgAutostartLauncher>(
      platform::autostart::LaunchEntry{QStringLiteral("Ostrel"), QCoreApplication::applicationFilePath(),
                                       {QStringLiteral("--autostart")}},
      QStringLiteral("ostrel"));
}

QCoro::Task<bool> DesktopShell::launchAtStartupEnabled() {
  try {
    const auto enabled = _setupLaunchAtStartup()->isEnabled();
    co_return enabled.has_value() && *enabled;
  } catch (...) {
    co_return false;
  }
}

QCoro::Task<void> DesktopShell::setLaunchAtStartup(bool on) {
  const auto launcher = _setupLaunchAtStartup();
  auto open = Preferences::instance();
  std::shared_ptr<Preferences> prefs = co_await open;
  auto record = prefs->setBool(prefkeys::name(prefkeys::kDesktopAutostartInitialized), true);
  co_await record;
  throwIfFailed(on ? launcher->enable() : launcher->disable());
}

QCoro::Task<void> DesktopShell::_applyLaunchAtStartupDefault() {
  try {
    const auto launcher = _setupLaunchAtStartup();
    auto open = Preferences::instance();
    std::shared_ptr<Preferences> prefs = co_await open;
    if (prefkeys::read(*prefs, prefkeys::kDesktopAutostartInitialized).value_or(false)) co_return;
    throwIfFailed(launcher->enable());
    // Unset after a failure, so the next start tries again.
    auto record = prefs->setBool(prefkeys::name(prefkeys::kDesktopAutostartInitialized), true);
    co_await record;
  } catch (...) {
    debugLog(QStringLiteral("launch at startup default failed"), errorText(std::current_exception()));
  }
}

}  // namespace ostrel::ui
