// The connection engine: turns pipe methods into operations on the core
// child, the kill switch and the service settings, and keeps a connection
// running on its own (restarts, re-binding, the lease). It knows the platform
// only through the small interfaces below, so it is tested without any.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "common/clock.h"
#include "common/context.h"
#include "common/err.h"
#include "common/json.h"
#include "common/netaddr.h"
#include "common/signal.h"
#include "service/coreconf/coreconf.h"
#include "service/protocol/protocol.h"
#include "service/settings/settings.h"
#include "service/stats/stats.h"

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

// ---- The engine -------------------------------------------------------------

// What the engine is built from. The pointers are not owned and must outlive
// the engine; Launcher and Firewall are required, the others may be null (no
// network known, no counters, no log).
struct Deps {
  engine::Launcher* Launcher = nullptr;
  engine::Firewall* Firewall = nullptr;
  NetworkMonitor* Network = nullptr;
  stats::Reader* Stats = nullptr;
  engine::Logger* Log = nullptr;
  const Clock* Now = nullptr;  // the system clock when null
  std::string SettingsPath;
  std::string ServiceVersion;
  std::string CoreVersion;
};

// Restart scheduling and the other limits of supervision.
inline constexpr std::chrono::seconds kRestartBackoff[] = {std::chrono::seconds(1), std::chrono::seconds(2),
                                                           std::chrono::seconds(5)};
inline constexpr std::chrono::seconds kRestartWindow{60};
inline constexpr size_t kRestartLimit = 5;
inline constexpr std::chrono::seconds kLease{120};
inline constexpr std::chrono::seconds kRebindDelay{2};
inline constexpr std::chrono::seconds kCoreStopLimit{3};
inline constexpr std::chrono::seconds kLaunchLimit{40};
inline constexpr std::chrono::seconds kStatsLimit{2};

// The connection engine. Two locks: op_ serialises whole operations (start,
// reload, stop, settings changes, the body of a tick); mu_ guards the state
// for short sections and is taken inside op_. Reads (status, isRunning and
// the like) take only mu_, so they answer while a start is in progress.
class Engine {
 public:
  explicit Engine(Deps d);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Records the time of a client call (renews the lease).
  void Touch();

  // Serves one pipe request; `ctx` carries the method's time limit.
  protocol::Response Dispatch(const Context& ctx, std::string_view method,
                              const std::optional<json::Value>& params);

  // Start or reload; only params.Config is used.
  Result<protocol::ConfigResult> Start(const Context& ctx, bool reload, const protocol::StartParams& params);
  void Stop(std::string_view reason);
  // Stop with the reason "service shutdown".
  void Shutdown();
  bool IsRunning();
  protocol::Status Status();
  protocol::Settings GetSettings();
  Result<protocol::Settings> SetSettings(std::optional<bool> kill_switch, std::optional<bool> allow_lan);
  std::string ActiveConfig();

  // One supervision step; the service's tick loop calls it every 250 ms.
  void Tick(const Context& run);

 private:
  struct Watcher {
    std::shared_ptr<std::atomic<bool>> finished;
    std::jthread thread;
  };

  Result<json::Value> call(const Context& ctx, std::string_view method,
                           const std::optional<json::Value>& params);
  stats::Snapshot readStats(const Context& ctx);
  ostrel::Status applyFirewall();
  std::pair<std::string, std::string> classify(const Err& err, std::string_view fail_code,
                                               std::string_view node_host);
  std::string physical();
  SteadyTime now() const { return clock_->Now(); }
  void resetStats();
  template <class... Args>
  void logf(fmt::format_string<Args...> format, Args&&... args) {
    if (d_.Log) d_.Log->Print(fmt::format(format, std::forward<Args>(args)...));
  }

  // Supervision.
  void startWatch(std::shared_ptr<Core> core);
  void watch(std::stop_token stop, const std::shared_ptr<Core>& core);
  void scheduleRestartLocked();
  void pruneRestartsLocked(SteadyTime now);
  void cancelRestart();
  void cancelInFlight();
  // `epoch` is restart_epoch_ as the tick saw it: a cancelRestart since then
  // abandons the relaunch even before its launch could be cancelled.
  void checkInterface(const Context& run, SteadyTime now, uint64_t epoch);
  void relaunch(const Context& run, std::string_view reason, uint64_t epoch);

  Deps d_;
  const Clock* clock_;
  std::mutex op_;
  std::mutex mu_;
  // Guarded by mu_:
  bool intent_connected_ = false;
  std::string state_ = "stopped";
  std::string last_error_;
  int64_t generation_ = 0;
  std::string active_config_;
  coreconf::Info info_;
  std::optional<SteadyTime> iface_diff_since_;
  std::shared_ptr<Core> core_;
  settings::Settings settings_;
  SteadyTime last_call_{};
  bool restart_pending_ = false;
  SteadyTime restart_due_{};
  int consecutive_fails_ = 0;
  std::vector<SteadyTime> restart_times_;
  std::function<void()> restart_cancel_;
  std::function<void()> start_cancel_;
  // Raised by every cancelRestart / cancelInFlight, so that a cancellation
  // that comes before the launch's cancel operation is stored is not lost.
  uint64_t restart_epoch_ = 0;
  uint64_t stop_epoch_ = 0;
  // Starts and stops that have asked for cancellation and wait for op_. A
  // tick that gets op_ before them leaves the decision to them, and no launch
  // begins while a stop is queued: a stop must never wait out a launch.
  int start_waiters_ = 0;
  int stop_waiters_ = 0;

  std::mutex watch_mu_;  // the list of watch tasks only; taken last
  std::vector<Watcher> watchers_;
};

// Builds the engine: loads the settings (defaults on failure, logged) and
// starts stopped.
std::unique_ptr<Engine> New(Deps d);

std::string hostOrUnknown(std::string_view host);
std::string_view onOff(bool on);

}  // namespace ostrel::engine
