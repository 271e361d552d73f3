// Test support: a scriptable home-screen controller that records its calls.
#pragma once

#include <QStringList>

#include "ui/pet/pet_home_controller.h"

namespace ostrel::ui::testing {

class FakeHomeController final : public PetHomeController {
 public:
  explicit FakeHomeController(QStringList* log) : _log(log) {}

  VudEdePhase phaseNow = VudEdePhase::disconnected;
  bool switchingNow = false;
  bool braked = false;
  bool savedRoute = false;
  bool pickerAvailable = false;
  std::optional<GeoLocation> detected;
  std::optional<GeoLocation> exit;
  std::chrono::milliseconds sessionNow{0};
  double rate = 0;
  EventStream<VudEdeEvent> stream;

  void reset() {
    phaseNow = VudEdePhase::disconnected;
    switchingNow = braked = savedRoute = pickerAvailable = false;
    detected.reset();
    exit.reset();
    sessionNow = {};
    rate = 0;
  }

  // Sets a field and notifies, as the controller does after each change.
  void notify() { emit changed(); }

  VudEdePhase phase() const override { return phaseNow; }
  bool switching() const override { return switchingNow; }
  bool cancelledByUser() const override { return false; }
  std::optional<GeoLocation> detectedLocation() const override { return detected; }
  std::optional<GeoLocation> exitLocation() const override { return exit; }
  bool retryBrakeActive() const override { return braked; }
  bool usingSavedRoute() const override { return savedRoute; }
  std::chrono::milliseconds session() const override { return sessionNow; }
  double downloadRate() const override { return rate; }
  bool locationPickerAvailable() const override { return pickerAvailable; }
  QString effectiveExitCountry() const override { return {}; }
  bool exitFallbackActive() const override { return false; }
  QList<AppMessage> messages() const override { return {}; }
  ExitLocationsStore* exitLocations() override { return nullptr; }
  bool serverSwitchCoolingDown() const override { return false; }
  EventStream<VudEdeEvent>& events() override { return stream; }

  void start() override { *_log << "start"; }
  QCoro::Task<void> toggle() override { return record("toggle"); }
  QCoro::Task<void> retryNow() override { return record("retryNow"); }
  QCoro::Task<void> refreshOnResume() override { return record("refreshOnResume"); }
  QCoro::Task<void> refreshExitLocations() override { return record("refreshExitLocations"); }
  void setAppForeground(bool foreground) override {
    *_log << QStringLiteral("setAppForeground(%1)").arg(foreground ? "true" : "false");
  }
  void dispose() override { *_log << "dispose"; }

 private:
  QCoro::Task<void> record(QString call) {
    *_log << call;
    co_return;
  }
  QStringList* _log;
};

}  // namespace ostrel::ui::testing
