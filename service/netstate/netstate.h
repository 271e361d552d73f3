// The machine's physical network as the service sees it: which default route
// outside the tunnel wins (Pick), the last picture with a generation that
// grows by one whenever the picture changes (Tracker), and the face the
// engine asks it through (NetworkMonitor; the real one is in monitor.h).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "service/protocol/protocol.h"

namespace ostrel::netstate {

// One default route of the routing tables.
struct DefaultRoute {
  uint64_t LUID = 0;        // the route's interface
  std::string Name;         // the interface's alias
  bool IPv6 = false;
  uint32_t Metric = 0;      // route metric plus the interface's metric for the family
  uint32_t IfType = 0;      // IANA ifType
  bool Up = false;          // operational status Up
  bool HasGateway = false;  // the next hop is a specified address
  bool Ours = false;        // the tunnel adapter
  std::vector<std::string> Addrs;  // the interface's unicast addresses, link-local left out
};

struct Snapshot {
  std::string Type;  // "ethernet", "wifi", "cellular", "other" or "none"
  std::string Interface;
  std::string Fingerprint;
  bool operator==(const Snapshot&) const = default;
};

// The physical default route: IPv4 candidates first, then IPv6; the lowest
// metric, then the lowest LUID.
Snapshot Pick(const std::vector<DefaultRoute>& routes);

struct TrackerState {
  std::string Type;
  int64_t Generation = 0;
};

// The last snapshot and its generation. Ready to use as constructed.
class Tracker {
 public:
  // Stores `s`; true when it changed the tracker (the first call always does).
  bool Update(const Snapshot& s);
  std::string Interface() const;
  // ("none", 0) before the first Update.
  TrackerState State() const;

 private:
  mutable std::mutex mu;
  Snapshot last;
  int64_t gen = 0;
  bool init = false;
};

class NetworkMonitor {
 public:
  virtual ~NetworkMonitor() = default;
  // The alias of the physical default interface, "" when none is known.
  virtual std::string PhysicalInterface() = 0;
  virtual protocol::NetworkState State() = 0;
};

}  // namespace ostrel::netstate
