// Test support: a scriptable home-screen controller that records its calls.
#pragma once

#include <QStringList>

#include "ui/connection/exit_locations_store.h"
#include "ui/connection/vud_ede_controller.h"
#include "ui/pet/pet_home_controller.h"

namespace ostrel::ui::testing {

// Each getter returns a public field that the test sets, and each action appends its name to the
// shared log. Nothing changes state by itself, so a test sets fields and then calls notify() for
// the page to read them again.
class FakeHomeController final : public PetHomeController {
 public:
  // The log is not owned; the caller must keep it alive while the fake is in use.
  explicit FakeHomeController(QStringList* log) : _log(log) {}

  VudEdePhase phaseNow = VudEdePhase::disconnected;
  bool switchingNow = false;
  bool braked = false;
  bool savedRoute = false;
  bool serviceGone = false;
  bool pickerAvailable = false;
  // An empty optional stands for a location that is not known.
  std::optional<GeoLocation> detected;
  std::optional<GeoLocation> exit;
  std::chrono::milliseconds sessionNow{0};
  double rate = 0;
  double upRate = 0;
  // The test emits events on this stream; events() hands the same object to the page.
  EventStream<VudEdeEvent> stream;
  // The permission grants; set it to raise them.
  ObservableValue<int> grants{0};
  // The exit location state.
  QString exitCountryNow;
  bool fallbackActive = false;
  QString fallbackServed;
  bool coolingDown = false;
  // Its exit-locations value; nothing ever fetches.
  ExitLocationsStore store{TimeSource::system(), [](QString, QString) -> QCoro::Task<LocationsFetchResult> {
                             co_return LocationsFetchResult{};
                           }};
  // What switchServer answers.
  ServerSwitchOutcome switchOutcome = ServerSwitchOutcome::switched;
  // The test fills this; messages() returns a copy of it.
  QList<AppMessage> messageList;

  // Resets the scriptable fields to their defaults. stream, grants, store and messageList are left
  // as they are, so subscriptions, announced locations and messages survive a reset.
  void reset() {
    phaseNow = VudEdePhase::disconnected;
    // The chained assignment sets all seven flags to false.
    switchingNow = braked = savedRoute = serviceGone = pickerAvailable = fallbackActive = coolingDown = false;
    detected.reset();
    exit.reset();
    sessionNow = {};
    rate = upRate = 0;
    exitCountryNow.clear();
    fallbackServed.clear();
    switchOutcome = ServerSwitchOutcome::switched;
  }

  // Sets a field and notifies, as the controller does after each change.
  void notify() { emit changed(); }

  VudEdePhase phase() const override { return phaseNow; }
  bool switching() const override { return switchingNow; }
  // This one is fixed, not scriptable: it always answers false.
  bool cancelledByUser() const override { return false; }
  std::optional<GeoLocation> detectedLocation() const override { return detected; }
  std::optional<GeoLocation> exitLocation() const override { return exit; }
  bool retryBrakeActive() const override { return braked; }
  bool usingSavedRoute() const override { return savedRoute; }
  bool serviceUnavailable() const override { return serviceGone; }
  std::chrono::milliseconds session() const override { return sessionNow; }
  double downloadRate() const override { return rate; }
  double uploadRate() const override { return upRate; }
  bool locationPickerAvailable() const override { return pickerAvailable; }
  QString effectiveExitCountry() const override { return exitCountryNow; }
  bool exitFallbackActive() const override { return fallbackActive; }
  QString exitFallbackServed() const override { return fallbackServed; }
  QList<AppMessage> messages() const override { return messageList; }
  ExitLocationsStore* exitLocations() override { return &store; }
  bool serverSwitchCoolingDown() const override { return coolingDown; }
  EventStream<VudEdeEvent>& events() override { return stream; }
  ObservableValue<int>& permissionGrants() override { return grants; }

  // start is synchronous, so its entry is in the log as soon as the call returns.
  void start() override { *_log << "start"; }
  // Each awaitable action goes through record, so the log shows the calls in the order they run,
  // and the returned task does nothing else.
  QCoro::Task<void> toggle() override { return record("toggle"); }
  QCoro::Task<void> cancelConnect() override { return record("cancelConnect"); }
  QCoro::Task<void> retryNow() override { return record("retryNow"); }
  QCoro::Task<void> refreshOnResume() override { return record("refreshOnResume"); }
  QCoro::Task<void> refreshExitLocations() override { return record("refreshExitLocations"); }
  // The outcome is read when the coroutine runs, so a test must set switchOutcome before the
  // switch is triggered.
  QCoro::Task<ServerSwitchOutcome> switchServer() override {
    *_log << "switchServer";
    co_return switchOutcome;
  }
  // The code is part of the entry, as "selectExitCountry(XX)", so a test can check which country
  // was asked for.
  QCoro::Task<void> selectExitCountry(QString code) override { return record("selectExitCountry(" + code + ")"); }
  // Logs "setAppForeground(true)" or "setAppForeground(false)".
  void setAppForeground(bool foreground) override {
    *_log << QStringLiteral("setAppForeground(%1)").arg(foreground ? "true" : "false");
  }
  void dispose() override { *_log << "dispose"; }

 private:
  // `call` is taken by value, so the coroutine keeps its own copy of the string after the caller's
  // temporary is gone.
  QCoro::Task<void> record(QString call) {
    *_log << call;
    co_return;
  }
  QStringList* _log;
};

}  // namespace ostrel::ui::testing
