#include <unistd.h>

#include <fstream>
#include <future>
#include <iterator>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "service/engine/engine.h"
#include "service/engine/fakes_test.h"

namespace ostrel::engine {
namespace {

using namespace fakes;
using ::testing::ElementsAre;

// Waits until the thread `tid` of this process sleeps (blocked on a lock).
bool WaitBlocked(pid_t tid) {
  return Eventually([tid] {
    std::ifstream stat(fmt::format("/proc/self/task/{}/stat", tid));
    std::string s((std::istreambuf_iterator<char>(stat)), {});
    const auto close = s.rfind(')');
    return close != std::string::npos && close + 2 < s.size() && s[close + 2] == 'S';
  });
}

class SupervisionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config = TypicalConfig();
    rig.Make();
  }
  Engine& eng() { return *rig.eng; }
  void StartOk() {
    protocol::StartParams p;
    p.Config = config;
    auto r = eng().Start(Context::Background(), false, p);
    ASSERT_TRUE(r) << r.error().Text();
  }
  void Tick() { eng().Tick(Context::Background()); }
  void Advance(std::chrono::nanoseconds d) { rig.clock.Advance(d); }
  // Kills the newest (running) core and waits until the engine has reacted:
  // the state leaves "running" in the same locked step that schedules the
  // restart, so the clock is not moved under the watch task's feet.
  void KillCore(const std::string& why) {
    ASSERT_EQ(eng().Status().State, "running");
    rig.launcher.LastCore()->Exit(why);
    ASSERT_TRUE(Eventually([&] { return eng().Status().State != "running"; }));
  }

  Rig rig;
  std::string config;
};

TEST_F(SupervisionTest, DeadCoreIsRestartedAfterOneSecond) {
  StartOk();
  Advance(10s);
  eng().Touch();
  KillCore("panic: runtime error");
  EXPECT_TRUE(rig.log.Has("supervisor: core exited: panic: runtime error"));
  EXPECT_EQ(eng().Status().State, "starting");
  EXPECT_TRUE(eng().IsRunning());  // the client sees the connection alive during the back-off

  Advance(999ms);
  Tick();
  EXPECT_EQ(rig.launcher.CallCount(), 1u);
  Advance(1ms);
  Tick();
  ASSERT_EQ(rig.launcher.CallCount(), 2u);
  EXPECT_EQ(rig.launcher.Calls()[1].host, kNodeHost);
  EXPECT_EQ(rig.launcher.Calls()[1].line, rig.launcher.Calls()[0].line);
  auto st = eng().Status();
  EXPECT_EQ(st.State, "running");
  EXPECT_EQ(st.LastError, "core exited: panic: runtime error");  // stays visible
  EXPECT_TRUE(rig.log.Has("supervisor: core restarted (via \"eth0\")"));
  EXPECT_EQ(rig.fw.Events().back(), "apply 102 dns=1.1.1.1 lan=true");
  EXPECT_EQ(eng().ActiveConfig(), config);

  // The restarted core is watched too; the generation did not move.
  KillCore("again");
  Advance(1s);
  Tick();
  EXPECT_EQ(rig.launcher.CallCount(), 3u);
  protocol::StartParams p;
  p.Config = config;
  auto r = eng().Start(Context::Background(), true, p);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->ConfigGeneration, 2);
}

TEST_F(SupervisionTest, FailedRestartsAreRetriedAfterTwoThenFiveSeconds) {
  StartOk();
  KillCore("gone");
  for (int i = 0; i < 3; ++i) rig.launcher.PushError(NewCoreError("start", "dial 203.0.113.9:443 refused"));

  struct Step {
    std::chrono::milliseconds wait;
    size_t calls_after;
  };
  // 1 s to the first try; after it fails 2 s; then 5 s each time.
  const std::vector<Step> steps = {{999ms, 1}, {1ms, 2}, {1999ms, 2}, {1ms, 3},
                                   {4999ms, 3}, {1ms, 4}, {4999ms, 4}, {1ms, 5}};
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    Advance(steps[i].wait);
    Tick();
    EXPECT_EQ(rig.launcher.CallCount(), steps[i].calls_after);
    EXPECT_TRUE(eng().IsRunning());
  }
  EXPECT_EQ(rig.log.Count("supervisor: restart failed: dial <ip> refused"), 3);
  EXPECT_EQ(eng().Status().State, "running");
  EXPECT_EQ(eng().Status().LastError, "restart failed: dial <ip> refused");

  // A fresh exit starts the back-off from 1 s again.
  KillCore("gone again");
  Advance(1s);
  Tick();
  EXPECT_EQ(rig.launcher.CallCount(), 6u);
}

TEST_F(SupervisionTest, RestartWhoseRulesFailIsRetried) {
  StartOk();
  KillCore("gone");
  rig.fw.FailNext(Err("no engine"));
  Advance(1s);
  Tick();
  ASSERT_EQ(rig.launcher.CallCount(), 2u);
  EXPECT_EQ(rig.launcher.LastCore()->stops.load(), 1);
  EXPECT_EQ(eng().Status().LastError, "restart failed: kill switch: no engine");
  EXPECT_TRUE(rig.log.Has("supervisor: restart failed: kill switch: no engine"));
  EXPECT_EQ(eng().Status().State, "starting");
  Advance(2s);
  Tick();
  EXPECT_EQ(rig.launcher.CallCount(), 3u);
  EXPECT_EQ(eng().Status().State, "running");
}

TEST_F(SupervisionTest, GivesUpAtTheSixthExitWithinAMinuteThenLeaseReleases) {
  StartOk();
  for (int i = 0; i < 5; ++i) {
    KillCore("crash");
    Advance(1s);
    Tick();
    ASSERT_EQ(rig.launcher.CallCount(), static_cast<size_t>(i + 2));
  }
  KillCore("crash");
  EXPECT_TRUE(rig.log.Has("supervisor: giving up after 5 restarts in 1m0s"));
  EXPECT_EQ(eng().Status().State, "failed");
  EXPECT_FALSE(eng().IsRunning());
  Advance(10s);
  Tick();
  EXPECT_EQ(rig.launcher.CallCount(), 6u);
  EXPECT_TRUE(rig.fw.Active());  // intent stays on: traffic stays blocked for now

  // The lease lets go once the client has been silent for 120 s.
  Advance(120s);
  Tick();
  EXPECT_EQ(eng().Status().State, "stopped");
  EXPECT_FALSE(rig.fw.Active());
  EXPECT_EQ(rig.fw.Events().back(), "disable");
  EXPECT_TRUE(rig.log.Has("lease: tunnel down and app silent for 2m15s, releasing kill switch"));
}

TEST_F(SupervisionTest, RestartsOlderThanTheWindowDoNotCount) {
  StartOk();
  // Restarts begun at 1, 15, 29, 43 and 57 s; the exit at 70 s sees four in its window.
  for (int i = 0; i < 6; ++i) {
    KillCore("crash");
    Advance(1s);
    eng().Touch();
    Tick();
    ASSERT_EQ(rig.launcher.CallCount(), static_cast<size_t>(i + 2));
    Advance(13s);
  }
  EXPECT_EQ(rig.log.Count("supervisor: giving up"), 0);
}

TEST_F(SupervisionTest, LeaseSparesRunningCoresAndReleasesDeadOnes) {
  StartOk();
  Advance(200s);
  Tick();
  EXPECT_EQ(eng().Status().State, "running");
  EXPECT_EQ(rig.fw.Events().size(), 1u);

  // The core dies with the client long silent: no restart, the rules go.
  KillCore("crash");
  Tick();
  EXPECT_EQ(rig.launcher.CallCount(), 1u);
  EXPECT_EQ(eng().Status().State, "stopped");
  EXPECT_FALSE(eng().IsRunning());
  EXPECT_THAT(rig.fw.Events(), ElementsAre("apply 101 dns=1.1.1.1 lan=true", "disable"));
  EXPECT_TRUE(rig.log.Has("lease: tunnel down and app silent for 3m20s, releasing kill switch"));
  Advance(5s);
  Tick();
  EXPECT_EQ(rig.launcher.CallCount(), 1u);
}

TEST_F(SupervisionTest, AnyClientCallRenewsTheLease) {
  StartOk();
  Advance(119s);
  eng().Dispatch(Context::Background(), "isRunning", std::nullopt);
  Advance(1s);
  KillCore("crash");
  Advance(1s);
  Tick();
  EXPECT_EQ(rig.launcher.CallCount(), 2u);
  EXPECT_EQ(eng().Status().State, "running");
}

TEST_F(SupervisionTest, DefaultInterfaceChangeRebindsOnceAfterTwoSeconds) {
  StartOk();
  rig.net.Set("wlan0");
  Tick();  // first seen to differ
  Advance(1999ms);
  Tick();
  EXPECT_EQ(rig.launcher.CallCount(), 1u);
  Advance(1ms);
  Tick();
  ASSERT_EQ(rig.launcher.CallCount(), 2u);
  EXPECT_TRUE(rig.log.Has("network: default interface \"eth0\" -> \"wlan0\", re-binding core"));
  EXPECT_TRUE(rig.log.Has("network: core re-bound (via \"wlan0\")"));
  EXPECT_EQ(rig.launcher.CoreAt(0)->stops.load(), 1);
  EXPECT_TRUE(rig.launcher.Calls()[1].previous_core_done);
  EXPECT_NE(rig.launcher.Calls()[1].line, rig.launcher.Calls()[0].line);  // bound to the new interface
  EXPECT_EQ(eng().Status().State, "running");
  EXPECT_EQ(rig.fw.Events().back(), "apply 102 dns=1.1.1.1 lan=true");

  for (int i = 0; i < 5; ++i) {
    Advance(1s);
    Tick();
  }
  EXPECT_EQ(rig.launcher.CallCount(), 2u);
  EXPECT_EQ(rig.log.Count("network: default interface"), 1);
}

TEST_F(SupervisionTest, ShortOrUnknownInterfaceChangesDoNotRebind) {
  StartOk();
  rig.net.Set("wlan0");
  Tick();
  Advance(1500ms);
  rig.net.Set("eth0");  // back before 2 s: the clock starts over
  Tick();
  rig.net.Set("wlan0");
  Advance(1500ms);
  Tick();
  Advance(1500ms);
  Tick();
  EXPECT_EQ(rig.launcher.CallCount(), 1u);

  rig.net.Set("");  // no physical interface known
  for (int i = 0; i < 5; ++i) {
    Advance(1s);
    Tick();
  }
  EXPECT_EQ(rig.launcher.CallCount(), 1u);
}

TEST_F(SupervisionTest, ConfigCheckedWithoutInterfaceIsBoundOnceOneIsKnown) {
  rig.net.Set("");
  StartOk();
  EXPECT_TRUE(rig.log.Has("start: node nl-ams-3.edge.ostrel.example via \"auto\", mtu 1280, kill switch currently off"));
  rig.net.Set("eth0");
  Tick();
  Advance(2s);
  Tick();
  EXPECT_EQ(rig.launcher.CallCount(), 2u);
  EXPECT_TRUE(rig.log.Has("network: default interface \"auto\" -> \"eth0\", re-binding core"));
}

TEST_F(SupervisionTest, TickIsSkippedWhileAStartHoldsTheOperation) {
  rig.launcher.PushHang();
  auto start = std::async(std::launch::async, [&] {
    protocol::StartParams p;
    p.Config = config;
    return eng().Start(Context::Background(), false, p);
  });
  ASSERT_TRUE(rig.launcher.WaitCalls(1));
  Advance(300s);  // the lease would fire were the tick not skipped
  Tick();
  EXPECT_EQ(eng().Status().State, "starting");
  EXPECT_TRUE(rig.fw.Events().empty());
  eng().Stop("app request");
  auto r = start.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().CodeMessage(), "cancelled");
}

TEST_F(SupervisionTest, TickLeavesTheDecisionToAQueuedStop) {
  StartOk();
  rig.net.Set("wlan0");
  Tick();
  Advance(2s);  // the next tick would re-bind
  std::future<void> stop;
  std::promise<pid_t> tid;
  rig.fw.on_apply = [&] {
    // While this settings change holds the operation, a stop asks for
    // cancellation and queues behind it.
    stop = std::async(std::launch::async, [&] {
      tid.set_value(::gettid());
      eng().Stop("app request");
    });
    ASSERT_TRUE(WaitBlocked(tid.get_future().get()));
  };
  ASSERT_TRUE(eng().SetSettings(std::nullopt, false));
  rig.fw.on_apply = nullptr;
  Tick();  // may get the operation before the stop does
  stop.get();
  EXPECT_EQ(rig.launcher.CallCount(), 1u);
  EXPECT_EQ(rig.log.Count("network:"), 0);
  EXPECT_EQ(eng().Status().State, "stopped");
}

TEST_F(SupervisionTest, StartCancelsARelaunchInProgress) {
  StartOk();
  KillCore("crash");
  rig.launcher.PushHang();
  Advance(1s);
  auto tick = std::async(std::launch::async, [&] { Tick(); });
  ASSERT_TRUE(rig.launcher.WaitCalls(2));

  protocol::StartParams p;
  p.Config = config;
  auto r = eng().Start(Context::Background(), false, p);
  ASSERT_TRUE(r) << r.error().Text();
  tick.get();
  EXPECT_EQ(r->ConfigGeneration, 2);
  EXPECT_EQ(rig.launcher.CallCount(), 3u);
  EXPECT_EQ(eng().Status().State, "running");
  // The start's own core is the one in force.
  EXPECT_EQ(rig.fw.Events().back(), fmt::format("apply {} dns=1.1.1.1 lan=true", rig.launcher.LastCore()->LUID()));
  EXPECT_EQ(rig.log.Count("supervisor: restart failed"), 0);
}

TEST_F(SupervisionTest, StartDuringARebindAbandonsTheRelaunch) {
  StartOk();
  auto old = rig.launcher.LastCore();
  old->exit_on_stop = false;
  std::atomic<std::thread::id> tick_thread;
  // The re-bind's launch would hang for its whole limit; the start's is ready.
  rig.launcher.Push([&](const Context& ctx) -> Result<std::shared_ptr<Core>> {
    if (std::this_thread::get_id() != tick_thread.load()) return rig.launcher.Ready();
    while (!ctx.Wait(5ms)) {
    }
    return Fail(ctx.Error().error().Is(ErrCancelled()) ? ErrCancelled() : ErrCoreNotReady());
  });
  rig.net.Set("wlan0");
  Tick();
  Advance(2s);
  auto tick = std::async(std::launch::async, [&] {
    tick_thread = std::this_thread::get_id();
    Tick();
  });
  ASSERT_TRUE(Eventually([&] { return old->stops.load() == 1; }));
  auto start = std::async(std::launch::async, [&] {
    protocol::StartParams p;
    p.Config = config;
    return eng().Start(Context::Background(), false, p);
  });
  std::this_thread::sleep_for(50ms);  // the start asks for cancellation first
  old->Exit("exit status 0");

  tick.get();
  auto r = start.get();
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(r->ConfigGeneration, 2);
  EXPECT_EQ(eng().Status().State, "running");
  EXPECT_EQ(rig.log.Count("supervisor: restart failed"), 0);
  EXPECT_EQ(rig.log.Count("network: core re-bound"), 0);
}

}  // namespace
}  // namespace ostrel::engine
