/*
 * Adapts the production connection controller to PetHomeController by forwarding each query and
 * command to the VudEdeController it owns. Some answers are read straight from the controller's
 * fields (switching, the two locations, the stats rates, messages), others from its methods.
 * Coroutine commands return the controller's task unawaited, so the caller awaits it. Change
 * notifications pass through unchanged.
 */
#include "ui/pet/pet_home_controller.h"

#include "ui/connection/vud_ede_controller.h"

namespace ostrel::ui {

VudEdeHomeController::VudEdeHomeController(std::unique_ptr<VudEdeController> controller) : _c(std::move(controller)) {
  // Re-emits the inner controller's `changed` as this object's own, so observers of the adapter
  // follow the controller.
  connect(_c.get(), &Observable::changed, this, &Observable::changed);
}

// Defaulted here, where VudEdeController is a complete type; the header only declares it, and
// unique_ptr's deleter needs the full type.
VudEdeHomeController::~VudEdeHomeController() = default;

VudEdePhase VudEdeHomeController::phase() const { return _c->phase(); }
bool VudEdeHomeController::switching() const { return _c->switching; }
bool VudEdeHomeController::cancelledByUser() const { return _c->cancelledByUser; }
// The detected location comes from the direct field, the exit location from the tunnel field.
std::optional<GeoLocation> VudEdeHomeController::detectedLocation() const { return _c->directGeo; }
std::optional<GeoLocation> VudEdeHomeController::exitLocation() const { return _c->tunnelGeo; }
bool VudEdeHomeController::retryBrakeActive() const { return _c->retryBrakeActive(); }
bool VudEdeHomeController::usingSavedRoute() const { return _c->usingSavedRoute(); }
bool VudEdeHomeController::serviceUnavailable() const { return _c->serviceUnavailable; }
std::chrono::milliseconds VudEdeHomeController::session() const { return _c->session(); }
double VudEdeHomeController::downloadRate() const { return _c->stats.downRate; }
double VudEdeHomeController::uploadRate() const { return _c->stats.upRate; }
bool VudEdeHomeController::locationPickerAvailable() const { return _c->locationPickerAvailable(); }
QString VudEdeHomeController::effectiveExitCountry() const { return _c->effectiveExitCountry(); }
bool VudEdeHomeController::exitFallbackActive() const { return _c->exitFallbackActive(); }
QString VudEdeHomeController::exitFallbackServed() const { return _c->exitFallbackServed(); }
QList<AppMessage> VudEdeHomeController::messages() const { return _c->messages; }
// Returns the address of the controller's own store, so it is not null for this adapter.
ExitLocationsStore* VudEdeHomeController::exitLocations() { return &_c->exitLocations(); }
bool VudEdeHomeController::serverSwitchCoolingDown() const { return _c->serverSwitchCoolingDown(); }
EventStream<VudEdeEvent>& VudEdeHomeController::events() { return _c->events(); }
ObservableValue<int>& VudEdeHomeController::permissionGrants() { return _c->permissionGrants; }
QCoro::Task<void> VudEdeHomeController::cancelConnect() { return _c->cancelConnect(); }
void VudEdeHomeController::start() { _c->start(); }
QCoro::Task<void> VudEdeHomeController::toggle() { return _c->toggle(); }
QCoro::Task<void> VudEdeHomeController::retryNow() { return _c->retryNow(); }
QCoro::Task<void> VudEdeHomeController::refreshOnResume() { return _c->refreshOnResume(); }
QCoro::Task<void> VudEdeHomeController::refreshExitLocations() { return _c->refreshExitLocations(); }
QCoro::Task<ServerSwitchOutcome> VudEdeHomeController::switchServer() { return _c->switchServer(); }
QCoro::Task<void> VudEdeHomeController::selectExitCountry(QString code) { return _c->selectExitCountry(std::move(code)); }
void VudEdeHomeController::setAppForeground(bool foreground) { _c->setAppForeground(foreground); }
void VudEdeHomeController::dispose() { _c->dispose(); }

}  // namespace ostrel::ui
