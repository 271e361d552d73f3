// One check of the network checkup and the input every check reads.
#pragma once

#include <optional>
#include <qcoro/qcorotask.h>

#include "ui/checkup/check_result.h"
#include "ui/checkup/checkup_config.h"
#include "ui/checkup/network_facts.h"

namespace ostrel::ui {

// The input of a run; immutable.
struct CheckupContext {
  // Whether the VPN counts as connected: the checks report it as "via".
  bool vpnConnected = false;
  CheckupConfig config;
  std::optional<PathSnapshot> path;

  CheckupContext withPath(std::optional<PathSnapshot> other) const {
    CheckupContext copy = *this;
    copy.path = std::move(other);
    return copy;
  }
  // "vpn_tunnel" or "local_network".
  QString via() const { return vpnConnected ? QStringLiteral("vpn_tunnel") : QStringLiteral("local_network"); }
};

class NetworkChecker {
 public:
  virtual ~NetworkChecker() = default;
  virtual CheckId id() const = 0;
  virtual QCoro::Task<CheckResult> run(CheckupContext context) = 0;
};

}  // namespace ostrel::ui
