// The guards and endings of a connect: the session check after every wait,
// the cancellation signal, the failure ending and the settle wait.
#include "ui/connection/vud_ede_controller.h"
#include "ui/telemetry/analytics.h"

namespace ostrel::ui {

// Returns at once on Android; elsewhere waits two seconds, using the system time source when no
// delay function is given.
QCoro::Task<void> waitForVpnEngineSettle(EnginePlatform platform,
                                         std::function<QCoro::Task<void>(std::chrono::milliseconds)> delay) {
  if (platform == EnginePlatform::android) co_return;
  constexpr std::chrono::seconds kSettle{2};
  if (!delay) delay = [](std::chrono::milliseconds d) { return TimeSource::system().delay(d); };
  auto wait = delay(kSettle);
  co_await wait;
}

QCoro::Task<bool> VudEdeController::_ensureConnectSession(std::optional<AccountSessionSnapshot> session) {
  // Swallows any exception from the stop, so a failing stop cannot turn the guard's answer into an
  // error.
  auto stopIgnoringFailure = [this]() -> QCoro::Task<void> {
    try {
      auto stop = _engine.stop();
      co_await stop;
    } catch (...) {
    }
  };
  // A cancel wins over the session check: the engine is stopped and the connect gives up without
  // the failure ending.
  if (_cancelRequested) {
    auto stop = stopIgnoringFailure();
    co_await stop;
    co_return false;
  }
  // With no snapshot, or the same session still signed in, the connect may go on.
  if (!session || Account::isCurrentSession(*session)) co_return true;
  // Taken before the stop's await so that if the token expires during the stop, the controller is
  // left untouched and no failure is recorded.
  auto life = _lifeToken();
  auto stop = stopIgnoringFailure();
  co_await stop;
  if (life.expired()) co_return false;
  _failConnect(QStringLiteral("session_changed"));
  co_return false;
}

void VudEdeController::_armCancelSignal() { _cancelSignal = PendingResult<void>(); }

void VudEdeController::_signalCancel() {
  if (_cancelSignal) _cancelSignal->complete();
}

void VudEdeController::_failConnect(const QString& reason) {
  // No transport canary or sidecar is ever pending on this platform.
  _clearSidecarSession();
  _usingSavedRoute = false;
  // Sidecar state and the saved-route flag are cleared even on cancel; only the review note,
  // analytics, phase change and notify are skipped.
  if (_cancelRequested) return;
  startDetached(_reviewPrompt.noteIssue());
  Analytics::vpnConnectFailed(reason, _linkTransport(), _linkHost());
  _phase = VudEdePhase::disconnected;
  connectedAt.reset();
  _notify();
}

QCoro::Task<void> VudEdeController::_recordConnectFailed(QString reason, int attempt) {
  // A cancelled connect records no diagnostic event.
  if (_cancelRequested) co_return;
  auto record =
      _engine.recordDiagnosticEvent(QStringLiteral("connect_failed"), std::move(reason), attempt, _diagnosticContextId);
  co_await record;
}

}  // namespace ostrel::ui
