// Test support: a checkup controller on `time` whose runs end at once with an
// empty report, reading no network and reporting nothing.
#pragma once

#include <memory>

#include "ui/checkup/checkup_controller.h"

namespace ostrel::ui::testing {

inline std::unique_ptr<CheckupController> quietCheckup(TimeSource* time) {
  CheckupController::Inputs inputs;
  inputs.time = time;
  inputs.runner = [](CheckupContext, CheckupResultCallback) -> QCoro::Task<CheckupReport> {
    co_return CheckupReport::summarize({}, std::chrono::seconds(1), WallClock::now(), false);
  };
  inputs.networkState = []() -> QCoro::Task<VpnNetworkState> { co_return VpnNetworkState{}; };
  inputs.events = [] { return std::shared_ptr<CheckupNetworkEventStream>(); };
  inputs.runEvent = [](const QString&, const QString&, bool) {};
  inputs.resultEvent = [](const TextMap&) {};
  return std::make_unique<CheckupController>(std::move(inputs));
}

}  // namespace ostrel::ui::testing
