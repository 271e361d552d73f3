// The tunnel plan: the adapter's addressing (gateway addresses, routes, DNS
// servers, MTU) that this program applies itself, taken out of the single
// `tun` inbound before the configuration goes to the proxy core.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/err.h"
#include "common/netaddr.h"

namespace ostrel::tunnet {

struct Plan {
  std::string Name;                        // adapter name; "" when absent
  std::vector<netaddr::Prefix> Addresses;  // "gateway", as written, in order
  std::vector<netaddr::Prefix> Routes;     // masked, first-seen order, no duplicates
  std::vector<netaddr::Addr> DNS;          // in order
  int64_t MTU = 0;                         // 0 unless written as a base-10 integer

  // True when an address, else a route, is of the family (IPv6 or IPv4).
  bool has(bool ipv6) const;
};

struct SplitResult {
  std::string config;        // the configuration for the proxy core
  std::optional<Plan> plan;  // none when there is nothing to apply
};

// Takes the addressing keys out of the `tun` inbound's settings. A document
// that does not decode, or has no `tun` inbound with a settings object, comes
// back unchanged with no plan.
Result<SplitResult> Split(std::string_view config);

}  // namespace ostrel::tunnet
