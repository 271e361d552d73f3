// The connection operations the cartoon screen uses, and their form over the
// hidden home page: its controller's phase, events and grants, its connect
// action and the controller's cancel. `changed` relays the controller's
// change notifications.
#pragma once

#include <QPointer>
#include <memory>

#include "ui/connection/vud_ede_events.h"
#include "ui/foundation/observable.h"

namespace ostrel::ui {

class PetHomePage;

class ToonVpnPort : public Observable {
  Q_OBJECT

 public:
  virtual VudEdePhase phase() const = 0;
  virtual EventStream<VudEdeEvent>& events() = 0;
  virtual ObservableValue<int>& permissionGrants() = 0;
  // Starts connecting as the home page's connect button would.
  virtual void connect() = 0;
  // Aborts a connection attempt (started, not awaited).
  virtual void cancelConnect() = 0;
};

// The port the host hands the screen: none until the home page is bound.
using ToonVpnPortValue = ObservableValue<std::shared_ptr<ToonVpnPort>>;

class HomeVpnPort final : public ToonVpnPort {
  Q_OBJECT

 public:
  explicit HomeVpnPort(PetHomePage* home);

  VudEdePhase phase() const override;
  EventStream<VudEdeEvent>& events() override;
  ObservableValue<int>& permissionGrants() override;
  void connect() override;
  void cancelConnect() override;

 private:
  // The page may go before the port: it then reads as disconnected and
  // quiet, and its calls do nothing.
  QPointer<PetHomePage> _home;
  EventStream<VudEdeEvent> _noEvents;
  ObservableValue<int> _noGrants{0};
};

}  // namespace ostrel::ui
