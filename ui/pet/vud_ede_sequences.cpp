// The health loop's entry points on this frame. Until the loop lands in a
// file of its own, they change nothing: the timers fire into them already.
#include "ui/pet/vud_ede_controller.h"

namespace ostrel::ui {

QCoro::Task<void> VudEdeController::syncRuntimeStatus() { co_return; }

QCoro::Task<void> VudEdeController::_statusTick() { co_return; }

QCoro::Task<void> VudEdeController::_runProbe() { co_return; }

}  // namespace ostrel::ui
