/*
 * Tests TvLoginController on virtual time with fakes for the fetch, the poll and the approval. It
 * checks the schedule of fetches and polls, code validation, the QR text, the approval outcomes,
 * pause, resume and refresh in each phase, stale answers and dispose. make() wires the fakes to
 * the fixture's fields. Start, poll and approval each wait on their ReplyGate, so a closed gate
 * holds the call in flight, and the answer is whatever the fields hold when the call resumes.
 * Every fetch and poll is noted with the whole second since the origin, and every changed signal
 * with the phase it left.
 */
#include "ui/account/tv_login_controller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "ui/foundation/testing/qt_app.h"
#include "ui/foundation/testing/reply_gate.h"
#include "ui/records/deployment_settings.h"

namespace ostrel::ui {
namespace {

using namespace std::chrono_literals;
using Phase = TvLoginPhase;

// The controller on virtual time with a fake backend: every fetch and poll is
// noted with the second (monotonic) it was made at.
class TvLoginControllerTest : public testing::QtAppTest {
 protected:
  struct Poll {
    qint64 at;
    QString nonce;
  };

  std::unique_ptr<TvLoginController> make(std::optional<int> maxAutoIssues = std::nullopt) {
    TvLoginController::Options options;
    options.start = [this]() -> QCoro::Task<Json> {
      fetches.push_back(elapsed());
      auto wait = startGate.pass();
      co_await wait;
      if (startFails) throw std::runtime_error("all api bases unreachable");
      // Without startAnswer, each fetch answers a fresh valid code numbered by issued, so
      // successive codes can be told apart.
      co_return startAnswer ? *startAnswer : Json{{"nonce", nextNonce().toStdString()}};
    };
    options.maxAutoIssues = maxAutoIssues;
    options.time = &time;
    auto controller = std::make_unique<TvLoginController>(
        [this](Json payload) -> QCoro::Task<bool> {
          approved.push_back(payload);
          auto wait = approveGate.pass();
          co_await wait;
          if (approveThrows) throw std::runtime_error("secure store write failed");
          co_return approveAnswer;
        },
        options);
    controller->poll = [this](QString nonce) -> QCoro::Task<TvLoginPoll> {
      polls.push_back({elapsed(), nonce});
      auto wait = pollGate.pass();
      co_await wait;
      co_return pollAnswer;
    };
    // Notes every emission of changed, repeats included, so a test can count how often observers
    // were told.
    QObject::connect(controller.get(), &Observable::changed, [this, c = controller.get()] { phases.push_back(c->phase()); });
    return controller;
  }

  // Whole seconds on the monotonic clock since the fixture was made; it keeps counting across
  // controllers in one test, hence the base in later sections.
  qint64 elapsed() const { return std::chrono::duration_cast<std::chrono::seconds>(time.monotonicNow() - origin).count(); }
  QString nextNonce() { return QStringLiteral("code-%1-abcdefghijkl").arg(++issued); }
  std::vector<qint64> pollTimes() const {
    std::vector<qint64> at;
    for (const Poll& poll : polls) at.push_back(poll.at);
    return at;
  }

  VirtualTime time;
  const SteadyClock::time_point origin = time.monotonicNow();
  testing::ReplyGate startGate, pollGate, approveGate;
  bool startFails = false;
  std::optional<Json> startAnswer;
  TvLoginPoll pollAnswer = TvLoginPoll::pending;
  bool approveAnswer = true;
  bool approveThrows = false;
  int issued = 0;
  std::vector<qint64> fetches;
  std::vector<Poll> polls;
  std::vector<Json> approved;
  std::vector<Phase> phases;
};

TEST_F(TvLoginControllerTest, BacksOffWhileTheBackendIsDownAndPollsEveryTwoSecondsOnceItAnswers) {
  auto c = make();
  startFails = true;
  c->start();
  time.advance(100s);
  // Trace of the backoff with 2 s polls: fetch 0 fails and waits 4 s, 4 waits 8 s, 12 waits 16 s,
  // 28 waits 30 s (32 capped), then 58 and 88 wait 30 s each, so the next fetch falls at 118.
  EXPECT_EQ(fetches, (std::vector<qint64>{0, 4, 12, 28, 58, 88}));
  EXPECT_EQ(c->phase(), Phase::offline);
  EXPECT_EQ(c->failures(), 6);
  // Without a code each fetch shows loading first, then offline.
  EXPECT_EQ(phases.front(), Phase::loading);
  EXPECT_EQ(phases[1], Phase::offline);
  EXPECT_FALSE(c->qrUrl());

  startFails = false;
  time.advance(18s);  // the fetch at 118 succeeds
  EXPECT_EQ(fetches.back(), 118);
  EXPECT_EQ(c->phase(), Phase::waiting);
  EXPECT_EQ(c->failures(), 0);
  time.advance(6s);
  EXPECT_EQ(pollTimes(), (std::vector<qint64>{120, 122, 124}));

  // A failed poll backs off from 4 s again; the old code stays shown.
  pollAnswer = TvLoginPoll::unavailable;
  time.advance(2s);
  EXPECT_EQ(c->phase(), Phase::offline);
  ASSERT_TRUE(c->nonce());
  pollAnswer = TvLoginPoll::pending;
  time.advance(4s);
  // The success reset the failures, so the poll failing at 126 waits only 4 s and the retry polls
  // at 130.
  EXPECT_EQ(pollTimes().back(), 130);
  EXPECT_EQ(c->phase(), Phase::waiting);
}

// A code is polled until it is 570 s old and then replaced without being
// polled again; with three replacements allowed the fourth makes it expired.
// A wall clock set back an hour changes neither the countdown nor the moment.
TEST_F(TvLoginControllerTest, ReplacesTheCodeAt570SecondsUntilTheReplacementsAreUsedUp) {
  auto c = make(3);
  c->start();
  ASSERT_EQ(c->phase(), Phase::waiting);
  ASSERT_TRUE(c->refreshAt());
  // With the defaults the replacement comes at 600 − 30 = 570 s, and setting the wall clock back
  // leaves that monotonic moment alone.
  EXPECT_EQ(*c->refreshAt() - time.monotonicNow(), 570s);
  time.setNow(time.now() - 1h);
  EXPECT_EQ(*c->refreshAt() - time.monotonicNow(), 570s);

  time.advance(2279s);
  // Each code is polled every 2 s up to 568 s of age, and the tick at 570 s finds it near expiry
  // and fetches the next, three times; the last code, from 1710, is polled until 2278.
  EXPECT_EQ(fetches, (std::vector<qint64>{0, 570, 1140, 1710}));
  EXPECT_EQ(c->phase(), Phase::waiting);
  // Every poll asked about a code younger than 570 s, and the current one.
  const qint64 issuedAt[] = {0, 570, 1140, 1710};
  for (const Poll& poll : polls) {
    // upper_bound on poll.at − 1 finds the first issue time at or after the poll; the one before
    // it is the code current at the poll, since no poll falls on an issue second.
    const int index = static_cast<int>(std::upper_bound(std::begin(issuedAt), std::end(issuedAt), poll.at - 1) -
                                       std::begin(issuedAt)) - 1;
    EXPECT_LT(poll.at - issuedAt[std::max(index, 0)], 570) << "poll at " << poll.at;
    EXPECT_EQ(poll.nonce, QStringLiteral("code-%1-abcdefghijkl").arg(std::max(index, 0) + 1)) << poll.at;
  }
  EXPECT_EQ(polls.back().at, 2278);

  time.advance(1s);  // 2280
  // The fourth replacement at 2280 exceeds maxAutoIssues = 3, so the controller expires instead of
  // fetching.
  EXPECT_EQ(c->phase(), Phase::expired);
  EXPECT_FALSE(c->qrUrl());
  EXPECT_FALSE(c->refreshAt());
  EXPECT_FALSE(c->nonce());
  const std::size_t pollsBefore = polls.size();
  time.advance(1h);
  EXPECT_EQ(polls.size(), pollsBefore) << "expired is left only by refresh";
  EXPECT_EQ(fetches.size(), 4u);

  // refresh resets the replacement count as well as fetching at once.
  c->refresh();
  EXPECT_EQ(c->phase(), Phase::waiting);
  time.advance(570s * 3);
  EXPECT_EQ(fetches.size(), 8u) << "refresh allows three replacements again";
  EXPECT_EQ(c->phase(), Phase::waiting);
  time.advance(570s);
  EXPECT_EQ(c->phase(), Phase::expired);
}

TEST_F(TvLoginControllerTest, ABackendExpiredCodeIsReplacedAtOnce) {
  auto c = make();
  c->start();
  pollAnswer = TvLoginPoll::expired;
  time.advance(2s);
  // The poll at 2 s answers expired, so the replacement is fetched in the same second.
  EXPECT_EQ(fetches, (std::vector<qint64>{0, 2}));
  EXPECT_EQ(c->issuedCount(), 2);
  EXPECT_EQ(*c->nonce(), "code-2-abcdefghijkl");
}

TEST_F(TvLoginControllerTest, OnlyAPairingCodeCountsAsAFetchedCode) {
  struct Case {
    const char* name;
    Json answer;
    bool accepted;
  };
  // As these cases show, 16 and 43 characters pass and 15 and 44 fail. A blank, a plus sign, a
  // non-string nonce, a missing one or a non-object answer each count as one failed fetch.
  const Case cases[] = {
      {"16 characters", Json{{"nonce", "abcdefghijklmnop"}}, true},
      {"43 characters with _ and -", Json{{"nonce", std::string(41, 'a') + "_-"}}, true},
      {"15 characters", Json{{"nonce", "abcdefghijklmno"}}, false},
      {"44 characters", Json{{"nonce", std::string(44, 'a')}}, false},
      {"a blank inside", Json{{"nonce", "abcdefgh ijklmnop"}}, false},
      {"a plus sign", Json{{"nonce", "abcdefgh+ijklmnop"}}, false},
      {"a number", Json{{"nonce", 1234567890123456789}}, false},
      {"no nonce", Json{{"deeplink", "https://t.me/x"}}, false},
      {"a list", Json::array({"abcdefghijklmnop"}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startAnswer = c.answer;
    auto controller = make();
    controller->start();
    EXPECT_EQ(controller->phase(), c.accepted ? Phase::waiting : Phase::offline);
    EXPECT_EQ(controller->nonce().has_value(), c.accepted);
    EXPECT_EQ(controller->failures(), c.accepted ? 0 : 1);
  }
  // A throwing start operation is a failed fetch as well.
  startAnswer.reset();
  startFails = true;
  auto failing = make();
  failing->start();
  EXPECT_EQ(failing->phase(), Phase::offline);
}

TEST_F(TvLoginControllerTest, QrUrlCarriesTheNonceOnTheWebHost) {
  startAnswer = Json{{"nonce", "abcdefghijklmnop"}};
  auto c = make();
  EXPECT_FALSE(c->qrUrl());
  c->start();
  EXPECT_EQ(c->qrUrl(), "https://" + DeploymentSettings::current().webHost + "/tv?n=abcdefghijklmnop");
}

TEST_F(TvLoginControllerTest, AnApprovalSignsInOrBringsANewCode) {
  struct Case {
    const char* name;
    TvLoginPoll poll;
    bool answer;
    bool throws;
    Phase phase;
    Json payload;
  };
  const Json payload{{"status", "ok"}, {"token", "t"}};
  const Case cases[] = {
      {"accepted", TvLoginPoll::approved(payload), true, false, Phase::done, payload},
      {"rejected", TvLoginPoll::approved(payload), false, false, Phase::waiting, payload},
      {"failing", TvLoginPoll::approved(payload), false, true, Phase::waiting, payload},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    approved.clear();
    fetches.clear();
    phases.clear();
    approveAnswer = k.answer;
    approveThrows = k.throws;
    auto c = make();
    c->start();
    pollAnswer = k.poll;
    // The closed gate holds onApproved, so the controller can be seen in signingIn.
    approveGate.close();
    time.advance(2s);
    EXPECT_EQ(c->phase(), Phase::signingIn);
    c->refresh();
    EXPECT_EQ(fetches.size(), 1u) << "refresh does nothing while signing in";
    approveGate.open();
    // A rejection or a throwing completion drops the code and fetches a new one, which the open
    // start gate answers straight away, hence waiting.
    EXPECT_EQ(c->phase(), k.phase);
    ASSERT_EQ(approved.size(), 1u);
    EXPECT_EQ(approved[0], k.payload);
    EXPECT_EQ(fetches.size(), k.phase == Phase::done ? 1u : 2u);
    if (k.phase == Phase::done) {
      c->refresh();
      c->resume();
      time.advance(1min);
      // In done neither refresh nor resume fetches or polls; the accepted case runs first, so its
      // only poll was at second 2.
      EXPECT_EQ(fetches.size(), 1u) << "done is final";
      EXPECT_EQ(polls.back().at, 2);
    } else {
      // issued is never reset, so the new code carries the latest number.
      EXPECT_EQ(*c->nonce(), QStringLiteral("code-%1-abcdefghijkl").arg(issued));
    }
    polls.clear();
    pollAnswer = TvLoginPoll::pending;
  }
}

TEST_F(TvLoginControllerTest, AnApprovalWithoutPayloadHandsOnAnEmptyObject) {
  // The poll's approved answer always carries its body; a fake one need not.
  auto c = make();
  c->start();
  pollAnswer = TvLoginPoll::approved(Json::object());
  time.advance(2s);
  ASSERT_EQ(approved.size(), 1u);
  EXPECT_TRUE(approved[0].is_object());
}

// pause, resume and refresh in each phase a screen can meet them in.
TEST_F(TvLoginControllerTest, PauseResumeAndRefreshInEachPhase) {
  {
    SCOPED_TRACE("pause in waiting drops the poll in flight; resume polls at once");
    auto c = make();
    c->start();
    pollGate.close();
    time.advance(2s);
    ASSERT_EQ(polls.size(), 1u);
    // pause bumps the generation, so the unavailable answer released below is dropped and the
    // phase stays waiting.
    c->pause();
    pollAnswer = TvLoginPoll::unavailable;
    pollGate.open();
    EXPECT_EQ(c->phase(), Phase::waiting) << "the answer came after pause";
    time.advance(1min);
    EXPECT_EQ(polls.size(), 1u) << "no polling while paused";
    pollAnswer = TvLoginPoll::pending;
    c->resume();
    time.advance(0ms);
    EXPECT_EQ(polls.size(), 2u);
    // resume at second 62 finds the code 62 s old and schedules a 0 ms shot, and advancing by zero
    // runs it.
    EXPECT_EQ(polls.back().at, 62);
    EXPECT_EQ(fetches.size(), 1u);
  }
  polls.clear();
  fetches.clear();
  {
    SCOPED_TRACE("resume with a code near expiry fetches a new one");
    const qint64 base = elapsed();
    auto c = make();
    c->start();
    c->pause();
    time.advance(600s);
    // The code is now 600 s old, past the 570 s moment, so resume fetches instead of polling.
    c->resume();
    EXPECT_EQ(fetches, (std::vector<qint64>{base, base + 600}));
    EXPECT_EQ(c->phase(), Phase::waiting);
  }
  fetches.clear();
  {
    SCOPED_TRACE("resume in expired does nothing; refresh fetches");
    auto c = make(0);
    c->start();
    // With no replacements allowed, the tick at 570 s expires the code without a second fetch.
    time.advance(570s);
    ASSERT_EQ(c->phase(), Phase::expired);
    c->pause();
    c->resume();
    time.advance(1min);
    EXPECT_EQ(c->phase(), Phase::expired);
    EXPECT_EQ(fetches.size(), 1u);
    c->refresh();
    EXPECT_EQ(c->phase(), Phase::waiting);
    EXPECT_EQ(fetches.size(), 2u);
  }
  fetches.clear();
  {
    SCOPED_TRACE("refresh in offline fetches at once and keeps the old code meanwhile");
    auto c = make();
    c->start();
    pollAnswer = TvLoginPoll::unavailable;
    time.advance(2s);
    ASSERT_EQ(c->phase(), Phase::offline);
    startGate.close();
    c->refresh();
    EXPECT_EQ(fetches.size(), 2u);
    // The held fetch leaves the old code in place, so _issue sets no loading phase.
    EXPECT_EQ(c->phase(), Phase::offline) << "an old code is still shown: no loading";
    EXPECT_EQ(*c->nonce(), QStringLiteral("code-%1-abcdefghijkl").arg(issued));
    startGate.open();
    EXPECT_EQ(c->phase(), Phase::waiting);
  }
}

TEST_F(TvLoginControllerTest, ANewerFetchWinsOverAnOlderOneInFlight) {
  auto c = make();
  startGate.close();
  c->start();
  // The first fetch is detached and held while refresh starts a second one with a newer
  // generation.
  auto first = startGate.detach();
  startAnswer = Json{{"nonce", "second-code-abcdefgh"}};
  c->refresh();  // answered at once
  EXPECT_EQ(*c->nonce(), "second-code-abcdefgh");
  startAnswer = Json{{"nonce", "first-code-abcdefghi"}};
  first.complete();
  // The first fetch resumes after startAnswer changed, but its generation is stale, so its code is
  // dropped.
  EXPECT_EQ(*c->nonce(), "second-code-abcdefgh");
}

TEST_F(TvLoginControllerTest, AfterDisposeNobodyIsToldAndNothingMoves) {
  auto c = make();
  startGate.close();
  c->start();
  const std::size_t told = phases.size();
  c->dispose();
  startGate.open();
  time.advance(1h);
  // dispose drops the fetch in flight and _set publishes nothing afterwards; start and refresh
  // after dispose do nothing.
  EXPECT_EQ(phases.size(), told);
  EXPECT_EQ(fetches.size(), 1u);
  EXPECT_FALSE(c->nonce());
  c->start();
  c->refresh();
  EXPECT_EQ(phases.size(), told);

  // A poll in flight is dropped the same way.
  auto d = make();
  d->start();
  pollGate.close();
  time.advance(2s);
  const std::size_t toldD = phases.size();
  d->dispose();
  pollAnswer = TvLoginPoll::approved(Json::object());
  pollGate.open();
  EXPECT_EQ(phases.size(), toldD);
  // Even an approved answer arriving after dispose is dropped before onApproved is called.
  EXPECT_TRUE(approved.empty());
}

}  // namespace
}  // namespace ostrel::ui
