#include "service/firewall/firewall.h"

#include "service/firewall/bindings.h"
#include "service/firewall/rules.h"

namespace ostrel::firewall {

Session::Session(Session&& other) noexcept : engine_(other.engine_), handle_(other.handle_) {
  other.handle_ = 0;
}

Session& Session::operator=(Session&& other) noexcept {
  if (this != &other) {
    Close();
    engine_ = other.engine_;
    handle_ = other.handle_;
    other.handle_ = 0;
  }
  return *this;
}

void Session::Close() {
  if (engine_ == nullptr || handle_ == 0) return;
  (void)fwpmEngineClose0(*engine_, handle_);  // the platform drops the session's objects either way
  handle_ = 0;
}

Result<Session> Enable(uint64_t tunLuid, std::span<const netaddr::Addr> dns, bool allowLan) {
  return Enable(wfp::Engine::Process(), tunLuid, dns, allowLan);
}

Result<Session> Enable(wfp::Engine& engine, uint64_t tunLuid, std::span<const netaddr::Addr> dns,
                       bool allowLan) {
  if (tunLuid == 0) return Fail(Err("firewall: tunnel LUID is required"));

  auto handle = createWfpSession(engine);
  if (!handle) return Fail(handle.error());
  Session session(&engine, *handle);

  auto st = runTransaction(engine, *handle, [&](uintptr_t h) -> Status {
    auto base = registerBaseObjects(engine, h);
    if (!base) return Fail(base.error());
    // #1 The service's own executable under its own identity, everywhere.
    if (auto s = permitServiceTraffic(engine, h, *base, 15); !s) return s;
    // #2 DNS only to the tunnel's servers over the tunnel.
    if (!dns.empty()) {
      if (auto s = blockDNS(engine, h, dns, tunLuid, *base, 15, 14); !s) return s;
    }
    // #3 Loopback.
    if (auto s = permitLoopback(engine, h, *base, 13); !s) return s;
    // #4 Everything on the tunnel adapter.
    if (auto s = permitTunInterface(engine, h, *base, 12, tunLuid); !s) return s;
    // #5 DHCP and neighbour discovery, so the physical link keeps working.
    if (auto s = permitDHCPIPv4(engine, h, *base, 12); !s) return s;
    if (auto s = permitDHCPIPv6(engine, h, *base, 12); !s) return s;
    if (auto s = permitNdp(engine, h, *base, 12); !s) return s;
    // #6 The local network, when allowed.
    if (allowLan) {
      if (auto s = permitLAN(engine, h, *base, 11); !s) return s;
    }
    // #7 Everything else.
    return blockAll(engine, h, *base, 0);
  });
  if (!st) {
    session.Close();
    return Fail(st.error());
  }
  return session;
}

}  // namespace ostrel::firewall
