/*
 * Picks the physical default route out of the routing tables and records it as a Snapshot whose
 * changes a Tracker counts. Pick filters routes through Candidate, IPv4 before IPv6, and
 * fingerprints the winner's LUID, name, type and sorted addresses; Tracker::Update compares whole
 * snapshots under its mutex, so any change to the fingerprint bumps the generation.
 */
#include "service/netstate/netstate.h"

#include <algorithm>

#include <fmt/format.h>

namespace ostrel::netstate {
namespace {

constexpr uint32_t kIfTypeEthernet = 6;
constexpr uint32_t kIfTypePpp = 23;
constexpr uint32_t kIfTypeWifi = 71;
constexpr uint32_t kIfTypeWwanPp = 243;
constexpr uint32_t kIfTypeWwanPp2 = 244;

// The family must match, and the tunnel adapter, a down link or an unnamed interface never
// qualifies, whatever its gateway.
bool Candidate(const DefaultRoute& r, bool ipv6) {
  if (r.IPv6 != ipv6 || r.Ours || !r.Up || r.Name.empty()) return false;
  // Point-to-point and mobile broadband links route without a gateway.
  return r.HasGateway || r.IfType == kIfTypePpp || r.IfType == kIfTypeWwanPp || r.IfType == kIfTypeWwanPp2;
}

std::string TypeName(uint32_t ifType) {
  switch (ifType) {
    case kIfTypeEthernet:
      return "ethernet";
    case kIfTypeWifi:
      return "wifi";
    case kIfTypeWwanPp:
    case kIfTypeWwanPp2:
      return "cellular";
  }
  return "other";
}

}  // namespace

Snapshot Pick(const std::vector<DefaultRoute>& routes) {
  const DefaultRoute* best = nullptr;
  for (bool ipv6 : {false, true}) {
    for (const auto& r : routes) {
      if (!Candidate(r, ipv6)) continue;
      if (!best || r.Metric < best->Metric || (r.Metric == best->Metric && r.LUID < best->LUID)) best = &r;
    }
    // IPv6 routes are looked at only when no IPv4 route qualified.
    if (best) break;
  }
  if (!best) return Snapshot{"none", "", "none"};

  std::vector<std::string> addrs = best->Addrs;
  // Sorted so the fingerprint does not depend on the order the addresses came in.
  std::sort(addrs.begin(), addrs.end());
  Snapshot s;
  s.Type = TypeName(best->IfType);
  s.Interface = best->Name;
  s.Fingerprint = fmt::format("{:x}|{}|{}|{}", best->LUID, best->Name, s.Type, fmt::join(addrs, ","));
  return s;
}

bool Tracker::Update(const Snapshot& s) {
  std::lock_guard lock(mu);
  if (!init) {
    last = s;
    gen = 1;
    init = true;
    return true;
  }
  if (s == last) return false;
  last = s;
  gen++;
  return true;
}

std::string Tracker::Interface() const {
  std::lock_guard lock(mu);
  return last.Interface;
}

TrackerState Tracker::State() const {
  std::lock_guard lock(mu);
  if (!init) return {"none", 0};
  return {last.Type, gen};
}

}  // namespace ostrel::netstate
