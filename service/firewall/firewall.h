// The kill switch: one complete set of filters in the filter engine that keeps
// the machine's traffic inside the tunnel. The set lives in a dynamic session
// of the service, so closing the session (or the process ending) removes it
// whole.
#pragma once

#include <cstdint>
#include <span>

#include "common/err.h"
#include "common/netaddr.h"

namespace ostrel::platform::wfp {
class Engine;
}

namespace ostrel::firewall {

// An open filter-engine session that holds one rule set. Move-only; the rule
// set lasts until Close() or the destruction of the Session.
class Session {
 public:
  Session() = default;
  Session(platform::wfp::Engine* engine, uintptr_t handle) : engine_(engine), handle_(handle) {}
  Session(Session&& other) noexcept;
  Session& operator=(Session&& other) noexcept;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session() { Close(); }

  // Ends the session and with it every object of the rule set. A closed
  // session (handle 0) does nothing, so closing twice closes once.
  void Close();

  // The engine handle; 0 once closed.
  uintptr_t handle() const { return handle_; }

 private:
  platform::wfp::Engine* engine_ = nullptr;
  uintptr_t handle_ = 0;
};

// Builds and installs the whole rule set in a new session of the process-wide
// filter engine: the service's own traffic, DNS only to `dns` over the tunnel
// (when given), loopback, the tunnel adapter, DHCP, neighbour discovery, the
// local-network ranges (when `allowLan`), and a block of everything else.
// Either the whole set is installed or nothing is (the new session is closed).
Result<Session> Enable(uint64_t tunLuid, std::span<const netaddr::Addr> dns, bool allowLan);

// The same on a given engine (tests use a fresh one).
Result<Session> Enable(platform::wfp::Engine& engine, uint64_t tunLuid,
                       std::span<const netaddr::Addr> dns, bool allowLan);

}  // namespace ostrel::firewall
