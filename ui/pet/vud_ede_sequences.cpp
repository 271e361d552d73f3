// The sequences that the connect, the health loop and the configuration sync
// build on this frame. Until each lands in a file of its own, its entry points
// here change nothing: the timers fire into them and the controls can be wired
// to them already.
#include "ui/pet/vud_ede_controller.h"

namespace ostrel::ui {

// ---- Connect and disconnect ----

QCoro::Task<void> VudEdeController::toggle() { co_return; }

QCoro::Task<void> VudEdeController::cancelConnect() { co_return; }

QCoro::Task<bool> VudEdeController::requestConnectPermissions() { co_return false; }

QCoro::Task<bool> VudEdeController::prepareConfig() { co_return false; }

// ---- Health loop and status sync ----

QCoro::Task<void> VudEdeController::syncRuntimeStatus() { co_return; }

QCoro::Task<void> VudEdeController::_statusTick() { co_return; }

QCoro::Task<void> VudEdeController::_runProbe() { co_return; }

// ---- Configuration sync ----

QCoro::Task<void> VudEdeController::_syncConfig(bool) { co_return; }

void VudEdeController::_runScheduledSubRetry() {}

}  // namespace ostrel::ui
