// The work behind the status tick, the health probe and the configuration
// sync. The health loop and the configuration sync replace these with their
// sequences; until then each timer fires into a step that changes nothing.
#include "ui/pet/vud_ede_controller.h"

namespace ostrel::ui {

QCoro::Task<void> VudEdeController::syncRuntimeStatus() { co_return; }

QCoro::Task<void> VudEdeController::_statusTick() { co_return; }

QCoro::Task<void> VudEdeController::_runProbe() { co_return; }

QCoro::Task<void> VudEdeController::_syncConfig(bool) { co_return; }

void VudEdeController::_runScheduledSubRetry() {}

}  // namespace ostrel::ui
