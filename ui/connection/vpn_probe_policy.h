// When failed health probes of a running tunnel amount to a silent block: a
// count of consecutive failures against a threshold. One field of the
// connection controller, used only from its event loop.
#pragma once

namespace ostrel::ui {

class VpnProbePolicy {
 public:
  explicit VpnProbePolicy(int failureThreshold = 2) : failureThreshold(failureThreshold) {}

  // Records one probe; true when this failure completes a run of
  // `failureThreshold` failures, which also starts the count anew.
  bool record(bool ok);
  void reset() { failures = 0; }

  const int failureThreshold;
  int failures = 0;
};

}  // namespace ostrel::ui
