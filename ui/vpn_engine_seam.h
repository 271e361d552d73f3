// The tunnel operations that the account and its actions call, behind one
// seam: production calls VpnEngine; tests install a fake that records the
// calls (VpnEngine::resetRetryBrake sends nothing on this platform, so no pipe
// stub could see it). Later callers widen this seam rather than add another.
#pragma once

#include <memory>
#include <qcoro/qcorotask.h>

namespace ostrel::ui {

class VpnEngineSeam {
 public:
  virtual ~VpnEngineSeam() = default;
  virtual QCoro::Task<void> stop() = 0;
  virtual QCoro::Task<void> resetRetryBrake() = 0;

  // The process's seam: the VpnEngine one unless a test installed another.
  static VpnEngineSeam& current();
  // Tests: `seam` serves until replaced; null restores the VpnEngine one.
  static void install(std::shared_ptr<VpnEngineSeam> seam);
};

// Stops the tunnel, ignoring any failure (a tunnel that will not stop keeps
// nobody signed in), then resets the retry brake.
QCoro::Task<void> stopTunnelAndResetRetryBrake(VpnEngineSeam& engine);

// The production form: VpnEngine's static operations.
class SystemVpnEngineSeam final : public VpnEngineSeam {
 public:
  QCoro::Task<void> stop() override;
  QCoro::Task<void> resetRetryBrake() override;
};

}  // namespace ostrel::ui
