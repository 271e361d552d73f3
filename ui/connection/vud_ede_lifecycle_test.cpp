/*
 * Lifecycle tests of the controller: start, the one-second clock tick, dispose, the foreground
 * sync retry and the resume refresh. Before each test the fixture signs in. makeRecorded swaps the
 * dependencies' time source for a recorder that wraps the environment's virtual time, so a test
 * can assert which timers were made and the order in which they were started. Tests move the
 * controller by advancing the virtual clock, pumping the loop or awaiting its tasks. To set up
 * each case they write private state such as _attempt, _subBackoffUntil and _lastSubOutcomeAt
 * directly.
 */
#include <gtest/gtest.h>

#include "ui/connection/testing/vud_ede_test_env.h"
#include "ui/foundation/testing/run_loop_until.h"

namespace ostrel::ui {
namespace {

using namespace std::chrono_literals;
using testing::awaitTask;

// Virtual time that also notes every timer made and every start of one.
class RecordingTime final : public TimeSource {
 public:
  // Keeps only a reference, so the wrapped virtual time must outlive the recorder; the fixture
  // builds it from the environment's own time member.
  explicit RecordingTime(VirtualTime& inner) : _inner(inner) {}

  struct Start {
    int timer;  // in order of creation
    std::chrono::milliseconds interval;
    bool singleShot;
    // The defaulted equality lets EXPECT_EQ compare whole lists of starts at once.
    bool operator==(const Start&) const = default;
  };
  // Doubles as the index given to the next timer, so the first timer made is 0.
  int created = 0;
  QList<Start> starts;
  // Non-owning: the controller holds the unique_ptrs, so these pointers stay valid only while that
  // controller lives.
  QList<Timer*> timers;

  WallClock::time_point now() const override { return _inner.now(); }
  SteadyClock::time_point monotonicNow() const override { return _inner.monotonicNow(); }
  QCoro::Task<void> delay(std::chrono::milliseconds d) override { return _inner.delay(d); }
  std::unique_ptr<Timer> createTimer() override {
    auto timer = std::make_unique<Recorded>(*this, created++, _inner.createTimer());
    timers.append(timer.get());
    return timer;
  }

 private:
  // Wraps a virtual-time timer so that each start is logged on the owner while all timing is left
  // to the inner timer.
  class Recorded final : public Timer {
   public:
    Recorded(RecordingTime& owner, int index, std::unique_ptr<Timer> inner)
        : _owner(owner), _index(index), _inner(std::move(inner)) {
      // Re-emits the inner timer's timeout as this wrapper's own, so code connected to the wrapper
      // still fires when virtual time advances.
      connect(_inner.get(), &Timer::timeout, this, &Timer::timeout);
    }
    void start(std::chrono::milliseconds interval, bool singleShot) override {
      // Every call is logged, restarts included, before it is passed on; stop is not logged, so
      // starts only grows.
      _owner.starts.append({_index, interval, singleShot});
      _inner->start(interval, singleShot);
    }
    void stop() override { _inner->stop(); }
    bool isActive() const override { return _inner->isActive(); }

   private:
    RecordingTime& _owner;
    int _index;
    std::unique_ptr<Timer> _inner;
  };

  VirtualTime& _inner;
};

class VudEdeLifecycleTest : public testing::VudEdeTestEnv {
 protected:
  void SetUp() override {
    VudEdeTestEnv::SetUp();
    signIn("acc-1", "tok", kLink);
  }
  // Injects the recorder and the fixture's retry scheduler, so tests can read timer starts and
  // retry->isPending(). The controller is kept in the environment's member and lives until
  // teardown.
  VudEdeController& makeRecorded() {
    auto d = deps();
    d.time = &recording;
    d.subRetryScheduler = retry;
    controller = std::make_unique<VudEdeController>(std::move(d));
    return *controller;
  }

  RecordingTime recording{time};
  // Built on the plain virtual time rather than the recorder, so any timer it makes never shows up
  // in recording.starts.
  std::shared_ptr<TimerSubscriptionRetryScheduler> retry = std::make_shared<TimerSubscriptionRetryScheduler>(time);
};

TEST_F(VudEdeLifecycleTest, StartArmsFiveTimersLoadsAndHandsOverTheDeepLink) {
  messagesAnswer = Json::parse(R"({"messages":[{"id":"b","type":"banner"},{"id":"m","type":"modal","title":"Hi"}]})");
  auto& c = makeRecorded();
  QStringList popups;
  QObject context;
  c.events().listen(&context, [&](const VudEdeEvent& e) {
    if (auto* offer = dynamic_cast<const OfferPopupEvent*>(&e)) popups << offer->message.id;
  });
  c.start();
  // Waits until the loaded messages land, so every expectation below sees a finished start.
  ASSERT_TRUE(testing::runLoopUntil([&] { return !c.messages.isEmpty(); }));

  using S = RecordingTime::Start;
  // Five repeating timers in creation order. For example, timer 2's 1800000 ms is 30 minutes and
  // timer 4's 60000 ms is one minute.
  EXPECT_EQ(recording.starts, (QList<S>{{0, 2000ms, false}, {1, 1000ms, false}, {2, 1800000ms, false},
                                         {3, 15000ms, false}, {4, 60000ms, false}}));
  // Only the modal message produces a popup; the banner is stored but never offered.
  EXPECT_EQ(popups, (QStringList{"m"}));
  EXPECT_EQ(c.messages.size(), 2);
  EXPECT_EQ(deepLinks.consumed, 1);
  EXPECT_EQ(engine->count("nativeOwnsAutomaticFailover"), 1);
  EXPECT_EQ(c.exitLocations().token(), "tok") << "exit locations asked for the session";

  c.start();  // once per instance
  EXPECT_EQ(recording.starts.size(), 5);
  EXPECT_EQ(deepLinks.consumed, 1);
}

TEST_F(VudEdeLifecycleTest, ClockTimerNotifiesOnlyWhileConnected) {
  auto& c = makeRecorded();
  int notices = 0;
  QObject context;
  QObject::connect(&c, &Observable::changed, &context, [&] { ++notices; });
  c.start();
  pump();
  // Cleared after start and pump so that only notices caused by the tick are counted.
  notices = 0;
  time.advance(1s);
  EXPECT_EQ(notices, 0);
  // _applyConnected notifies on its own, so the counter is cleared again before the tick that
  // matters.
  c._applyConnected(true);
  notices = 0;
  time.advance(1s);
  EXPECT_EQ(notices, 1);
}

TEST_F(VudEdeLifecycleTest, DisposeStopsTimersRetryStreamAndLeaseAndLateWaitsChangeNothing) {
  auto& c = makeRecorded();
  c.start();
  pump();
  // A backoff 30 s ahead, followed by a background-then-foreground flip, leaves a retry pending
  // for dispose to cancel.
  c._subBackoffUntil = time.now() + 30s;
  c.setAppForeground(false);
  c.setAppForeground(true);
  EXPECT_TRUE(retry->isPending());
  c._applyConnected(true);  // a geo lookup now waits 1200 ms
  const LatestConfigSyncLease lease = c._configSync.begin();
  const qint64 attempt = c._attempt;
  // Queued geo answer: had the waiting lookup resumed after dispose, it would have had an address
  // to store.
  geo.answers = {testing::geoAt("203.0.113.9")};

  c.dispose();
  for (Timer* timer : recording.timers) EXPECT_FALSE(timer->isActive());
  EXPECT_FALSE(retry->isPending());
  EXPECT_TRUE(c.events().isClosed());
  EXPECT_FALSE(lease.isCurrent());
  EXPECT_GT(c._attempt, attempt);

  // An hour lets every outstanding wait fire, so any late work would show in tunnelGeo and
  // pendingWakeUps.
  time.advance(1h);
  EXPECT_FALSE(c.tunnelGeo) << "the lookup that woke after dispose changed nothing";
  EXPECT_EQ(time.pendingWakeUps(), 0);
}

TEST_F(VudEdeLifecycleTest, ForegroundSchedulesTheSyncRetryOnceAndBackgroundCancelsIt) {
  auto& c = make();
  // A backoff that ended 5 s ago makes the retry due at once when the app comes to the foreground.
  c._subBackoffUntil = time.now() - 5s;
  c.setAppForeground(true);  // unchanged: nothing
  EXPECT_EQ(time.pendingWakeUps(), 0);
  c.setAppForeground(false);
  EXPECT_EQ(time.pendingWakeUps(), 0);
  c.setAppForeground(true);
  c.setAppForeground(true);
  EXPECT_EQ(time.pendingWakeUps(), 1) << "one retry, due at once (1 ms)";
  c.setAppForeground(false);
  EXPECT_EQ(time.pendingWakeUps(), 0);
}

TEST_F(VudEdeLifecycleTest, ResumeShortlyAfterAnAnswerOnlySyncsTheStatus) {
  auto& c = make();
  // An answer 30 s ago counts as recent, so the resume must add no wait; the case at 61 s, further
  // down, does add one.
  c._lastSubOutcomeAt = time.now() - 30s;
  // The status sync's own geo lookup waits on the clock; the resume adds nothing to it.
  awaitTask(c.syncRuntimeStatus());
  const int statusWaits = time.pendingWakeUps();
  awaitTask(c.refreshOnResume());
  EXPECT_EQ(time.pendingWakeUps(), statusWaits) << "no jittered wait, no sync";
  c._lastSubOutcomeAt = time.now() - 61s;
  auto resume = c.refreshOnResume();
  time.advance(2s);  // the jitter is at most 2 s
  awaitTask(std::move(resume));
}

}  // namespace
}  // namespace ostrel::ui
