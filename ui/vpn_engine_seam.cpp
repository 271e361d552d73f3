/*
 * Keeps the process's tunnel seam in a function-local shared pointer that defaults to the
 * VpnEngine form, and runs the stop-then-reset sequence through whichever seam it is given.
 */
#include "ui/vpn_engine_seam.h"

#include "ui/vpn_engine.h"

namespace ostrel::ui {
namespace {

std::shared_ptr<VpnEngineSeam>& installed() {
  static std::shared_ptr<VpnEngineSeam> seam = std::make_shared<SystemVpnEngineSeam>();
  return seam;
}

}  // namespace

VpnEngineSeam& VpnEngineSeam::current() { return *installed(); }

void VpnEngineSeam::install(std::shared_ptr<VpnEngineSeam> seam) {
  // A null seam installs a fresh system seam, so current() never dereferences null.
  installed() = seam ? std::move(seam) : std::make_shared<SystemVpnEngineSeam>();
}

QCoro::Task<void> stopTunnelAndResetRetryBrake(VpnEngineSeam& engine) {
  // Any stop failure is swallowed so the reset below still runs, while a reset failure propagates
  // to the caller.
  try {
    auto stop = engine.stop();
    co_await stop;
  } catch (...) {
  }
  auto reset = engine.resetRetryBrake();
  co_await reset;
}

QCoro::Task<void> SystemVpnEngineSeam::stop() {
  auto call = VpnEngine::stop();
  co_await call;
}

QCoro::Task<void> SystemVpnEngineSeam::resetRetryBrake() {
  auto call = VpnEngine::resetRetryBrake();
  co_await call;
}

}  // namespace ostrel::ui
