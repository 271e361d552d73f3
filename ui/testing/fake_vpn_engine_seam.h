// Test support: a VpnEngineSeam that records each call in order and can be
// told to fail a stop.
//
//   auto engine = std::make_shared<testing::FakeVpnEngineSeam>();
//   VpnEngineSeam::install(engine);  ...  VpnEngineSeam::install(nullptr);
#pragma once

#include <QStringList>

#include "ui/foundation/platform_exception.h"
#include "ui/vpn_engine_seam.h"

namespace ostrel::ui::testing {

class FakeVpnEngineSeam final : public VpnEngineSeam {
 public:
  QStringList calls;  // "stop", "resetRetryBrake"
  bool failStop = false;

  QCoro::Task<void> stop() override {
    calls.append(QStringLiteral("stop"));
    if (failStop) throw PlatformException(QStringLiteral("service_unavailable"));
    co_return;
  }
  QCoro::Task<void> resetRetryBrake() override {
    calls.append(QStringLiteral("resetRetryBrake"));
    co_return;
  }
  int count(const QString& call) const { return static_cast<int>(calls.count(call)); }
};

}  // namespace ostrel::ui::testing
