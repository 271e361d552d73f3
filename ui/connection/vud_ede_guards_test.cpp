/*
 * Tests the controller's connect guards on a fake engine, fake analytics and a fake clock. The
 * guards are the session check that ends a connect when the signed-in session changed or a cancel
 * is pending, the failure path, the wrapper that throws ConnectCancelled once the cancel signal
 * fires, and the engine settle wait. Each test builds a controller with make(), drives one guard
 * and then reads the engine's call log, the analytics events and the phase.
 */
#include <gtest/gtest.h>

#include "ui/connection/testing/vud_ede_test_env.h"

namespace ostrel::ui {
namespace {

using namespace std::chrono_literals;
using testing::awaitTask;
using testing::countEvents;

// Signing in during SetUp gives Account::captureSession() a session to capture in every test.
class VudEdeGuardsTest : public testing::VudEdeTestEnv {
 protected:
  void SetUp() override {
    VudEdeTestEnv::SetUp();
    signIn("acc-1", "tok", kLink);
  }
};

TEST_F(VudEdeGuardsTest, SessionCheckAfterSignOutStopsAndEndsTheConnect) {
  auto& c = make();
  const auto session = Account::captureSession();
  ASSERT_TRUE(session);
  // The captured session is still the current one, so the check passes without stopping the
  // engine.
  EXPECT_TRUE(awaitTask(c._ensureConnectSession(session)));
  EXPECT_EQ(engine->count("stop"), 0);

  // The connect must be in progress for a failed check to end it and move the phase to
  // disconnected.
  c._setPhase(VudEdePhase::connecting);
  signIn("acc-1", "tok-2", kLink);  // a new session
  engine->calls.clear();
  engine->failStop = true;  // ignored
  EXPECT_FALSE(awaitTask(c._ensureConnectSession(session)));
  // The stop and the analytics run detached, so the pump lets them finish before the counts are
  // read.
  pump();
  EXPECT_EQ(engine->count("stop"), 1);
  EXPECT_EQ(c.phase(), VudEdePhase::disconnected);
  ASSERT_EQ(countEvents(analytics, "vpn_connect_failed"), 1);
  EXPECT_EQ(analytics.last("vpn_connect_failed").value("reason", ""), "session_changed");
  // The failed connect notes a review-prompt issue at the fake clock's current time.
  EXPECT_EQ(std::get<qint64>(storedPrefs().at("reviewLastIssueAt")), time.nowMs()) << "an issue noted";
}

TEST_F(VudEdeGuardsTest, SessionCheckAfterCancelStopsSilently) {
  auto& c = make();
  int events = 0;
  QObject context;
  c.events().listen(&context, [&](const VudEdeEvent&) { ++events; });
  c._setPhase(VudEdePhase::connecting);
  c._cancelRequested = true;
  // While a cancel is pending, the check fails both with a captured session and with none.
  EXPECT_FALSE(awaitTask(c._ensureConnectSession(Account::captureSession())));
  EXPECT_FALSE(awaitTask(c._ensureConnectSession(std::nullopt)));
  c._failConnect("connect_failed");
  awaitTask(c._recordConnectFailed("connect_failed", 2));
  pump();
  // Across the four guarded calls only two stops are counted, and nothing else is reported while
  // the cancel is pending.
  EXPECT_EQ(engine->count("stop"), 2);
  EXPECT_EQ(engine->count("recordDiagnosticEvent"), 0);
  EXPECT_EQ(countEvents(analytics, "vpn_connect_failed"), 0);
  EXPECT_EQ(c.phase(), VudEdePhase::connecting) << "the cancel owns the phase";
  EXPECT_EQ(events, 0);
}

TEST_F(VudEdeGuardsTest, WithoutCapturedSessionTheCheckPasses) {
  auto& c = make();
  signIn("acc-1", "tok-2", kLink);
  // With no captured session there is nothing to compare, so even a newer sign-in passes.
  EXPECT_TRUE(awaitTask(c._ensureConnectSession(std::nullopt)));
  EXPECT_EQ(engine->count("stop"), 0);
}

TEST_F(VudEdeGuardsTest, FailConnectEndsInDisconnectedAndRecordsTheDiagnostic) {
  auto& c = make();
  // Connecting sets connectedAt, which the failure must clear again.
  c._applyConnected(true);
  c._usingSavedRoute = true;
  c._diagnosticContextId = "0123456789abcdef0123456789abcdef";
  c._failConnect("probe_failed");
  awaitTask(c._recordConnectFailed("probe_failed", 3));
  pump();
  EXPECT_EQ(c.phase(), VudEdePhase::disconnected);
  EXPECT_FALSE(c.connectedAt);
  EXPECT_FALSE(c._usingSavedRoute);
  // The diagnostic reads "connect_failed:<reason>:<attempt>", here probe_failed and 3.
  EXPECT_EQ(engine->diagnosticEvents, (QStringList{"connect_failed:probe_failed:3"}));
  const Json failed = analytics.last("vpn_connect_failed");
  EXPECT_EQ(failed.value("host", ""), "a.example");
  EXPECT_EQ(failed.value("transport", ""), "tcp");
}

TEST_F(VudEdeGuardsTest, UnlessCancelledFailsOnTheSignalAndDropsTheLateResult) {
  auto& c = make();
  auto slow = [this](int value) -> QCoro::Task<int> {
    auto wait = time.delay(5s);
    co_await wait;
    co_return value;
  };
  // No signal: the operation's own outcome.
  auto plain = c._unlessCancelled(slow(1));
  // The 5 s delay elapses, so the unwrapped result of 1 comes back.
  time.advance(5s);
  EXPECT_EQ(awaitTask(std::move(plain)), 1);

  // Arming the signal without firing it leaves each outcome unchanged.
  c._armCancelSignal();
  auto uncancelled = c._unlessCancelled(slow(2));
  time.advance(5s);
  EXPECT_EQ(awaitTask(std::move(uncancelled)), 2);

  auto overtaken = c._unlessCancelled(slow(3));
  // The signal fires before the 5 s delay ends, so the await throws at once.
  c._signalCancel();
  EXPECT_THROW(awaitTask(std::move(overtaken)), ConnectCancelled);
  time.advance(5s);  // the late result goes nowhere

  auto afterSignal = c._unlessCancelled(slow(4));
  // A wrap made after the signal already fired throws without waiting for the operation.
  EXPECT_THROW(awaitTask(std::move(afterSignal)), ConnectCancelled);
  time.advance(5s);
}

TEST_F(VudEdeGuardsTest, SettleWaitTakesTwoSeconds) {
  bool settled = false;
  auto run = [&]() -> QCoro::Task<void> {
    auto wait = waitForVpnEngineSettle(EnginePlatform::other,
                                       [this](std::chrono::milliseconds d) { return time.delay(d); });
    co_await wait;
    settled = true;
  };
  auto task = run();
  // At 1999 ms the 2000 ms wait has not ended, and the next 1 ms ends it.
  time.advance(1999ms);
  EXPECT_FALSE(settled);
  time.advance(1ms);
  EXPECT_TRUE(settled);

  settled = false;
  auto android = [&]() -> QCoro::Task<void> {
    auto wait = waitForVpnEngineSettle(EnginePlatform::android, [this](std::chrono::milliseconds d) {
      return time.delay(d);
    });
    co_await wait;
    settled = true;
  }();
  // On Android the wait completes with no time advanced.
  EXPECT_TRUE(settled);
}

}  // namespace
}  // namespace ostrel::ui
