// The new device's end of a device link on virtual time, with the claim and
// the poll replaced by fakes that answer at once or when released.
#include "ui/account/link_claim_controller.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>

#include "ui/foundation/pending_result.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/foundation/testing/reply_gate.h"
#include "ui/telemetry/analytics.h"
#include "ui/telemetry/testing/recording_analytics_sink.h"

namespace ostrel::ui {
namespace {

using namespace std::chrono_literals;
using Phase = LinkClaimPhase;

// The payload every approving fake poll carries, checked when it reaches the sign-in callback.
const Json kPayload{{"status", "ok"}, {"token", "session"}};

// Each test starts with a fresh controller on virtual time and a sink recording analytics events;
// the recorded codes and payloads live in the fixture and are not cleared by make().
class LinkClaimControllerTest : public testing::QtAppTest {
 protected:
  void SetUp() override {
    Analytics::attachTestSink(&sink);
    controller = make();
  }
  void TearDown() override {
    controller.reset();
    Analytics::attachTestSink(nullptr);
  }

  std::unique_ptr<LinkClaimController> make(QString code = QStringLiteral("code-a")) {
    auto c = std::make_unique<LinkClaimController>(
        std::move(code), [this](Json payload) { return completeSignIn(std::move(payload)); }, time);
    c->claim = [this](QString code) { return claimOp(std::move(code)); };
    c->poll = [this](QString code) { return pollOp(std::move(code)); };
    QObject::connect(c.get(), &Observable::changed, [this] { ++notified; });
    return c;
  }

  void startWaiting() {
    controller->start();
    ASSERT_EQ(controller->phase(), Phase::waiting);
  }

  // Records the code, then answers with claimReply once claimGate lets the request through; the
  // reply is read at release time, so a test may change it while the request is held.
  QCoro::Task<LinkClaimStatus> claimOp(QString code) {
    claimedCodes.append(code);
    auto wait = claimGate.pass();
    co_await wait;
    co_return claimReply;
  }
  QCoro::Task<LinkPoll> pollOp(QString code) {
    polledCodes.append(code);
    auto wait = pollGate.pass();
    co_await wait;
    LinkPoll reply = pollReply;
    co_return reply;
  }
  // The payload is recorded before throwing or answering, so a throwing sign-in still counts as a
  // handed-over payload.
  QCoro::Task<bool> completeSignIn(Json payload) {
    payloads.push_back(payload);
    if (signInThrows) throw std::runtime_error("sign-in failed");
    co_return signInAnswer;
  }

  VirtualTime time;
  testing::RecordingSink sink;
  std::unique_ptr<LinkClaimController> controller;
  int notified = 0;

  LinkClaimStatus claimReply = LinkClaimStatus::claimed;
  LinkPoll pollReply{LinkPollStatus::pending};
  bool signInAnswer = true;
  bool signInThrows = false;
  testing::ReplyGate claimGate, pollGate;
  QStringList claimedCodes;
  QStringList polledCodes;
  std::vector<Json> payloads;
};

// Every claim status maps to its own phase and is reported once under device_link_claim with the
// status's name.
TEST_F(LinkClaimControllerTest, ClaimStatusesSetTheirPhasesAndAreReported) {
  struct Case {
    LinkClaimStatus status;
    Phase phase;
    const char* reported;
  };
  const Case cases[] = {
      {LinkClaimStatus::claimed, Phase::waiting, "claimed"},
      {LinkClaimStatus::takenByOther, Phase::takenByOther, "takenByOther"},
      {LinkClaimStatus::sameDevice, Phase::sameDevice, "sameDevice"},
      {LinkClaimStatus::expired, Phase::expired, "expired"},
      {LinkClaimStatus::invalid, Phase::invalid, "invalid"},
      {LinkClaimStatus::rateLimited, Phase::rateLimited, "rateLimited"},
      {LinkClaimStatus::unavailable, Phase::network, "unavailable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reported);
    // Reassigning destroys the previous controller, while claimedCodes keeps growing, which the
    // final count of seven relies on.
    controller = make();
    claimReply = c.status;
    sink.events.clear();
    controller->start();
    EXPECT_EQ(controller->phase(), c.phase);
    ASSERT_EQ(sink.events.size(), 1u);
    EXPECT_EQ(sink.events[0].first, "device_link_claim");
    EXPECT_EQ(sink.events[0].second, (Json{{"result", c.reported}}));
    // A phase other than waiting never starts the timer, so no poll follows even after 10 s.
    if (c.phase != Phase::waiting) {
      time.advance(10s);
      EXPECT_TRUE(polledCodes.isEmpty());
    }
  }
  EXPECT_EQ(claimedCodes, QStringList(7, "code-a"));
}

TEST_F(LinkClaimControllerTest, PendingForeverExpiresOnThe181stAttempt) {
  startWaiting();
  EXPECT_TRUE(polledCodes.isEmpty());  // polling does not start with a poll
  time.advance(360s);
  // Firings at 2 s through 360 s give 180 polls, each within the budget of 180 × 2 s = 360 s.
  EXPECT_EQ(polledCodes.size(), 180);
  EXPECT_EQ(controller->phase(), Phase::waiting);
  time.advance(2s);
  EXPECT_EQ(controller->phase(), Phase::expired);
  // The 181st attempt is counted but sends nothing, since 362 s exceeds the budget.
  EXPECT_EQ(controller->polls(), 181);
  time.advance(60s);
  EXPECT_EQ(polledCodes.size(), 180);
}

// One poll reply per case: pending and unavailable keep waiting, an approval with payload ends in
// done, and one without payload ends in failed without calling the sign-in.
TEST_F(LinkClaimControllerTest, PollRepliesDriveThePhase) {
  struct Case {
    const char* name;
    LinkPoll reply;
    Phase phase;
    int payloads;
  };
  const Case cases[] = {
      {"pending", {LinkPollStatus::pending}, Phase::waiting, 0},
      {"unavailable", {LinkPollStatus::unavailable}, Phase::waiting, 0},
      {"denied", {LinkPollStatus::denied}, Phase::denied, 0},
      {"expired", {LinkPollStatus::expired}, Phase::expired, 0},
      {"approved", {LinkPollStatus::approved, kPayload}, Phase::done, 1},
      {"approved without payload", {LinkPollStatus::approved}, Phase::failed, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    controller = make();
    payloads.clear();
    polledCodes.clear();
    startWaiting();
    pollReply = c.reply;
    time.advance(2s);
    EXPECT_EQ(controller->phase(), c.phase);
    ASSERT_EQ(static_cast<int>(payloads.size()), c.payloads);
    if (c.payloads) {
      EXPECT_EQ(payloads.front(), kPayload);
    }
    time.advance(4s);
    // Two more firings poll again only while still waiting (1 + 2 = 3); any final phase stopped
    // the timer after the first poll.
    EXPECT_EQ(polledCodes.size(), c.phase == Phase::waiting ? 3 : 1);
  }
}

TEST_F(LinkClaimControllerTest, ApprovalHandsThePayloadToTheSignIn) {
  startWaiting();
  pollReply = {LinkPollStatus::approved, kPayload};
  signInAnswer = false;
  time.advance(2s);
  EXPECT_EQ(controller->phase(), Phase::failed);
  ASSERT_EQ(payloads.size(), 1u);
  EXPECT_EQ(payloads[0], kPayload);

  controller = make();
  startWaiting();
  // A throwing sign-in ends in failed just as a false answer does.
  signInThrows = true;
  time.advance(2s);
  EXPECT_EQ(controller->phase(), Phase::failed);
}

TEST_F(LinkClaimControllerTest, RetryAfterFailedPollsTheSameClaimAndAfterANetworkErrorClaimsAgain) {
  startWaiting();
  time.advance(20s);  // 10 polls
  pollReply = {LinkPollStatus::approved, kPayload};
  signInAnswer = false;
  time.advance(2s);
  ASSERT_EQ(controller->phase(), Phase::failed);
  // Polls at 2 s through 20 s, then the approving one at 22 s: 11 attempts.
  ASSERT_EQ(controller->polls(), 11);

  pollReply = {LinkPollStatus::pending};
  controller->retry();
  EXPECT_EQ(controller->phase(), Phase::waiting);
  EXPECT_EQ(claimedCodes.size(), 1);  // no new claim
  EXPECT_EQ(polledCodes.size(), 12);  // polled at once
  EXPECT_EQ(controller->polls(), 12);  // the budget still counts from the claim
  // The 12 attempts plus 168 firings reach 180, still within budget; the next firing is the 181st
  // and expires.
  time.advance(336s);
  EXPECT_EQ(controller->phase(), Phase::waiting);
  time.advance(2s);
  EXPECT_EQ(controller->phase(), Phase::expired);

  controller = make();
  claimReply = LinkClaimStatus::unavailable;
  controller->start();
  ASSERT_EQ(controller->phase(), Phase::network);
  claimReply = LinkClaimStatus::claimed;
  controller->retry();
  // One claim comes from the first controller and two from here: the failed start and the retry,
  // which claims again because the phase is network, not failed.
  EXPECT_EQ(claimedCodes.size(), 3);
  EXPECT_EQ(controller->phase(), Phase::waiting);
  EXPECT_EQ(controller->polls(), 0);
}

TEST_F(LinkClaimControllerTest, UseCodeClaimsTheNewCodeAndVoidsTheOldPoll) {
  startWaiting();
  pollGate.close();
  time.advance(2s);
  // old holds the poll of code-a started at 2 s, released by hand below after the new claim.
  PendingResult<void> old = pollGate.detach();
  controller->useCode("code-b");
  EXPECT_EQ(controller->code(), "code-a");
  EXPECT_EQ(controller->currentCode(), "code-b");
  EXPECT_EQ(claimedCodes, QStringList({"code-a", "code-b"}));
  pollReply = {LinkPollStatus::denied};
  old.complete();  // belongs to the claim of code-a
  // The denied reply fails the generation check because useCode claimed again, so the phase stays
  // waiting.
  EXPECT_EQ(controller->phase(), Phase::waiting);
  pollReply = {LinkPollStatus::pending};
  time.advance(2s);
  EXPECT_EQ(polledCodes.last(), "code-b");
}

TEST_F(LinkClaimControllerTest, OnePollAtATimePauseAndResume) {
  startWaiting();
  pollGate.close();
  // Firings while the first poll is held skip, so five intervals send one request.
  time.advance(10s);
  EXPECT_EQ(polledCodes.size(), 1);
  pollGate.open();

  controller->pause();
  time.advance(10s);
  EXPECT_EQ(polledCodes.size(), 1);
  controller->resume();
  // resume polls at once, without waiting for the timer.
  EXPECT_EQ(polledCodes.size(), 2);
  time.advance(2s);
  EXPECT_EQ(polledCodes.size(), 3);

  // Outside `waiting` resume does not poll.
  pollReply = {LinkPollStatus::denied};
  time.advance(2s);
  ASSERT_EQ(controller->phase(), Phase::denied);
  controller->pause();
  controller->resume();
  // resume outside waiting sends nothing, so the count stays at four.
  EXPECT_EQ(polledCodes.size(), 4);
}

TEST_F(LinkClaimControllerTest, DisposedControllerIgnoresRepliesAndTellsNobody) {
  startWaiting();
  pollGate.close();
  time.advance(2s);
  controller->dispose();
  const int before = notified;
  pollReply = {LinkPollStatus::approved, kPayload};
  pollGate.open();
  // Disposal raised the generation, so the released approval neither signs in nor changes the
  // phase, and nothing is notified.
  EXPECT_EQ(controller->phase(), Phase::waiting);
  EXPECT_TRUE(payloads.empty());
  EXPECT_EQ(notified, before);

  // A claim in flight at disposal, and a sign-in that completes after it.
  controller = make();
  claimGate.close();
  controller->start();
  controller->dispose();
  claimGate.open();
  // The claim reply is dropped after disposal, so the phase never leaves claiming and no timer
  // starts; the poll count stays at the one from the first part.
  EXPECT_EQ(controller->phase(), Phase::claiming);
  time.advance(10s);
  EXPECT_EQ(polledCodes.size(), 1);
}

TEST_F(LinkClaimControllerTest, ControllerDestroyedWhileARequestIsOut) {
  startWaiting();
  pollGate.close();
  time.advance(2s);
  // Releasing the held poll after destruction must end early at the QPointer check; the test
  // passes by not crashing.
  controller.reset();
  pollGate.open();
  SUCCEED();
}

}  // namespace
}  // namespace ostrel::ui
