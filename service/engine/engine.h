// The connection engine: turns pipe methods into operations on the core
// child, the kill switch and the service settings, and keeps a connection
// running on its own (restarts, re-binding, the lease). It knows the platform
// only through the small interfaces below, so it is tested without any.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "common/context.h"
#include "common/err.h"
#include "common/netaddr.h"
#include "common/signal.h"
#include "service/protocol/protocol.h"

namespace ostrel::engine {

// ---- Seams ----------------------------------------------------------------

// A running core child, owned by the engine once launched.
class Core {
 public:
  virtual ~Core() = default;
  // Raised once the child has exited; LastError is final by then.
  virtual const Signal& Done() const = 0;
  // The tunnel adapter the child brought up.
  virtual uint64_t LUID() const = 0;
  // The child's last error line, or its exit status once it has exited.
  virtual std::string LastError() const = 0;
  // Asks the child to stop, terminating it after `limit` (at once when the
  // limit is not positive). Does not wait for Done after terminating.
  virtual void Stop(std::chrono::nanoseconds limit) = 0;
};

class Launcher {
 public:
  virtual ~Launcher() = default;
  // Starts a core child for one configuration line (no line feed) and waits
  // for it to be ready within `ctx`. Failures: ErrCoreNotReady when the
  // deadline passes, the context's error when cancelled, a CoreError when
  // the child refused or died, anything else as it came.
  virtual Result<std::shared_ptr<Core>> Launch(const Context& ctx, std::string_view config_line,
                                               std::string_view node_host) = 0;
};

struct FirewallOptions {
  uint64_t TunLUID = 0;
  std::vector<netaddr::Addr> DNS;  // the tunnel's DNS servers
  bool AllowLAN = false;
};

// The kill switch. Every Apply installs a complete new rule set in place of
// the current one.
class Firewall {
 public:
  virtual ~Firewall() = default;
  virtual bool Active() = 0;
  virtual Status Apply(const FirewallOptions& options) = 0;
  virtual void Disable() = 0;
};

class NetworkMonitor {
 public:
  virtual ~NetworkMonitor() = default;
  // The alias of the physical default interface, "" when none is known.
  virtual std::string PhysicalInterface() = 0;
  virtual protocol::NetworkState State() = 0;
};

class Logger {
 public:
  virtual ~Logger() = default;
  // Writes one log line.
  virtual void Print(std::string_view message) = 0;
  // The last `n` lines of the log, each ending in a line feed.
  virtual std::string Tail(int64_t n) = 0;

  template <class... Args>
  void Printf(fmt::format_string<Args...> format, Args&&... args) {
    Print(fmt::format(format, std::forward<Args>(args)...));
  }
};

// A launch that the core child refused or that the launcher diagnosed. It
// travels as the detail of an Err (Err::As<CoreError>()), through any wraps.
struct CoreError : ErrDetail {
  std::string Stage;  // "config" or "start"
  std::string Message;
  std::string Text() const { return Stage + ": " + Message; }
};

// An Err whose text is "<stage>: <message>" carrying a CoreError.
Err NewCoreError(std::string stage, std::string message);

// "core did not become ready in time"; compare with Err::Is.
const Err& ErrCoreNotReady();

}  // namespace ostrel::engine
