/*
 * Reports recorded process exits through one shared run. reportPending joins the singleton's run,
 * which starts _run only when no run is in flight and forgets the run once it settles. The
 * acknowledge hook calls the service channel's ackProcessExits method, and the supported hook
 * answers false, so _run ends at zero.
 */
#include "ui/telemetry/process_exit_reporter.h"

#include "ui/desktop/windows_service_channel.h"
#include "ui/engine/windows_service.h"
#include "ui/foundation/debug_log.h"

namespace ostrel::ui {

ProcessExitReporter::ProcessExitReporter()
    : acknowledge([](qint64 untilMs) -> QCoro::Task<void> {
        auto call = WindowsService::channel().invokeMethod(QStringLiteral("ackProcessExits"),
                                                           Json{{"untilMs", untilMs}});
        co_await call;
      }),
      supported([]() -> QCoro::Task<bool> { co_return false; }) {}

ProcessExitReporter& ProcessExitReporter::instance() {
  // Allocated once and never deleted, so the reference stays valid for the whole process.
  static auto* reporter = new ProcessExitReporter();
  return *reporter;
}

QCoro::Task<int> ProcessExitReporter::reportPending() {
  auto run = instance().run();
  co_return co_await run;
}

QCoro::Task<int> ProcessExitReporter::run() {
  if (!_inProgress) {
    PendingResult<int> started = PendingResult<int>::fromTask(_run());
    // A run that settled at once is not stored, so the settle callback has nothing to clear.
    if (!started.isSettled()) {
      _inProgress = started;
      started.onSettled([this, started] {
        // Clears the slot only if it still holds this run, not a later one.
        if (_inProgress && *_inProgress == started) _inProgress.reset();
      });
    }
    auto wait = started.result();
    co_return co_await wait;
  }
  auto wait = _inProgress->result();
  co_return co_await wait;
}

QCoro::Task<int> ProcessExitReporter::_run() {
  try {
    auto check = supported();
    if (!co_await check) co_return 0;
    // No platform this build runs on records exits to read and acknowledge.
  } catch (...) {
    debugLog("process exit report interrupted: ", errorText(std::current_exception()));
  }
  co_return 0;
}

}  // namespace ostrel::ui
