/*
 * Engine serves the service's RPC methods. Dispatch maps each name to Start/Reload, Stop, status
 * queries, settings or traffic counters, and wraps the result as a protocol response. op_
 * serialises Start, Stop and SetSettings, while mu_ guards the shared fields and is held only
 * briefly, never across a launch or a core stop. Start checks the configuration before taking op_,
 * stops any old core, launches the new one under kLaunchLimit, installs the kill switch through
 * applyFirewall and starts a watch task. Stop counts itself in stop_waiters_ and calls
 * cancelInFlight before waiting for op_, and Start checks that count and stop_epoch_ before
 * launching, so a stop asked for mid-start abandons that start.
 */
#include "service/engine/engine.h"

#include <cassert>

#include "common/text.h"
#include "service/logscrub/logscrub.h"

namespace ostrel::engine {

namespace {

namespace codes = protocol::codes;

// Reported as Status().State; IsRunning counts starting and running as running.
constexpr const char* kStopped = "stopped";
constexpr const char* kStarting = "starting";
constexpr const char* kRunning = "running";
constexpr const char* kFailed = "failed";

}  // namespace

// An empty host is logged as "?".
std::string hostOrUnknown(std::string_view host) { return host.empty() ? "?" : std::string(host); }

std::string_view onOff(bool on) { return on ? "on" : "off"; }

std::unique_ptr<Engine> New(Deps d) { return std::make_unique<Engine>(std::move(d)); }

Engine::Engine(Deps d) : d_(std::move(d)), clock_(d_.Now ? d_.Now : &SystemClock::Get()) {
  // Launcher and Firewall are used without null checks; Network, Stats and Log are checked at each
  // use.
  assert(d_.Launcher && d_.Firewall);
  auto loaded = settings::Load(d_.SettingsPath);
  // A load error is only logged; loaded.settings is used either way.
  if (loaded.error) logf("settings: load failed, using defaults: {}", loaded.error->Text());
  settings_ = loaded.settings;
  // Idle time starts from construction.
  last_call_ = now();
}

// Watchers are moved out under watch_mu_ and destroyed at the end of the destructor, so their
// joins run with watch_mu_ released.
Engine::~Engine() {
  std::vector<Watcher> watchers;
  {
    std::lock_guard lock(watch_mu_);
    watchers.swap(watchers_);
  }
  // Destroying a jthread asks it to stop and joins it; a watch task waiting
  // for its core wakes on the stop request.
}

void Engine::Touch() {
  std::lock_guard lock(mu_);
  last_call_ = now();
}

std::string Engine::physical() { return d_.Network ? d_.Network->PhysicalInterface() : std::string(); }

void Engine::resetStats() {
  if (d_.Stats) d_.Stats->Reset();
}

protocol::Response Engine::Dispatch(const Context& ctx, std::string_view method,
                                    const std::optional<json::Value>& params) {
  // Every call, known method or not, counts as activity.
  Touch();
  auto r = call(ctx, method, params);
  if (!r) return protocol::Failure(r.error());
  return protocol::Success(std::move(*r));
}

Result<json::Value> Engine::call(const Context& ctx, std::string_view method,
                                 const std::optional<json::Value>& params) {
  using protocol::MethodId;
  // An unknown name, or InstallUpdate breaking out of the switch, ends in the UnknownMethod error
  // below.
  const protocol::Method* m = protocol::FindMethod(method);
  if (m) {
    switch (m->id) {
      case MethodId::Start:
      case MethodId::Reload: {
        auto p = protocol::DecodeStart(params);
        if (!p) return Fail(p.error());
        // Reload and Start share one path; the flag changes only the log word and the failure
        // code.
        auto r = Start(ctx, m->id == MethodId::Reload, *p);
        if (!r) return Fail(r.error());
        return r->ToJson();
      }
      case MethodId::Stop:
        Stop("app request");
        return json::Value(true);
      case MethodId::Status: return Status().ToJson();
      case MethodId::IsRunning: return json::Value(IsRunning());
      // Prepare has no work here; SetFallback below only validates its parameters.
      case MethodId::Prepare: return json::Value(true);
      case MethodId::Logs: {
        auto n = protocol::DecodeLogs(params);
        if (!n) return Fail(n.error());
        return json::Value(d_.Log ? d_.Log->Tail(*n) : std::string());
      }
      case MethodId::GetSettings: return GetSettings().ToJson();
      case MethodId::SetSettings: {
        auto p = protocol::DecodeSetSettings(params);
        if (!p) return Fail(p.error());
        auto r = SetSettings(p->KillSwitch, p->AllowLan);
        if (!r) return Fail(r.error());
        return r->ToJson();
      }
      case MethodId::SetFallback: {
        auto p = protocol::DecodeSetFallback(params);
        if (!p) return Fail(p.error());
        return json::Value(true);
      }
      case MethodId::NetworkState: {
        // Without a Network dependency the state is "none", 0.
        protocol::NetworkState st{"none", 0};
        if (d_.Network) st = d_.Network->State();
        return st.ToJson();
      }
      case MethodId::TrafficBytes: {
        // readStats returns zeros unless a core is running.
        auto s = readStats(ctx);
        return protocol::Traffic{s.Up, s.Down}.ToJson();
      }
      case MethodId::BlockedBytes: return json::Value::Int(readStats(ctx).Blocked);
      case MethodId::ActiveConfig: return json::Value(ActiveConfig());
      case MethodId::InstallUpdate:
        break;  // served by the pipe server's update route, never by the engine
    }
  }
  return Fail(protocol::Errorf(codes::UnknownMethod, "unknown method"));
}

Result<protocol::ConfigResult> Engine::Start(const Context& ctx, bool reload,
                                             const protocol::StartParams& params) {
  const std::string_view op = reload ? "reload" : "start";
  const std::string_view fail_code = reload ? codes::VpnReloadFailed : codes::VpnStartFailed;
  const std::string& config = params.Config;
  // A stop asked for from now on abandons this start, even one that gets op_
  // before this start does.
  uint64_t epoch;
  {
    std::lock_guard lock(mu_);
    // Taken before the config check and before waiting for op_, so a stop_epoch_ change during
    // either wait is noticed later.
    epoch = stop_epoch_;
  }

  // The check comes before any lock: a refused configuration leaves the
  // running connection exactly as it is.
  auto checked = coreconf::Transform(config, physical());
  if (!checked) {
    logf("{}: config rejected: {}", op, checked.error().Text());
    return Fail(protocol::Errorf(codes::VpnConfigFailed, "{}", checked.error().Text()));
  }
  const coreconf::Info& info = checked->info;

  {
    std::lock_guard lock(mu_);
    // Raised before waiting for op_ and lowered once op_ is held, so it counts only starts queued
    // behind op_.
    start_waiters_++;
  }
  cancelRestart();  // a launching supervisor restart gives up op_
  std::lock_guard op_lock(op_);

  bool wanted_before;
  std::shared_ptr<Core> old;
  {
    std::lock_guard lock(mu_);
    start_waiters_--;
    // Kept so a failed launch can restore the earlier intent.
    wanted_before = intent_connected_;
    // core_ is emptied so readStats and applyFirewall see no core while it is replaced.
    old = std::move(core_);
    core_ = nullptr;
    intent_connected_ = true;
    state_ = kStarting;
    restart_pending_ = false;
  }
  logf("{}: node {} via {}, mtu {}, kill switch currently {}", op, hostOrUnknown(info.NodeHost),
       Quote(info.OutboundInterface), info.MTU, onOff(d_.Firewall->Active()));

  // The rules, if installed, stay while the old core goes.
  if (old) {
    // The old core has fully exited before the new one is launched, so two cores never run at
    // once.
    old->Stop(kCoreStopLimit);
    old->Done().Wait();
  }
  resetStats();

  // Derived from the caller's ctx, so a caller cancel also ends the launch.
  auto [launch_ctx, cancel_launch] = ctx.WithTimeout(kLaunchLimit);
  bool stopped;
  {
    std::lock_guard lock(mu_);
    // Published so cancelInFlight from a Stop can cancel this launch while it runs.
    start_cancel_ = cancel_launch;
    // A stop came since this start began, or one is queued behind it.
    stopped = stop_epoch_ != epoch || stop_waiters_ > 0;
  }
  // When a stop is pending nothing is spawned; ErrCancelled is classified as "cancelled".
  auto launched = stopped ? Result<std::shared_ptr<Core>>(Fail(ErrCancelled()))
                          : d_.Launcher->Launch(launch_ctx, checked->line, info.NodeHost);
  {
    std::lock_guard lock(mu_);
    start_cancel_ = nullptr;
  }
  // Called on every path so the timeout context ends as soon as Launch returns.
  cancel_launch();

  if (!launched) {
    auto [code, message] = classify(launched.error(), fail_code, info.NodeHost);
    {
      std::lock_guard lock(mu_);
      state_ = kFailed;
      last_error_ = message;
      // The connection stays wanted if it was before or the rules are still active: a failed first
      // start with no kill switch leaves intent false, a failed reload over a working connection
      // keeps it true.
      intent_connected_ = wanted_before || d_.Firewall->Active();
    }
    logf("{} failed ({}): {}", op, code, message);
    return Fail(protocol::Errorf(code, "{}", message));
  }

  std::shared_ptr<Core> core = std::move(*launched);
  int64_t generation;
  {
    std::lock_guard lock(mu_);
    core_ = core;
    info_ = info;
    iface_diff_since_.reset();
    active_config_ = config;
    // generation_ counts successful launches; the first returns 1.
    generation = ++generation_;
    state_ = kRunning;
    last_error_.clear();
    consecutive_fails_ = 0;
    // A successful launch clears the failure and restart history.
    restart_times_.clear();
  }

  // Runs after core_ and intent_connected_ are set, so the rules are built for the new core's LUID
  // and DNS.
  if (auto fw = applyFirewall(); !fw) {
    std::string message = "kill switch: " + fw.error().Text();
    {
      std::lock_guard lock(mu_);
      // Cleared before the stop so no other call picks up the core being torn down.
      core_ = nullptr;
      state_ = kFailed;
      last_error_ = message;
      intent_connected_ = wanted_before || d_.Firewall->Active();
    }
    core->Stop(kCoreStopLimit);
    core->Done().Wait();
    logf("{} failed ({}): kill switch not installed", op, fail_code);
    return Fail(protocol::Errorf(fail_code, "{}", message));
  }

  startWatch(core);
  logf("{}: running, generation {}", op, generation);
  return protocol::ConfigResult{generation, config};
}

std::pair<std::string, std::string> Engine::classify(const Err& err, std::string_view fail_code,
                                                     std::string_view node_host) {
  // Both a core that never became ready and an expired deadline become VpnConfigTimeout with
  // ErrCoreNotReady's text.
  if (err.Is(ErrCoreNotReady()) || err.Is(ErrDeadlineExceeded()))
    return {codes::VpnConfigTimeout, ErrCoreNotReady().Text()};
  if (err.Is(ErrCancelled())) return {std::string(fail_code), "cancelled"};
  if (const auto* ce = err.As<CoreError>()) {
    // A core failure in stage "config" becomes VpnConfigFailed, other stages the caller's code;
    // messages are scrubbed of the node host.
    std::string code = ce->Stage == "config" ? codes::VpnConfigFailed : std::string(fail_code);
    return {code, logscrub::Scrub(ce->Message, node_host)};
  }
  return {std::string(fail_code), logscrub::Scrub(err.Text(), node_host)};
}

ostrel::Status Engine::applyFirewall() {
  bool wanted;
  std::shared_ptr<Core> core;
  std::vector<netaddr::Addr> dns;
  bool allow_lan;
  {
    std::lock_guard lock(mu_);
    // Rules are wanted only with the setting on and a connection intended.
    wanted = settings_.KillSwitch && intent_connected_;
    core = core_;
    dns = info_.DNS;
    allow_lan = settings_.AllowLan;
  }
  if (wanted && core) {
    auto r = d_.Firewall->Apply(FirewallOptions{core->LUID(), std::move(dns), allow_lan});
    if (!r) {
      logf("kill switch: apply failed: {}", r.error().Text());
      std::lock_guard lock(mu_);
      last_error_ = "kill switch: " + r.error().Text();
      return r;
    }
    logf("kill switch: on (lan {})", onOff(allow_lan));
    return {};
  }
  // Wanted but no core (starting or failed): rules already installed stay instead of being
  // dropped.
  if (wanted) return {};  // rules already installed stay until a core runs
  // Disable only when active, so "off" is logged only on a change.
  if (d_.Firewall->Active()) {
    d_.Firewall->Disable();
    logf("kill switch: off");
  }
  return {};
}

stats::Snapshot Engine::readStats(const Context& ctx) {
  {
    std::lock_guard lock(mu_);
    // The state check holds mu_; the read itself runs unlocked, bounded by kStatsLimit.
    if (state_ != kRunning || !core_) return {};
  }
  if (!d_.Stats) return {};
  auto [read_ctx, cancel] = ctx.WithTimeout(kStatsLimit);
  auto s = d_.Stats->Read(read_ctx);
  cancel();
  return s;
}

void Engine::Stop(std::string_view reason) {
  {
    std::lock_guard lock(mu_);
    // Raised before cancelInFlight, so a Start that reaches its stop check afterwards sees
    // stop_waiters_ > 0 and does not launch.
    stop_waiters_++;
  }
  cancelInFlight();  // a launch in progress gives up op_ at once
  std::lock_guard op_lock(op_);
  std::shared_ptr<Core> core;
  bool wanted;
  {
    std::lock_guard lock(mu_);
    stop_waiters_--;
    core = std::move(core_);
    core_ = nullptr;
    wanted = intent_connected_;
    intent_connected_ = false;
    restart_pending_ = false;
    state_ = kStopped;
    active_config_.clear();
  }
  if (core) {
    core->Stop(kCoreStopLimit);
    core->Done().Wait();
  }
  // Rules are removed whatever the kill switch setting: a stop ends protection.
  if (d_.Firewall->Active()) d_.Firewall->Disable();
  resetStats();
  // Logged only when something ran or was wanted, so repeated Stops stay quiet.
  if (wanted || core) logf("stop: {}", reason);
}

void Engine::Shutdown() { Stop("service shutdown"); }

bool Engine::IsRunning() {
  std::lock_guard lock(mu_);
  // After a failed start state_ is "failed", so this is false even when intent remains.
  return intent_connected_ && (state_ == kRunning || state_ == kStarting);
}

protocol::ServiceStatus Engine::Status() {
  std::lock_guard lock(mu_);
  protocol::ServiceStatus s;
  s.ServiceVersion = d_.ServiceVersion;
  s.CoreVersion = d_.CoreVersion;
  s.State = state_;
  s.LastError = last_error_;
  s.KillSwitchActive = d_.Firewall->Active();
  return s;
}

protocol::Settings Engine::GetSettings() {
  std::lock_guard lock(mu_);
  return protocol::Settings{settings_.KillSwitch, settings_.AllowLan};
}

std::string Engine::ActiveConfig() {
  std::lock_guard lock(mu_);
  return active_config_;
}

Result<protocol::Settings> Engine::SetSettings(std::optional<bool> kill_switch, std::optional<bool> allow_lan) {
  // op_ keeps the settings from changing in the middle of a Start or Stop.
  std::lock_guard op_lock(op_);
  settings::Settings before, after;
  bool wanted;
  {
    std::lock_guard lock(mu_);
    before = settings_;
    // A missing field keeps its value: before {off, on} with kill_switch=true gives {on, on}.
    after = settings::Settings{kill_switch.value_or(before.KillSwitch), allow_lan.value_or(before.AllowLan)};
    settings_ = after;
    wanted = intent_connected_;
  }
  // No change: no firewall work and no save.
  if (after == before) return protocol::Settings{after.KillSwitch, after.AllowLan};

  if (wanted) {
    // Re-applied only while a connection is wanted; on failure the old settings come back and
    // nothing is saved.
    if (auto fw = applyFirewall(); !fw) {
      {
        std::lock_guard lock(mu_);
        settings_ = before;
      }
      return Fail(protocol::Errorf(codes::VpnStartFailed, "kill switch: {}", fw.error().Text()));
    }
  }
  // A save failure is only logged; the new settings stay in effect in memory.
  if (auto saved = settings::Save(d_.SettingsPath, after); !saved)
    logf("settings: save failed: {}", saved.error().Text());
  logf("settings: kill switch {}, lan {}", onOff(after.KillSwitch), onOff(after.AllowLan));
  return protocol::Settings{after.KillSwitch, after.AllowLan};
}

}  // namespace ostrel::engine
