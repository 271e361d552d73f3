#include "ui/onboarding_toon/toon_vpn_port.h"

#include "ui/pet/pet_home_page.h"

namespace ostrel::ui {

HomeVpnPort::HomeVpnPort(PetHomePage* home) : _home(home) {
  _noEvents.close();
  // The port's own `changed` is re-emitted from the controller's, so watchers of the port see
  // every controller change.
  if (home != nullptr) QObject::connect(&home->controller(), &Observable::changed, this, &Observable::changed);
}

VudEdePhase HomeVpnPort::phase() const { return _home ? _home->controller().phase() : VudEdePhase::disconnected; }

EventStream<VudEdeEvent>& HomeVpnPort::events() { return _home ? _home->controller().events() : _noEvents; }

ObservableValue<int>& HomeVpnPort::permissionGrants() {
  return _home ? _home->controller().permissionGrants() : _noGrants;
}

void HomeVpnPort::connect() {
  // The port connects through the page's tap handler, not through the controller.
  if (_home) _home->_onTap();
}

void HomeVpnPort::cancelConnect() {
  if (_home) (void)_home->controller().cancelConnect();
}

}  // namespace ostrel::ui
