// In-memory stand-ins for the engine's seams, shared by its tests.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include <optional>

#include <unistd.h>

#include "common/clock.h"
#include "common/context.h"
#include "common/testing/temp_dir.h"
#include "service/engine/engine.h"
#include "service/logging/testing/recording_log.h"

namespace ostrel::engine::fakes {

using namespace std::chrono_literals;

// Done closes on the first Exit. Stop records its limit and count, and exits at once unless
// exit_on_stop is false, in which case a test ends the child with Exit.
class FakeCore final : public Core {
 public:
  explicit FakeCore(uint64_t luid) : luid_(luid) {}

  const Signal& Done() const override { return done_; }
  uint64_t LUID() const override { return luid_; }
  std::string LastError() const override {
    std::lock_guard lock(mu_);
    return last_error_;
  }
  void Stop(std::chrono::nanoseconds limit) override {
    last_stop_limit = limit;
    stops++;
    if (exit_on_stop) Exit("exit status 0");
  }

  // The child ends on its own.
  void Exit(std::string last_error) {
    {
      std::lock_guard lock(mu_);
      // Only the first Exit sets the error text; once Done is closed, later calls keep it.
      if (!done_.Closed()) last_error_ = std::move(last_error);
    }
    done_.Close();
  }

  std::atomic<int> stops{0};
  std::atomic<bool> exit_on_stop{true};  // false: a child slow to stop, ended by Exit
  std::chrono::nanoseconds last_stop_limit{0};

 private:
  mutable std::mutex mu_;
  uint64_t luid_;
  std::string last_error_;
  Signal done_;
};

class FakeFirewall final : public Firewall {
 public:
  bool Active() override {
    std::lock_guard lock(mu_);
    return active_;
  }
  ostrel::Status Apply(const FirewallOptions& o) override {
    // Called before taking mu_, so the hook may call Active or Events without blocking on the
    // lock.
    if (on_apply) on_apply();
    std::lock_guard lock(mu_);
    std::string dns;
    for (const auto& a : o.DNS) dns += (dns.empty() ? "" : ",") + a.String();
    // Recorded before the failure check, so a failed Apply also appears in Events while active_
    // stays as it was.
    events_.push_back(fmt::format("apply {} dns={} lan={}", o.TunLUID, dns, o.AllowLAN));
    if (fail_next_) {
      Err e = *fail_next_;
      fail_next_.reset();
      return Fail(e);
    }
    active_ = true;  // the replacement is atomic: never inactive in between
    return {};
  }
  void Disable() override {
    std::lock_guard lock(mu_);
    events_.push_back("disable");
    active_ = false;
  }

  void FailNext(Err e) {
    std::lock_guard lock(mu_);
    fail_next_ = std::move(e);
  }
  void SetActive(bool on) {
    std::lock_guard lock(mu_);
    active_ = on;
  }
  std::vector<std::string> Events() {
    std::lock_guard lock(mu_);
    return events_;
  }

  // Runs at the start of every Apply (set before the engine runs).
  std::function<void()> on_apply;

 private:
  std::mutex mu_;
  bool active_ = false;
  std::optional<Err> fail_next_;
  std::vector<std::string> events_;
};

// Each Launch runs the next queued script, or brings up a ready core.
class FakeLauncher final : public Launcher {
 public:
  using Script = std::function<Result<std::shared_ptr<Core>>(const Context&)>;

  struct Call {
    std::string line;
    std::string host;
    bool firewall_active = false;  // the kill switch's state when the launch began
    bool previous_core_done = true;
    std::optional<SteadyTime> deadline;
  };

  explicit FakeLauncher(FakeFirewall* fw) : fw_(fw) {}

  // The call is recorded under the lock, including the kill switch state and whether the previous
  // core is done. The script then runs outside the lock, so a hanging script does not block Calls,
  // CallCount or WaitCalls.
  Result<std::shared_ptr<Core>> Launch(const Context& ctx, std::string_view line, std::string_view host) override {
    Script script;
    {
      std::lock_guard lock(mu_);
      // With no firewall, firewall_active is false.
      Call c{std::string(line), std::string(host), fw_ && fw_->Active(), true, ctx.Deadline()};
      if (!cores_.empty()) c.previous_core_done = cores_.back()->Done().Closed();
      calls_.push_back(std::move(c));
      if (!scripts_.empty()) {
        script = std::move(scripts_.front());
        scripts_.pop_front();
      }
    }
    // Wakes WaitCalls, which counts recorded calls.
    cv_.notify_all();
    if (script) return script(ctx);
    return Ready();
  }

  void Push(Script s) {
    std::lock_guard lock(mu_);
    scripts_.push_back(std::move(s));
  }
  void PushError(Err e) {
    Push([e](const Context&) -> Result<std::shared_ptr<Core>> { return Fail(e); });
  }
  // Waits for the context to end, as a child that never answers.
  void PushHang() {
    Push([](const Context& ctx) -> Result<std::shared_ptr<Core>> {
      // Polls every 5 ms until the context ends. An expired deadline becomes ErrCoreNotReady, and
      // any other end, such as cancellation, is returned unchanged.
      while (!ctx.Wait(5ms)) {
      }
      auto e = ctx.Error().error();
      if (e.Is(ErrDeadlineExceeded())) return Fail(ErrCoreNotReady());
      return Fail(e);
    });
  }

  std::shared_ptr<FakeCore> Ready() {
    std::lock_guard lock(mu_);
    // LUIDs run 101, 102, and so on. Only cores made here enter cores_, so CoreAt indexes
    // successful launches, not calls.
    auto c = std::make_shared<FakeCore>(next_luid_++);
    cores_.push_back(c);
    return c;
  }

  // Blocks until `n` launches have begun.
  bool WaitCalls(size_t n, std::chrono::milliseconds limit = 10s) {
    std::unique_lock lock(mu_);
    // Returns false if fewer than n calls were recorded within the limit.
    return cv_.wait_for(lock, limit, [&] { return calls_.size() >= n; });
  }
  std::vector<Call> Calls() {
    std::lock_guard lock(mu_);
    return calls_;
  }
  size_t CallCount() {
    std::lock_guard lock(mu_);
    return calls_.size();
  }
  std::shared_ptr<FakeCore> CoreAt(size_t i) {
    std::lock_guard lock(mu_);
    return cores_.at(i);
  }
  std::shared_ptr<FakeCore> LastCore() {
    std::lock_guard lock(mu_);
    return cores_.back();
  }
  size_t CoreCount() {
    std::lock_guard lock(mu_);
    return cores_.size();
  }

 private:
  FakeFirewall* fw_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Script> scripts_;
  std::vector<Call> calls_;
  std::vector<std::shared_ptr<FakeCore>> cores_;
  uint64_t next_luid_ = 101;
};

class FakeMonitor final : public NetworkMonitor {
 public:
  std::string PhysicalInterface() override {
    // Counted before the lock so tests can see that a start or reload has asked for the interface.
    queries++;
    std::lock_guard lock(mu_);
    return phys_;
  }
  std::atomic<int> queries{0};
  // A fixed answer: the dispatch test expects {"type":"wifi","generation":7}.
  protocol::NetworkState State() override { return {"wifi", 7}; }
  void Set(std::string phys) {
    std::lock_guard lock(mu_);
    phys_ = std::move(phys);
  }

 private:
  std::mutex mu_;
  std::string phys_;
};

// The typical configuration the user interface writes, which the check accepts.
inline std::string TypicalConfig() {
  // A missing file gives an empty string, which EngineTest::SetUp rejects.
  auto path = std::filesystem::path(OSTREL_CORECONF_TESTDATA) / "typical.json";
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
inline constexpr const char* kNodeHost = "nl-ams-3.edge.ostrel.example";

// Polls `pred` (for effects of watch tasks); generous on a loaded machine.
inline bool Eventually(const std::function<bool()>& pred, std::chrono::milliseconds limit = 10s) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (pred()) return true;
    std::this_thread::sleep_for(1ms);
  }
  // One last check after the limit, so a predicate that became true during the final sleep still
  // counts.
  return pred();
}

// An engine over fakes, with a settings file in a fresh folder.
struct Rig {
  FakeClock clock;
  FakeFirewall fw;
  FakeLauncher launcher{&fw};
  FakeMonitor net;
  logging::testing::RecordingLog log;
  std::atomic<int> fetches{0};
  // Counts each fetch and always returns the same counters: proxy 5 up and 9 down, block 3 up and
  // 4 down.
  stats::Reader reader{[this](const Context&) -> Result<std::string> {
                         fetches++;
                         return std::string(R"({"stats":{"outbound":{"proxy":{"uplink":5,"downlink":9},"block":{"uplink":3,"downlink":4}}}})");
                       },
                       1s, &clock};
  ostrel::testing::TempDir tmp{"engine-test"};
  std::filesystem::path dir = tmp.path();
  std::unique_ptr<Engine> eng;

  Rig() { net.Set("eth0"); }
  // The engine goes first, before the launcher, firewall, monitor, reader, log and clock it points
  // to.
  ~Rig() { eng.reset(); }
  std::string SettingsPath() const { return (dir / "settings.json").string(); }
  Engine& Make() {
    // Fields in Deps order. The versions "1.2.3" and "25.1.0" are what status reports.
    eng = New(Deps{&launcher, &fw, &net, &reader, &log, &clock, SettingsPath(), "1.2.3", "25.1.0"});
    return *eng;
  }
};

}  // namespace ostrel::engine::fakes
