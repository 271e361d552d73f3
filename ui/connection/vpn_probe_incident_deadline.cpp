/*
 * Measures the incident budget on the injected clock from construction onward. remaining turns the
 * elapsed time into what is left, and capped bounds that by the limit of one probe.
 */
#include "ui/connection/vpn_probe_incident_deadline.h"

#include <algorithm>

namespace ostrel::ui {

using std::chrono::duration_cast;
using std::chrono::milliseconds;

const QString VpnProbeIncidentDeadline::kExpiredMessage = QStringLiteral("VPN probe incident deadline expired");

VpnProbeIncidentDeadline::VpnProbeIncidentDeadline(TimeSource& time) : _time(time), _started(time.now()) {}

milliseconds VpnProbeIncidentDeadline::remaining() const {
  // A clock set back counts as no time elapsed, never as more budget.
  const milliseconds elapsed = std::max(duration_cast<milliseconds>(_time.now() - _started), milliseconds(0));
  // Example: 7001 ms elapsed leaves 7999 ms, while 40 s elapsed leaves 0 rather than a negative
  // value.
  return std::max(duration_cast<milliseconds>(kBudget) - elapsed, milliseconds(0));
}

milliseconds VpnProbeIncidentDeadline::capped() const {
  // Example: 15 s left gives 8 s; 1 s left gives 1 s.
  return std::min(remaining(), duration_cast<milliseconds>(kProbeCap));
}

}  // namespace ostrel::ui
