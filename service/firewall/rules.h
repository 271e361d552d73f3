// The groups of the kill-switch rule set, each adding its filters to an open
// session inside Enable's transaction.
#pragma once

#include <cstdint>
#include <span>

#include "common/err.h"
#include "common/netaddr.h"
#include "service/firewall/bindings.h"

namespace ostrel::firewall {

// The provider and sublayer every filter of one rule set refers to; fresh
// identifiers on every Enable.
struct BaseObjects {
  wfp::Guid provider;
  wfp::Guid filters;
};

Result<BaseObjects> registerBaseObjects(wfp::Engine& e, uintptr_t session);
Status permitServiceTraffic(wfp::Engine& e, uintptr_t session, const BaseObjects& base, uint8_t weight);
Status blockDNS(wfp::Engine& e, uintptr_t session, std::span<const netaddr::Addr> dns, uint64_t tunLuid,
                const BaseObjects& base, uint8_t allowWeight, uint8_t denyWeight);
Status permitLoopback(wfp::Engine& e, uintptr_t session, const BaseObjects& base, uint8_t weight);
Status permitTunInterface(wfp::Engine& e, uintptr_t session, const BaseObjects& base, uint8_t weight,
                          uint64_t tunLuid);
Status permitDHCPIPv4(wfp::Engine& e, uintptr_t session, const BaseObjects& base, uint8_t weight);
Status permitDHCPIPv6(wfp::Engine& e, uintptr_t session, const BaseObjects& base, uint8_t weight);
Status permitNdp(wfp::Engine& e, uintptr_t session, const BaseObjects& base, uint8_t weight);
Status permitLAN(wfp::Engine& e, uintptr_t session, const BaseObjects& base, uint8_t weight);
Status blockAll(wfp::Engine& e, uintptr_t session, const BaseObjects& base, uint8_t weight);

}  // namespace ostrel::firewall
