/*
 * Tests the sync path: the back-off each status sets, answers that end the session, answers
 * overtaken by a connect, how the foreground moves the retry, throttling on resume, how answers
 * reach the engine while connected and are only stored while disconnected, location blocks and
 * prepareConfig. The fixture signs in with kA. sync drives _syncConfig to its end, and connectOn
 * connects through a toggle with a queued answer and then clears the recordings. block builds a
 * location block whose reason and fallback flag the test chooses.
 */
#include <gtest/gtest.h>

#include "ui/connection/testing/vud_ede_connect_env.h"

namespace ostrel::ui {
namespace {

using namespace std::chrono_literals;
using testing::awaitTask;
using testing::bundleAnswer;
using testing::statusAnswer;

class VudEdeSyncTest : public testing::VudEdeConnectEnv {
 protected:
  void SetUp() override {
    VudEdeConnectEnv::SetUp();
    signIn("acc-1", "tok", kA);
  }

  // force skips the foreground and back-off checks in _syncConfigOnce.
  void sync(VudEdeController& c, bool force = false) { drive(c._syncConfig(force)); }

  // Connected on `link` through a toggle.
  void connectOn(VudEdeController& c, const QString& link) {
    // The connect's own fetch consumes this answer.
    source->answers.push_back(bundleAnswer(link));
    works(link);
    drive(c.toggle());
    ASSERT_EQ(c.phase(), VudEdePhase::connected);
    engine->calls.clear();
    engine->configsSent.clear();
    events.clear();
  }

  static SubLocation block(const QString& requested, const QString& served, ExitLocationReason reason,
                           bool fallback = true) {
    return SubLocation{.requested = requested, .served = served, .fallback = fallback, .reason = reason};
  }
};

// definitive means no retry is scheduled and the back-off is clear; otherwise the scheduled delay
// must fall between minDelay and maxDelay.
struct StatusCase {
  int status;
  qint64 retryAfter;
  bool definitive;
  std::chrono::seconds minDelay;
  std::chrono::seconds maxDelay;
};

class VudEdeSyncStatusTest : public VudEdeSyncTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(VudEdeSyncStatusTest, StatusSetsTheBackOff) {
  const StatusCase& p = GetParam();
  auto& c = makeConnect();
  source->answers.push_back(statusAnswer(p.status, p.retryAfter));
  sync(c);
  EXPECT_EQ(c._lastSubStatus, p.status);
  if (p.definitive) {
    EXPECT_FALSE(scheduler->pending) << "no retry after a definitive answer";
    EXPECT_FALSE(c._subBackoffActive());
    EXPECT_TRUE(c._lastSubOutcomeAt.has_value());
    return;
  }
  ASSERT_TRUE(scheduler->pending);
  EXPECT_GE(*scheduler->pending, p.minDelay);
  EXPECT_LE(*scheduler->pending, p.maxDelay);
  EXPECT_TRUE(c._subBackoffActive());
  // Non-forced syncs wait for the back-off; a forced one does not.
  sync(c);
  EXPECT_EQ(source->requests.size(), 1);
  source->answers.push_back(statusAnswer(404));
  sync(c, true);
  EXPECT_EQ(source->requests.size(), 2);
}

// The expected ranges are 1 to 5 s for 408, 425 and 500, 120 to 150 s for a 429 asking for 120 s,
// and 600 to 750 s for a 429 asking for 3600 s.
INSTANTIATE_TEST_SUITE_P(Cases, VudEdeSyncStatusTest,
                         ::testing::Values(StatusCase{404, 0, true, 0s, 0s}, StatusCase{302, 0, true, 0s, 0s},
                                           StatusCase{408, 0, false, 1s, 5s}, StatusCase{425, 0, false, 1s, 5s},
                                           StatusCase{500, 0, false, 1s, 5s},
                                           StatusCase{429, 120, false, 120s, 150s},
                                           StatusCase{429, 3600, false, 600s, 750s}));

// The same controller gets 401 and then 409; the stop count is cumulative, so it reads 1 and then
// 2.
TEST_F(VudEdeSyncTest, SessionEndingAnswersStopTheTunnel) {
  auto& c = makeConnect();
  connectOn(c, kA);
  source->answers.push_back(statusAnswer(401));
  sync(c);
  EXPECT_EQ(engine->count("stop"), 1);
  EXPECT_EQ(events, QStringList{"SessionExpiredEvent"});
  EXPECT_EQ(c.phase(), VudEdePhase::disconnected);

  events.clear();
  auto limit = statusAnswer(409);
  limit.deviceLimit = 3;
  source->answers.push_back(limit);
  sync(c);
  EXPECT_EQ(engine->count("stop"), 2);
  EXPECT_TRUE(Account::deviceBlocked());
  EXPECT_EQ(events, QStringList{"DeviceLimitEvent:3"});
}

TEST_F(VudEdeSyncTest, AnAnswerOvertakenByAConnectHasNoEffect) {
  auto& c = makeConnect();
  // The gate holds the fetch open until the lease has been invalidated.
  source->gate = PendingResult<void>();
  source->answers.push_back(bundleAnswer(kB, {kB}));
  auto running = PendingResult<void>::fromTask(c._syncConfig(false));
  pump();
  c._configSync.invalidate();  // what a connect's start does
  source->gate->complete();
  // The overtaken answer changes neither the link nor the status, nor does it record an answer
  // time.
  settle([&] { return running.isSettled(); });
  EXPECT_EQ(Account::configLink(), kA);
  EXPECT_FALSE(c._lastSubStatus.has_value());
  EXPECT_FALSE(c._lastSubOutcomeAt.has_value());
}

// start makes one request, and the 503 schedules a retry. Going to the background cancels the
// retry. After 500 ms, returning to the foreground schedules it again for only the time left until
// the original deadline.
TEST_F(VudEdeSyncTest, StartSyncsOnceAndTheForegroundMovesTheRetry) {
  auto& c = makeConnect();
  source->answers.push_back(statusAnswer(503));
  c.start();
  settle([&] { return c._lastSubStatus.has_value(); });
  EXPECT_EQ(source->requests.size(), 1);
  ASSERT_TRUE(scheduler->pending);
  const auto until = *c._subBackoffUntil;

  c.setAppForeground(false);
  EXPECT_FALSE(scheduler->pending) << "the background cancels the retry";
  time.advance(500ms);
  c.setAppForeground(true);
  ASSERT_TRUE(scheduler->pending);
  EXPECT_EQ(*scheduler->pending, std::chrono::duration_cast<std::chrono::milliseconds>(until - time.now()));

  // The retry runs the sync once its time has come.
  source->answers.push_back(bundleAnswer(kA));
  // Runs the scheduled retry by hand, which runs the non-forced sync.
  scheduler->action();
  settle([&] { return source->requests.size() == 2 && c._lastSubStatus == 200; });
  EXPECT_EQ(c._lastSubStatus, 200);
}

// A resume 30 s after a definitive answer makes no request; at 90 s it does.
TEST_F(VudEdeSyncTest, ResumeRightAfterADefinitiveAnswerSyncsOnlyTheStatus) {
  auto& c = makeConnect();
  source->answers.push_back(bundleAnswer(kA));
  sync(c);
  time.advance(30s);
  drive(c.refreshOnResume());
  EXPECT_EQ(source->requests.size(), 1);
  time.advance(60s);
  source->answers.push_back(bundleAnswer(kA));
  drive(c.refreshOnResume());
  EXPECT_EQ(source->requests.size(), 2);
}

TEST_F(VudEdeSyncTest, AnswersWhileConnectedReachTheService) {
  auto& c = makeConnect();
  connectOn(c, kA);
  source->answers.push_back(bundleAnswer(kA, {kA, kB}));
  sync(c);
  // The same link while connected only restages the fallback configs.
  EXPECT_EQ(engine->calls.filter(QRegularExpression("^(start|reload|setFallback|stop)$")), QStringList{"setFallback"});

  engine->calls.clear();
  // A new primary link reloads the engine with it once and emits ServerChangedEvent.
  source->answers.push_back(bundleAnswer(kB, {kB, kA}));
  sync(c);
  EXPECT_EQ(engine->configsSent, QStringList{buildCoreConfig(kB)});
  EXPECT_EQ(engine->count("reload"), 1);
  EXPECT_EQ(events, QStringList{"ServerChangedEvent"});
  EXPECT_EQ(Account::configLink(), kB);
}

TEST_F(VudEdeSyncTest, AnswerWhileDisconnectedIsOnlyStored) {
  auto& c = makeConnect();
  source->answers.push_back(bundleAnswer(kB, {kB, kC}));
  sync(c);
  EXPECT_EQ(Account::configLink(), kB);
  EXPECT_EQ(Account::configCandidates(), (QStringList{kB, kC}));
  // While disconnected, the answer is stored and the engine gets none of these calls.
  EXPECT_TRUE(engine->calls.filter(QRegularExpression("^(start|reload|setFallback|stop)$")).isEmpty());
}

// The same DE-to-NL block synced twice emits one fallback event; a block served from FR then emits
// another.
TEST_F(VudEdeSyncTest, FallbackBlocksEmitOncePerServedCountry) {
  awaitTask(Settings::setExitCountry("DE"));
  auto& c = makeConnect();
  connectOn(c, kA);
  c.tunnelGeo = testing::geoAt("1.1.1.1", "NL");
  auto answer = bundleAnswer(kA);
  answer.location = block("DE", "NL", ExitLocationReason::unavailable);
  source->answers.push_back(answer);
  source->answers.push_back(answer);
  sync(c);
  sync(c);
  EXPECT_EQ(events, QStringList{"ExitCountryFallbackEvent"});

  c.tunnelGeo = testing::geoAt("1.1.1.2", "FR");
  answer.location = block("DE", "FR", ExitLocationReason::unavailable);
  source->answers.push_back(answer);
  sync(c);
  EXPECT_EQ(events, (QStringList{"ExitCountryFallbackEvent", "ExitCountryFallbackEvent"}));
}

// The rate limit emits its event, and effectiveExitCountry reads empty during the pause. At 1800 s
// a forced sync still sends no country. At 3601 s the hour has passed, and DE is sent again.
TEST_F(VudEdeSyncTest, RateLimitedBlockPausesCountryRequestsForAnHour) {
  awaitTask(Settings::setExitCountry("DE"));
  auto& c = makeConnect();
  auto answer = bundleAnswer(kA);
  answer.location = block("DE", "", ExitLocationReason::rateLimited, false);
  source->answers.push_back(answer);
  sync(c);
  EXPECT_EQ(events, QStringList{"ExitCountryRateLimitedEvent"});
  EXPECT_EQ(source->requests[0].country, "DE");
  EXPECT_EQ(c.effectiveExitCountry(), "");

  time.advance(1800s);
  source->answers.push_back(bundleAnswer(kA));
  sync(c, true);
  EXPECT_EQ(source->requests[1].country, "") << "no country while paused";
  EXPECT_EQ(c.effectiveExitCountry(), "");

  time.advance(1801s);
  EXPECT_EQ(c.effectiveExitCountry(), "DE");
  source->answers.push_back(bundleAnswer(kA));
  sync(c, true);
  EXPECT_EQ(source->requests[2].country, "DE");
}

// prepareConfig answers true for a 200 answer with a link and false for a 503.
TEST_F(VudEdeSyncTest, PrepareConfigAnswersWhetherAFreshLinkArrived) {
  auto& c = makeConnect();
  source->answers.push_back(bundleAnswer(kB));
  auto ok = PendingResult<bool>::fromTask(c.prepareConfig());
  settle([&] { return ok.isSettled(); });
  EXPECT_TRUE(awaitTask(ok.result()));
  source->answers.push_back(statusAnswer(503));
  auto failed = PendingResult<bool>::fromTask(c.prepareConfig());
  settle([&] { return failed.isSettled(); });
  EXPECT_FALSE(awaitTask(failed.result()));
}

}  // namespace
}  // namespace ostrel::ui
