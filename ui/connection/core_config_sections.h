// The sections that the builder's documents and the sidecar envelope's core
// configuration write alike, each in its fixed key order.
#pragma once

#include <QString>
#include <initializer_list>
#include <utility>

#include "ui/foundation/json.h"

namespace ostrel::ui::core_config {

// A routing rule: {"type":"field"} followed by `members` in their order.
Json fieldRule(std::initializer_list<std::pair<const char*, Json>> members);
Json statsSection();
Json policySection();
Json metricsSection();
// The TUN inbound; the builder adds its sniffing, the envelope does not.
Json tunInbound();
Json tunSniffing();
// The listener the service reads the core's traffic counters from.
Json metricsInbound();
// The local SOCKS listener the tunnel probes go through.
Json healthInbound();
Json directOutbound();
Json blockOutbound();
// Compact JSON on one line.
QString compact(const Json& document);

}  // namespace ostrel::ui::core_config
