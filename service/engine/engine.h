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
#include "service/coreprocess/core.h"
#include "service/firewall/kill_switch.h"
#include "service/logging/log.h"
#include "service/netstate/netstate.h"
#include "service/protocol/handlers.h"
#include "service/protocol/protocol.h"
#include "service/settings/settings.h"
#include "service/stats/stats.h"

namespace ostrel::engine {

// ---- Seams ----------------------------------------------------------------

// Each seam is owned by the concern that implements it; the engine knows them
// by these names only.
using coreprocess::Core;            // a running core child
using coreprocess::Launcher;        // starts one and waits until it is ready
using coreprocess::CoreError;       // a launch the child refused or the launcher diagnosed
using coreprocess::NewCoreError;
using coreprocess::ErrCoreNotReady;
using firewall::Firewall;           // the kill switch: whole rule sets, replaced in one step
using firewall::FirewallOptions;
using netstate::NetworkMonitor;     // the physical network
using Logger = logging::Log;        // the service log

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
class Engine final : public protocol::Dispatcher {
 public:
  explicit Engine(Deps d);
  ~Engine() override;
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Records the time of a client call (renews the lease).
  void Touch() override;

  // Serves one pipe request; `ctx` carries the method's time limit.
  protocol::Response Dispatch(const Context& ctx, std::string_view method,
                              const std::optional<json::Value>& params) override;

  // Start or reload; only params.Config is used.
  Result<protocol::ConfigResult> Start(const Context& ctx, bool reload, const protocol::StartParams& params);
  void Stop(std::string_view reason);
  // Stop with the reason "service shutdown".
  void Shutdown();
  bool IsRunning();
  protocol::ServiceStatus Status();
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
