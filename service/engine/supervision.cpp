// Keeping a connection up without the client: the reaction to a core's exit,
// restarts with back-off and a limit, re-binding when the default interface
// changes, and the lease that releases the kill switch when the client has
// gone silent with no tunnel.
#include <algorithm>

#include "common/text.h"
#include "service/engine/engine.h"

namespace ostrel::engine {

namespace {

constexpr const char* kStopped = "stopped";
constexpr const char* kStarting = "starting";
constexpr const char* kRunning = "running";
constexpr const char* kFailed = "failed";

}  // namespace

void Engine::startWatch(std::shared_ptr<Core> core) {
  auto finished = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard lock(watch_mu_);
  // Tasks of cores that are long gone are joined here (at once: they ended).
  std::erase_if(watchers_, [](const Watcher& w) { return w.finished->load(); });
  watchers_.push_back(Watcher{finished, std::jthread([this, core = std::move(core), finished](std::stop_token stop) {
                                watch(stop, core);
                                finished->store(true);
                              })});
}

void Engine::watch(std::stop_token stop, const std::shared_ptr<Core>& core) {
  if (!core->Done().Wait(stop)) return;  // the engine is going away
  std::lock_guard lock(mu_);
  // A core the engine stopped or replaced itself is no longer core_.
  if (core_ != core) return;
  core_ = nullptr;
  last_error_ = "core exited: " + core->LastError();
  logf("supervisor: {}", last_error_);
  scheduleRestartLocked();
}

void Engine::scheduleRestartLocked() {
  const SteadyTime t = now();
  pruneRestartsLocked(t);
  if (restart_times_.size() >= kRestartLimit) {
    state_ = kFailed;
    restart_pending_ = false;
    // Intent stays on: the lease releases the kill switch later.
    logf("supervisor: giving up after {} restarts in {}", restart_times_.size(), FormatDuration(kRestartWindow));
    return;
  }
  const size_t step = std::min<size_t>(consecutive_fails_, std::size(kRestartBackoff) - 1);
  state_ = kStarting;
  restart_pending_ = true;
  restart_due_ = t + kRestartBackoff[step];
}

void Engine::pruneRestartsLocked(SteadyTime t) {
  std::erase_if(restart_times_, [&](SteadyTime begun) { return t - begun >= kRestartWindow; });
}

void Engine::cancelRestart() {
  std::function<void()> cancel;
  {
    std::lock_guard lock(mu_);
    restart_epoch_++;
    cancel = restart_cancel_;
  }
  if (cancel) cancel();
}

void Engine::cancelInFlight() {
  cancelRestart();
  std::function<void()> cancel;
  {
    std::lock_guard lock(mu_);
    stop_epoch_++;
    cancel = start_cancel_;
  }
  if (cancel) cancel();
}

void Engine::Tick(const Context& run) {
  std::unique_lock op_lock(op_, std::try_to_lock);
  if (!op_lock) return;  // a start, stop or settings change is under way

  std::unique_lock lock(mu_);
  // A start or stop that asked for cancellation before this tick got op_ is
  // next in line: no decision is taken ahead of it.
  if (start_waiters_ > 0 || stop_waiters_ > 0) return;
  const SteadyTime t = now();
  const uint64_t epoch = restart_epoch_;

  // The lease comes first: with the client gone, a dead core is not revived.
  if (intent_connected_ && !core_ && t - last_call_ >= kLease) {
    const auto silence = std::chrono::duration_cast<std::chrono::seconds>(t - last_call_);
    intent_connected_ = false;
    restart_pending_ = false;
    state_ = kStopped;
    lock.unlock();
    logf("lease: tunnel down and app silent for {}, releasing kill switch", FormatDuration(silence));
    d_.Firewall->Disable();
    return;
  }

  if (restart_pending_ && t >= restart_due_ && intent_connected_) {
    restart_pending_ = false;
    restart_times_.push_back(t);
    lock.unlock();
    relaunch(run, "supervisor: core restarted", epoch);
    return;
  }

  lock.unlock();
  checkInterface(run, t, epoch);
}

void Engine::checkInterface(const Context& run, SteadyTime t, uint64_t epoch) {
  const std::string phys = physical();
  std::shared_ptr<Core> old;
  std::string old_iface;
  {
    std::lock_guard lock(mu_);
    const bool differs = intent_connected_ && core_ && state_ == kRunning && !phys.empty() &&
                         phys != info_.OutboundInterface;
    if (!differs) {
      iface_diff_since_.reset();
      return;
    }
    if (!iface_diff_since_) {
      iface_diff_since_ = t;
      return;
    }
    if (t - *iface_diff_since_ < kRebindDelay) return;
    old = std::move(core_);
    core_ = nullptr;
    old_iface = info_.OutboundInterface;
    state_ = kStarting;
    iface_diff_since_.reset();
  }
  logf("network: default interface {} -> {}, re-binding core", Quote(old_iface), Quote(phys));
  old->Stop(kCoreStopLimit);
  old->Done().Wait();
  relaunch(run, "network: core re-bound", epoch);
}

void Engine::relaunch(const Context& run, std::string_view reason, uint64_t epoch) {
  std::string config;
  {
    std::lock_guard lock(mu_);
    config = active_config_;
  }
  auto checked = coreconf::Transform(config, physical());
  resetStats();

  auto [launch_ctx, cancel_launch] = run.WithTimeout(kLaunchLimit);
  bool abandoned;
  {
    std::lock_guard lock(mu_);
    restart_cancel_ = cancel_launch;
    // A start or stop came before this point, or one is queued for op_.
    abandoned = restart_epoch_ != epoch || start_waiters_ > 0 || stop_waiters_ > 0;
  }
  if (abandoned) cancel_launch();
  Result<std::shared_ptr<Core>> launched =
      abandoned ? Result<std::shared_ptr<Core>>(Fail(ErrCancelled()))
      : checked ? d_.Launcher->Launch(launch_ctx, checked->line, checked->info.NodeHost)
                : Result<std::shared_ptr<Core>>(Fail(checked.error()));
  // Only a cancellation (a start, a stop, the service ending) abandons the
  // relaunch; a deadline counts as a failed restart.
  const auto ended = launch_ctx.Error();
  const bool cancelled = !ended && ended.error().Is(ErrCancelled());
  cancel_launch();

  std::unique_lock lock(mu_);
  restart_cancel_ = nullptr;
  if (!intent_connected_ || cancelled) {
    lock.unlock();
    if (launched) {
      (*launched)->Stop(kCoreStopLimit);
      (*launched)->Done().Wait();
    }
    return;
  }
  if (!launched) {
    const std::string host = checked ? checked->info.NodeHost : std::string();
    last_error_ = "restart failed: " + classify(launched.error(), protocol::codes::VpnStartFailed, host).second;
    consecutive_fails_++;
    logf("supervisor: {}", last_error_);
    scheduleRestartLocked();
    return;
  }
  std::shared_ptr<Core> core = *launched;
  core_ = core;
  info_ = checked->info;
  state_ = kRunning;
  consecutive_fails_ = 0;
  lock.unlock();

  if (auto fw = applyFirewall(); !fw) {
    lock.lock();
    core_ = nullptr;
    last_error_ = "restart failed: kill switch: " + fw.error().Text();
    consecutive_fails_++;
    logf("supervisor: {}", last_error_);
    scheduleRestartLocked();
    lock.unlock();
    core->Stop(kCoreStopLimit);
    core->Done().Wait();
    return;
  }
  logf("{} (via {})", reason, Quote(checked->info.OutboundInterface));
  startWatch(core);
}

}  // namespace ostrel::engine
