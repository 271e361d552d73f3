// The approver's end of a device link on virtual time, with the backend
// operations replaced by fakes that answer at once or when released.
#include "ui/account/add_device_controller.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "ui/foundation/pending_result.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/foundation/testing/reply_gate.h"
#include "ui/telemetry/analytics.h"
#include "ui/telemetry/testing/recording_analytics_sink.h"

namespace ostrel::ui {
namespace {

using namespace std::chrono_literals;
using Phase = AddDevicePhase;

// Each test gets a fresh controller on VirtualTime whose operations are this fixture's coroutines
// answering with the reply fields; analytics go to a recording sink, which is detached only after
// the controller is destroyed.
class AddDeviceControllerTest : public testing::QtAppTest {
 protected:
  void SetUp() override {
    Analytics::attachTestSink(&sink);
    controller = make();
  }
  void TearDown() override {
    controller.reset();
    Analytics::attachTestSink(nullptr);
  }

  // Every fake checks the fixed token "tok", and each changed signal is counted in notified;
  // reassigning controller from make() destroys the previous one.
  std::unique_ptr<AddDeviceController> make() {
    auto c = std::make_unique<AddDeviceController>(time);
    c->create = [this](QString token) { return createOp(std::move(token)); };
    c->status = [this](QString token, QString code) { return statusOp(std::move(token), std::move(code)); };
    c->approve = [this](QString token, QString code, bool allow) {
      return approveOp(std::move(token), std::move(code), allow);
    };
    c->token = [] { return QStringLiteral("tok"); };
    QObject::connect(c.get(), &Observable::changed, [this] { ++notified; });
    return c;
  }

  // Names the n-th created code: the first create call gives "code-1".
  static QString codeNumber(int n) { return QStringLiteral("code-%1").arg(n); }

  // Starts and lets the first code come back.
  void startShowing() {
    // With the create gate open the reply comes back at once, so start has reached showing when it
    // returns.
    controller->start();
    ASSERT_EQ(controller->phase(), Phase::showing);
  }
  // A code shown, then claimed by "Pixel" at the first poll.
  void claimedByPixel() {
    startShowing();
    // The first poll comes one pollInterval after showing, at 2 s, so with lifetime 60 the code is
    // claimed with 58 seconds left.
    statusReply = {LinkState::claimed, "Pixel", 0};
    time.advance(2s);
    ASSERT_EQ(controller->phase(), Phase::claimed);
    // Later polls answer waiting with no device name, so they do not repeat the claim.
    statusReply = {};
    statusReply.state = LinkState::waiting;
  }

  QCoro::Task<LinkCreateResult> createOp(QString token) {
    ++createCalls;
    EXPECT_EQ(token, "tok");
    auto wait = createGate.pass();
    co_await wait;
    // With no createReply each call makes a new code numbered by the call count, with its URL and
    // the current lifetime.
    LinkCreateResult result = createReply.value_or(
        LinkCreateResult{LinkCreateStatus::created, codeNumber(createCalls), "ostrel://link?c=" + codeNumber(createCalls),
                         lifetime});
    co_return result;
  }
  QCoro::Task<LinkStatusResult> statusOp(QString token, QString code) {
    ++statusCalls;
    EXPECT_EQ(token, "tok");
    // Kept so that tests can see which code each poll asked about.
    statusCodes.append(code);
    auto wait = statusGate.pass();
    co_await wait;
    LinkStatusResult result = statusReply;
    co_return result;
  }
  QCoro::Task<LinkApproveResult> approveOp(QString token, QString code, bool allow) {
    ++approveCalls;
    EXPECT_EQ(token, "tok");
    // Records the code and the answer of each call.
    approveArgs.append({code, allow});
    auto wait = approveGate.pass();
    co_await wait;
    LinkApproveResult result = approveReply;
    co_return result;
  }

  VirtualTime time;
  testing::RecordingSink sink;
  std::unique_ptr<AddDeviceController> controller;
  int notified = 0;

  int lifetime = 60;
  // Set to make create fail with a chosen status.
  std::optional<LinkCreateResult> createReply;  // none: a new code each time
  LinkStatusResult statusReply{LinkState::waiting};
  LinkApproveResult approveReply{LinkApproveStatus::approved};
  testing::ReplyGate createGate, statusGate, approveGate;
  int createCalls = 0;
  int statusCalls = 0;
  int approveCalls = 0;
  QStringList statusCodes;
  QList<std::pair<QString, bool>> approveArgs;
};

TEST_F(AddDeviceControllerTest, CodeIsShownCountedDownAndPolled) {
  lifetime = 10;
  startShowing();
  EXPECT_EQ(controller->code(), "code-1");
  EXPECT_EQ(controller->url(), "ostrel://link?c=code-1");
  EXPECT_EQ(controller->secondsLeft(), 10);
  EXPECT_EQ(statusCalls, 0);  // polling does not start with a poll
  const int before = notified;
  // Four ticks take 10 down to 6, and polls at 2 s and 4 s make two calls, both for code-1.
  time.advance(4s);
  EXPECT_EQ(controller->secondsLeft(), 6);
  EXPECT_EQ(statusCalls, 2);
  EXPECT_EQ(statusCodes, QStringList({"code-1", "code-1"}));
  EXPECT_GE(notified - before, 4);  // every tick is news for the countdown
}

TEST_F(AddDeviceControllerTest, LapsedCodeRenewsThreeTimesThenExpiresUntilTheUserRenews) {
  lifetime = 5;
  startShowing();
  // Each 5 s lapse renews while the renewal count is below 3, giving codes 2, 3 and 4.
  for (int lapse = 1; lapse <= 3; ++lapse) {
    time.advance(5s);
    EXPECT_EQ(controller->phase(), Phase::showing);
    EXPECT_EQ(controller->code(), codeNumber(lapse + 1));
  }
  time.advance(5s);
  EXPECT_EQ(controller->phase(), Phase::expired);
  // Four creates: the first code and three automatic renewals; the fourth lapse stops both timers.
  EXPECT_EQ(createCalls, 4);
  EXPECT_EQ(controller->code(), "");
  EXPECT_EQ(controller->url(), "");
  const int polls = statusCalls;
  time.advance(60s);  // nothing runs while expired
  EXPECT_EQ(statusCalls, polls);
  EXPECT_EQ(createCalls, 4);

  controller->renew();
  EXPECT_EQ(controller->phase(), Phase::showing);
  // renew resets the count: its create is the fifth, three more lapses make eight, and the next
  // lapse expires again.
  time.advance(15s);  // three lapses: three renewals again
  EXPECT_EQ(controller->phase(), Phase::showing);
  EXPECT_EQ(createCalls, 8);
  time.advance(5s);
  EXPECT_EQ(controller->phase(), Phase::expired);
}

TEST_F(AddDeviceControllerTest, StatusReplyOnlyEverShortensTheCountdown) {
  startShowing();
  time.advance(10s);
  // Ten ticks take the lifetime of 60 down to 50.
  ASSERT_EQ(controller->secondsLeft(), 50);
  // Pairs of expiresIn and the expected countdown: 90 and 40 are longer and ignored, 0 and -3 are
  // ignored, 30 and 29 shorten it.
  const std::pair<int, int> cases[] = {{90, 50}, {0, 50}, {-3, 50}, {30, 30}, {40, 30}, {29, 29}};
  for (const auto& [expiresIn, secondsLeft] : cases) {
    SCOPED_TRACE(expiresIn);
    // pause then resume forces a poll at once without moving the clock, so no tick changes the
    // count.
    controller->pause();
    statusReply = {LinkState::waiting, "", expiresIn};
    controller->resume();  // polls at once
    EXPECT_EQ(controller->secondsLeft(), secondsLeft);
  }
}

TEST_F(AddDeviceControllerTest, StatusRepliesDriveThePhase) {
  struct Case {
    const char* name;
    LinkStatusResult reply;
    Phase phase;
    std::optional<AddDeviceError> error;
    int createCalls;
    bool declined;
    QString deviceName;
  };
  const Case cases[] = {
      {"waiting", {LinkState::waiting}, Phase::showing, std::nullopt, 1, false, ""},
      {"claimed", {LinkState::claimed, "Pixel"}, Phase::claimed, std::nullopt, 1, false, "Pixel"},
      {"approved", {LinkState::approved, "Pixel"}, Phase::approved, std::nullopt, 1, false, "Pixel"},
      {"denied", {LinkState::denied}, Phase::showing, std::nullopt, 2, true, ""},
      {"expired", {LinkState::expired}, Phase::showing, std::nullopt, 2, false, ""},
      {"unauthorized", {LinkState::unauthorized}, Phase::error, AddDeviceError::noAccount, 1, false, ""},
      {"not owner", {LinkState::notOwner}, Phase::error, AddDeviceError::noAccount, 1, false, ""},
      {"rate limited", {LinkState::rateLimited}, Phase::showing, std::nullopt, 1, false, ""},
      {"unavailable", {LinkState::unavailable}, Phase::showing, std::nullopt, 1, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    controller = make();
    createCalls = 0;
    startShowing();
    statusReply = c.reply;
    time.advance(2s);
    EXPECT_EQ(controller->phase(), c.phase);
    EXPECT_EQ(controller->error(), c.error);
    EXPECT_EQ(createCalls, c.createCalls);
    EXPECT_EQ(controller->declined(), c.declined);
    EXPECT_EQ(controller->deviceName(), c.deviceName);
    // Both terminal phases clear the code and stop both timers, so 120 s more brings no poll and
    // no create.
    if (c.phase == Phase::approved || c.phase == Phase::error) {
      EXPECT_EQ(controller->code(), "");
      const int polls = statusCalls;
      time.advance(120s);  // both timers stopped
      EXPECT_EQ(statusCalls, polls);
      EXPECT_EQ(createCalls, c.createCalls);
    }
  }
}

TEST_F(AddDeviceControllerTest, CreateFailuresEndInTheirError) {
  const std::pair<LinkCreateStatus, AddDeviceError> cases[] = {
      {LinkCreateStatus::unauthorized, AddDeviceError::noAccount},
      {LinkCreateStatus::noAccount, AddDeviceError::noAccount},
      {LinkCreateStatus::rateLimited, AddDeviceError::rateLimited},
      {LinkCreateStatus::unavailable, AddDeviceError::network},
  };
  for (const auto& [status, error] : cases) {
    controller = make();
    // Both unauthorized and noAccount end in noAccount.
    createReply = LinkCreateResult{status};
    controller->start();
    EXPECT_EQ(controller->phase(), Phase::error);
    EXPECT_EQ(controller->error(), error);
  }
  // A fresh code at the user's request clears the error.
  createReply.reset();
  // A user renewal goes through creating, which clears the error, and a good reply shows the new
  // code.
  controller->renew();
  EXPECT_EQ(controller->phase(), Phase::showing);
  EXPECT_EQ(controller->error(), std::nullopt);
}

TEST_F(AddDeviceControllerTest, AnswersOfTheBackendAfterAllowOrDeny) {
  struct Case {
    const char* name;
    LinkApproveStatus reply;
    bool allow;
    Phase phase;
    std::optional<AddDeviceError> error;
    int createCalls;
    bool declined;
    int extraPolls;
    const char* reported;
  };
  const Case cases[] = {
      {"approved", LinkApproveStatus::approved, true, Phase::approved, std::nullopt, 1, false, 0, "approved"},
      {"denied", LinkApproveStatus::denied, false, Phase::showing, std::nullopt, 2, true, 0, "denied"},
      {"expired", LinkApproveStatus::expired, true, Phase::showing, std::nullopt, 2, false, 0, "expired"},
      {"used", LinkApproveStatus::used, true, Phase::showing, std::nullopt, 2, false, 0, "used"},
      {"not claimed", LinkApproveStatus::notClaimed, true, Phase::claimed, std::nullopt, 1, false, 1, "notClaimed"},
      {"unauthorized", LinkApproveStatus::unauthorized, true, Phase::error, AddDeviceError::noAccount, 1, false, 0, "unauthorized"},
      {"not owner", LinkApproveStatus::notOwner, false, Phase::error, AddDeviceError::noAccount, 1, false, 0, "notOwner"},
      {"rate limited", LinkApproveStatus::rateLimited, true, Phase::claimed, AddDeviceError::rateLimited, 1, false, 0, "rateLimited"},
      {"unavailable", LinkApproveStatus::unavailable, false, Phase::claimed, AddDeviceError::network, 1, false, 0, "unavailable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    controller = make();
    createCalls = 0;
    approveArgs.clear();
    claimedByPixel();
    // The poll after notClaimed answers claimed, so that case stays claimed after exactly one
    // extra poll.
    statusReply = {LinkState::claimed, "Pixel"};
    // Only an approval brings a new name, so that case can check that "Pixel 8" replaces "Pixel".
    approveReply = {c.reply, c.reply == LinkApproveStatus::approved ? "Pixel 8" : ""};
    const int polls = statusCalls;
    if (c.allow) {
      controller->allow();
    } else {
      controller->deny();
    }
    EXPECT_EQ(approveArgs, (QList<std::pair<QString, bool>>{{"code-1", c.allow}}));
    EXPECT_EQ(controller->phase(), c.phase);
    EXPECT_EQ(controller->error(), c.error);
    EXPECT_EQ(createCalls, c.createCalls);
    EXPECT_EQ(controller->declined(), c.declined);
    EXPECT_EQ(statusCalls - polls, c.extraPolls);
    if (c.reply == LinkApproveStatus::approved) {
      EXPECT_EQ(controller->deviceName(), "Pixel 8");
    }
    ASSERT_FALSE(sink.events.empty());
    EXPECT_EQ(sink.events.back().first, "device_link_answer");
    // The log carries the answer and the reply's status name, whatever the outcome.
    EXPECT_EQ(sink.events.back().second, (Json{{"allow", c.allow}, {"result", c.reported}}));
  }
  // After the loop, the last logged answer is the deny that met an unavailable backend.
  EXPECT_EQ(sink.last("device_link_answer"), (Json{{"allow", false}, {"result", "unavailable"}}));
}

TEST_F(AddDeviceControllerTest, RateLimitedAnswerLetsTheUserAnswerAgain) {
  claimedByPixel();
  approveReply = {LinkApproveStatus::rateLimited};
  controller->allow();
  // Back in claimed with the error shown, so a second allow is accepted.
  EXPECT_EQ(controller->phase(), Phase::claimed);
  EXPECT_EQ(controller->error(), AddDeviceError::rateLimited);
  approveReply = {LinkApproveStatus::approved};
  controller->allow();
  EXPECT_EQ(controller->phase(), Phase::approved);
  // Approved is not a phase that keeps an error, so the error is cleared.
  EXPECT_EQ(controller->error(), std::nullopt);
  EXPECT_EQ(sink.last("device_link_answer"), (Json{{"allow", true}, {"result", "approved"}}));
}

TEST_F(AddDeviceControllerTest, LapseDuringTheAnswerWaitsForIt) {
  lifetime = 5;
  // With lifetime 5, the claim at the 2 s poll leaves 3 seconds.
  claimedByPixel();  // 3 s left
  approveGate.close();
  controller->allow();
  ASSERT_EQ(controller->phase(), Phase::answering);
  // The count reaches 0 after 3 more ticks, and every later tick returns early while answering, so
  // no new code is made.
  time.advance(10s);  // the countdown reaches 0 and keeps ticking
  EXPECT_EQ(controller->phase(), Phase::answering);
  EXPECT_EQ(controller->secondsLeft(), 0);
  EXPECT_EQ(createCalls, 1);

  approveReply = {LinkApproveStatus::rateLimited};
  approveGate.open();
  EXPECT_EQ(controller->phase(), Phase::claimed);
  EXPECT_EQ(controller->error(), AddDeviceError::rateLimited);
  EXPECT_EQ(createCalls, 1);
  // Back in claimed, the next tick finds the count at 0 and renews, making code-2.
  time.advance(1s);  // the next tick handles the lapse
  EXPECT_EQ(createCalls, 2);
  EXPECT_EQ(controller->phase(), Phase::showing);
  EXPECT_EQ(controller->code(), "code-2");
}

TEST_F(AddDeviceControllerTest, AllowActsOnlyOnAClaimedCode) {
  // creating
  createGate.close();
  // The create gate is closed, so the controller waits in creating and allow meets a phase other
  // than claimed.
  controller->start();
  controller->allow();
  createGate.open();
  // showing
  controller->deny();
  EXPECT_EQ(controller->phase(), Phase::showing);
  // error
  createReply = LinkCreateResult{LinkCreateStatus::unavailable};
  controller->renew();
  controller->allow();
  EXPECT_EQ(controller->phase(), Phase::error);
  // answering
  createReply.reset();
  controller->renew();
  statusReply = {LinkState::claimed, "Pixel"};
  time.advance(2s);
  approveGate.close();
  // The gate holds the first allow in answering, so the second returns without calling the
  // backend.
  controller->allow();
  controller->allow();
  EXPECT_EQ(approveCalls, 1);
  approveGate.open();
  // approved
  ASSERT_EQ(controller->phase(), Phase::approved);
  const int before = notified;
  // In approved, allow neither calls the backend nor notifies.
  controller->allow();
  EXPECT_EQ(approveCalls, 1);
  EXPECT_EQ(notified, before);
}

TEST_F(AddDeviceControllerTest, PausedControllerSendsNoStatusAndPollsAtOnceOnResume) {
  startShowing();
  controller->pause();
  // Paused for 10 s: no poll, while the countdown goes from 60 to 50.
  time.advance(10s);
  EXPECT_EQ(statusCalls, 0);
  EXPECT_EQ(controller->secondsLeft(), 50);  // the countdown goes on
  controller->resume();
  // resume polls at once, then the restarted timer polls again after 2 s.
  EXPECT_EQ(statusCalls, 1);
  time.advance(2s);
  EXPECT_EQ(statusCalls, 2);
  controller->resume();  // not paused: nothing
  EXPECT_EQ(statusCalls, 2);
}

TEST_F(AddDeviceControllerTest, OneStatusRequestAtATimeAndOldRepliesAreDropped) {
  startShowing();
  statusGate.close();
  // The first poll at 2 s stays held by the gate; the four later firings by 10 s find it still out
  // and do nothing.
  time.advance(10s);
  EXPECT_EQ(statusCalls, 1);
  PendingResult<void> old = statusGate.detach();

  // renew raises the generation, making code-2 current.
  controller->renew();  // a new code: the reply in flight belongs to the old one
  statusReply = {LinkState::claimed, "Pixel"};
  // The held reply says claimed, but it is for code-1 and is dropped; the next poll asks about
  // code-2 and is taken.
  old.complete();
  EXPECT_EQ(controller->phase(), Phase::showing);
  EXPECT_EQ(controller->deviceName(), "");
  time.advance(2s);
  EXPECT_EQ(controller->phase(), Phase::claimed);
  EXPECT_EQ(statusCodes.last(), "code-2");
}

TEST_F(AddDeviceControllerTest, DisposedControllerIgnoresRepliesAndTellsNobody) {
  createGate.close();
  // dispose while create is held: the later reply is dropped, the phase stays creating, and no
  // timer ever starts.
  controller->start();
  controller->dispose();
  const int before = notified;
  createGate.open();
  EXPECT_EQ(controller->phase(), Phase::creating);
  EXPECT_EQ(controller->code(), "");
  time.advance(60s);
  EXPECT_EQ(notified, before);
  EXPECT_EQ(statusCalls, 0);

  // A status reply in flight at disposal.
  controller = make();
  startShowing();
  statusGate.close();
  time.advance(2s);
  // A status reply held at disposal is dropped even though it says approved, and nobody is
  // notified.
  controller->dispose();
  const int atDispose = notified;
  statusReply = {LinkState::approved, "Pixel"};
  statusGate.open();
  EXPECT_EQ(controller->phase(), Phase::showing);
  EXPECT_EQ(notified, atDispose);
}

TEST_F(AddDeviceControllerTest, ControllerDestroyedWhileARequestIsOut) {
  startShowing();
  statusGate.close();
  time.advance(2s);
  controller.reset();
  // The resumed poll finds its QPointer null and returns at once; the test passes if nothing
  // crashes.
  statusGate.open();  // resumes after the controller is gone: must not touch it
  SUCCEED();
}

}  // namespace
}  // namespace ostrel::ui
