/*
 * Tests the back-off helpers on a VirtualTime clock with seeded ApiRandom generators, checking
 * delays against bounds over many seeds rather than exact values. Cases cover status
 * classification, the doubling cap, Retry-After limits and jitter, and gates reopened by success,
 * permanent answers or elapsed time. They also cover degenerate configurations, jitterDelay bounds
 * and the Retry-After header forms.
 */
#include "ui/api/api_backoff.h"

#include <QDateTime>
#include <gtest/gtest.h>

namespace ostrel::ui {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Covers the boundaries 199/200, 399/400 and 499/500, plus the out-of-range -1 and 999.
TEST(ApiStatusClassificationTest, EachStatusFeedsTheGateAsNamed) {
  struct Case {
    int status;
    ApiAttemptOutcome outcome;
  };
  const Case cases[] = {
      {-1, ApiAttemptOutcome::retryable},  {0, ApiAttemptOutcome::retryable},
      {199, ApiAttemptOutcome::retryable}, {200, ApiAttemptOutcome::success},
      {202, ApiAttemptOutcome::success},   {399, ApiAttemptOutcome::success},
      {400, ApiAttemptOutcome::permanent}, {401, ApiAttemptOutcome::permanent},
      {404, ApiAttemptOutcome::permanent}, {408, ApiAttemptOutcome::retryable},
      {425, ApiAttemptOutcome::retryable}, {429, ApiAttemptOutcome::retryable},
      {499, ApiAttemptOutcome::permanent}, {500, ApiAttemptOutcome::retryable},
      {503, ApiAttemptOutcome::retryable}, {999, ApiAttemptOutcome::retryable},
  };
  for (const Case& c : cases) EXPECT_EQ(classifyApiStatus(c.status), c.outcome) << c.status;
}

TEST(ApiBackoffTest, PollingFailuresDoubleTheCapUpToThirtySeconds) {
  // authPoll base 2000 doubles per failure; 2000 << 4 would be 32000, so it is clipped at max
  // 30000. Each draw's floor is minDelay 1000.
  const std::int64_t caps[] = {2000, 4000, 8000, 16000, 30000, 30000, 30000, 30000};
  VirtualTime time;
  for (std::uint64_t seed = 1; seed <= 40; ++seed) {
    ApiBackoff gate(gatedEndpointConfig(ApiGatedEndpoint::authPoll), time, ApiRandom(seed));
    for (std::size_t i = 0; i < std::size(caps); ++i) {
      const milliseconds delay = gate.recordFailure(time.now());
      EXPECT_GE(delay.count(), 1000) << "seed " << seed << " failure " << i;
      EXPECT_LE(delay.count(), caps[i]) << "seed " << seed << " failure " << i;
      // With no Retry-After and no time passing, the gate holds exactly the delay returned.
      EXPECT_EQ(gate.remaining(time.now()), delay);
    }
    EXPECT_EQ(gate.attempts(), 8);
  }
}

TEST(ApiBackoffTest, SeededGeneratorsRepeatTheirDraws) {
  VirtualTime time;
  ApiBackoff a(gatedEndpointConfig(ApiGatedEndpoint::authPoll), time, ApiRandom(7));
  ApiBackoff b(gatedEndpointConfig(ApiGatedEndpoint::authPoll), time, ApiRandom(7));
  // Equal seeds and equal call sequences give equal delays, the 3 s Retry-After jitter included.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(a.nextDelay(3), b.nextDelay(3));
}

TEST(ApiBackoffTest, RetryAfterIsCutToTheLongestHonouredAndJittered) {
  struct Case {
    ApiGatedEndpoint gate;
    std::int64_t retryAfter;
    std::int64_t lowMs, highMs;
  };
  // flags honours 3600 s fully plus up to 900 s (25%). authPoll cuts 3600 or 120 s to 60 s plus up
  // to 15 s, and 10 s adds up to 2.5 s. For 1 s, the spread of 250 ms is raised to 1000. A
  // negative value is ignored, leaving messages' first range of 1–30 s.
  const Case cases[] = {
      {ApiGatedEndpoint::flags, 3600, 3'600'000, 4'500'000},
      {ApiGatedEndpoint::authPoll, 3600, 60'000, 75'000},
      {ApiGatedEndpoint::authPoll, 120, 60'000, 75'000},
      {ApiGatedEndpoint::authPoll, 10, 10'000, 12'500},
      {ApiGatedEndpoint::authPoll, 1, 1'000, 2'000},  // the extra wait is at least up to 1 s
      {ApiGatedEndpoint::messages, -5, 1'000, 30'000},
  };
  VirtualTime time;
  for (const Case& c : cases) {
    for (std::uint64_t seed = 1; seed <= 20; ++seed) {
      ApiBackoff gate(gatedEndpointConfig(c.gate), time, ApiRandom(seed));
      EXPECT_EQ(gate.record(time.now(), 429, c.retryAfter), ApiAttemptOutcome::retryable);
      const std::int64_t held = gate.remaining(time.now()).count();
      EXPECT_GE(held, c.lowMs) << c.retryAfter;
      EXPECT_LE(held, c.highMs) << c.retryAfter;
    }
  }
}

TEST(ApiBackoffTest, SuccessAndPermanentAnswersOpenTheGateAndResetAttempts) {
  VirtualTime time;
  for (int status : {404, 401, 202, 200}) {
    ApiBackoff gate(gatedEndpointConfig(ApiGatedEndpoint::authPoll), time, ApiRandom(3));
    // A missing answer (-1) and a 503 both close the gate before the status under test.
    gate.record(time.now(), -1, 0);
    gate.record(time.now(), 503, 0);
    ASSERT_FALSE(gate.allows(time.now()));
    gate.record(time.now(), status, 0);
    EXPECT_TRUE(gate.allows(time.now())) << status;
    EXPECT_EQ(gate.attempts(), 0) << status;
    EXPECT_EQ(gate.blockedUntil(), std::nullopt) << status;
    EXPECT_EQ(gate.remaining(time.now()), milliseconds(0));
  }
}

TEST(ApiBackoffTest, AGateOpensAgainWhenItsTimeHasPassed) {
  VirtualTime time;
  ApiBackoff gate(gatedEndpointConfig(ApiGatedEndpoint::authPoll), time, ApiRandom(5));
  const milliseconds delay = gate.recordFailure();
  // One millisecond before expiry, the gate still holds exactly 1 ms.
  time.advance(delay - milliseconds(1));
  EXPECT_FALSE(gate.allows());
  EXPECT_EQ(gate.remaining(), milliseconds(1));
  time.advance(milliseconds(1));
  EXPECT_TRUE(gate.allows());
  EXPECT_EQ(gate.attempts(), 1);  // the count stays until a success
}

TEST(ApiBackoffTest, DegenerateConfigurationsStayInRange) {
  VirtualTime time;
  // A zero maximum counts as 1 ms, which also bounds the floor.
  ApiBackoff zeroMax({seconds(5), milliseconds(0), seconds(60), seconds(1), 25}, time, ApiRandom(1));
  EXPECT_EQ(zeroMax.nextDelay(0), milliseconds(1));
  // Many failures of a long base saturate at the maximum instead of overflowing.
  ApiBackoff longBase({seconds(30), seconds(600), seconds(3600), seconds(1), 25}, time, ApiRandom(1));
  for (int i = 0; i < 40; ++i) {
    const milliseconds delay = longBase.nextDelay(0);
    EXPECT_GE(delay, seconds(1));
    EXPECT_LE(delay, seconds(600));
  }
  // The cap reaches the 1000-year max after a few doublings and stays there without overflow. The
  // last call's int64-max Retry-After is cut to 60 s, so it cannot lift the delay past that cap.
  ApiBackoff hugeBase({std::chrono::hours(24 * 365 * 100), std::chrono::hours(24 * 365 * 1000), seconds(60),
                       seconds(1), 25},
                      time, ApiRandom(1));
  for (int i = 0; i < 35; ++i) EXPECT_GE(hugeBase.nextDelay(0), seconds(1));
  EXPECT_LE(hugeBase.nextDelay(std::numeric_limits<std::int64_t>::max()),
            std::chrono::hours(24 * 365 * 1000));
}

TEST(ApiBackoffTest, JitterDelayStaysBetweenItsBounds) {
  ApiRandom random(9);
  // A minimum at or above the upper bound wins outright, and negative bounds clamp to 0.
  EXPECT_EQ(jitterDelay(seconds(2), random, seconds(5)), milliseconds(5000));
  EXPECT_EQ(jitterDelay(seconds(2), random, seconds(2)), milliseconds(2000));
  EXPECT_EQ(jitterDelay(seconds(-3), random, seconds(-1)), milliseconds(0));
  EXPECT_EQ(jitterDelay(milliseconds(0), random), milliseconds(0));
  for (int i = 0; i < 200; ++i) {
    const milliseconds d = jitterDelay(seconds(3), random, seconds(1));
    EXPECT_GE(d, seconds(1));
    EXPECT_LE(d, seconds(3));
  }
}

TEST(ParseRetryAfterSecondsTest, IntegersAndTheThreeHttpDateForms) {
  // 10:00:00.100 UTC: the date 10:01:31 lies 90.9 s ahead.
  const auto at = [](const char* iso, int ms) {
    const QDateTime t = QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate);
    return WallClock::time_point(milliseconds(t.toMSecsSinceEpoch() + ms));
  };
  const WallClock::time_point now = at("2026-12-14T10:00:00Z", 100);
  struct Case {
    std::optional<QString> header;
    std::int64_t seconds;
  };
  // Dates with a wrong month name, an impossible day or a zone other than GMT give 0, as does a
  // non-integer like "1.5". The asctime day padded with a space is trimmed before parsing.
  const Case cases[] = {
      {std::nullopt, 0},
      {"", 0},
      {"   ", 0},
      {" 120 ", 120},
      {"0", 0},
      {"-5", 0},
      {"+7", 7},
      {"99999999999999999999999", std::numeric_limits<std::int64_t>::max()},
      {"soon", 0},
      {"1.5", 0},
      {"Mon, 14 Dec 2026 10:01:31 GMT", 90},    // 90.9 s ahead
      {"Monday, 14-Dec-26 10:01:31 GMT", 90},  // RFC 850 with a two-digit year
      {"Mon Dec 14 10:01:31 2026", 90},         // asctime
      {"Tue Dec  1 10:00:00 2026", 0},          // in the past
      {"Mon, 14 Dec 2026 09:59:00 GMT", 0},
      {"Mon, 31 Feb 2026 10:00:00 GMT", 0},  // no such day
      {"Mon, 14 Foo 2026 10:00:00 GMT", 0},
      {"Mon, 14 Dec 2026 10:01:31 CET", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseRetryAfterSeconds(c.header, now), c.seconds) << c.header.value_or("<none>").toStdString();
  }
  // Without the 100 ms offset, the same date lies exactly 91 s ahead.
  EXPECT_EQ(parseRetryAfterSeconds(QString("Mon, 14 Dec 2026 10:01:31 GMT"), at("2026-12-14T10:00:00Z", 0)), 91);
}

}  // namespace
}  // namespace ostrel::ui
