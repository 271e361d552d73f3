// What the home screen reads and calls of its connection controller.
// Production wraps the one VudEdeController of the running UI
// (VudEdeHomeController); tests script a fake. `changed` of the Observable
// base carries the controller's change notifications.
#pragma once

#include <QList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "ui/connection/geo_ip.h"
#include "ui/connection/vud_ede_events.h"
#include "ui/foundation/observable.h"
#include "ui/messages/message_center.h"

namespace ostrel::ui {

class ExitLocationsStore;
class VudEdeController;
enum class ServerSwitchOutcome;  // vud_ede_controller.h

class PetHomeController : public Observable {
 public:
  virtual VudEdePhase phase() const = 0;
  virtual bool switching() const = 0;
  virtual bool cancelledByUser() const = 0;
  virtual std::optional<GeoLocation> detectedLocation() const = 0;
  virtual std::optional<GeoLocation> exitLocation() const = 0;
  virtual bool retryBrakeActive() const = 0;
  virtual bool usingSavedRoute() const = 0;
  // The tunnel was taken for stopped because the service went out of reach.
  virtual bool serviceUnavailable() const = 0;
  virtual std::chrono::milliseconds session() const = 0;
  virtual double downloadRate() const = 0;  // bytes per second
  virtual double uploadRate() const = 0;    // bytes per second
  virtual bool locationPickerAvailable() const = 0;
  virtual QString effectiveExitCountry() const = 0;
  virtual bool exitFallbackActive() const = 0;
  // The country served in place of the chosen one ("" when none).
  virtual QString exitFallbackServed() const = 0;
  virtual QList<AppMessage> messages() const = 0;
  // The exit-locations value; none for a controller without one.
  virtual ExitLocationsStore* exitLocations() = 0;
  virtual bool serverSwitchCoolingDown() const = 0;
  virtual EventStream<VudEdeEvent>& events() = 0;
  // Raised each time a connect attempt passes its permission step.
  virtual ObservableValue<int>& permissionGrants() = 0;

  virtual void start() = 0;
  virtual QCoro::Task<void> toggle() = 0;
  // Aborts a connection attempt.
  virtual QCoro::Task<void> cancelConnect() = 0;
  virtual QCoro::Task<void> retryNow() = 0;
  virtual QCoro::Task<void> refreshOnResume() = 0;
  virtual QCoro::Task<void> refreshExitLocations() = 0;
  // Another server in the same country while connected.
  virtual QCoro::Task<ServerSwitchOutcome> switchServer() = 0;
  // The exit country ("" = automatic), stored; a connected tunnel follows it.
  virtual QCoro::Task<void> selectExitCountry(QString code) = 0;
  virtual void setAppForeground(bool foreground) = 0;
  virtual void dispose() = 0;
};

// The adapter over the production controller, which it owns.
class VudEdeHomeController final : public PetHomeController {
 public:
  explicit VudEdeHomeController(std::unique_ptr<VudEdeController> controller);
  ~VudEdeHomeController() override;

  VudEdeController& controller() { return *_c; }

  VudEdePhase phase() const override;
  bool switching() const override;
  bool cancelledByUser() const override;
  std::optional<GeoLocation> detectedLocation() const override;
  std::optional<GeoLocation> exitLocation() const override;
  bool retryBrakeActive() const override;
  bool usingSavedRoute() const override;
  bool serviceUnavailable() const override;
  std::chrono::milliseconds session() const override;
  double downloadRate() const override;
  double uploadRate() const override;
  bool locationPickerAvailable() const override;
  QString effectiveExitCountry() const override;
  bool exitFallbackActive() const override;
  QString exitFallbackServed() const override;
  QList<AppMessage> messages() const override;
  ExitLocationsStore* exitLocations() override;
  bool serverSwitchCoolingDown() const override;
  EventStream<VudEdeEvent>& events() override;
  ObservableValue<int>& permissionGrants() override;
  void start() override;
  QCoro::Task<void> toggle() override;
  QCoro::Task<void> cancelConnect() override;
  QCoro::Task<void> retryNow() override;
  QCoro::Task<void> refreshOnResume() override;
  QCoro::Task<void> refreshExitLocations() override;
  QCoro::Task<ServerSwitchOutcome> switchServer() override;
  QCoro::Task<void> selectExitCountry(QString code) override;
  void setAppForeground(bool foreground) override;
  void dispose() override;

 private:
  std::unique_ptr<VudEdeController> _c;
};

}  // namespace ostrel::ui
