#include "ui/connection/vpn_probe_policy.h"

namespace ostrel::ui {

bool VpnProbePolicy::record(bool ok) {
  if (ok) {
    failures = 0;
    return false;
  }
  if (++failures < failureThreshold) return false;
  failures = 0;  // the recovery that follows gets a fresh count
  return true;
}

}  // namespace ostrel::ui
