// The tunnel probes against loopback stubs on VirtualTime: the loop runs until
// a stub has seen what the step waits for, then time moves; results are read
// by the order of events, never by wall time.
#include <gtest/gtest.h>

#include "ui/api/api_client.h"
#include "ui/api/testing/loopback_probe_targets.h"
#include "ui/foundation/crypto.h"
#include "ui/foundation/debug_log.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/foundation/testing/run_loop_until.h"
#include "ui/records/deployment_settings.h"

namespace ostrel::ui {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackBackend;
using testing::LoopbackGate;
using testing::LoopbackProbeTargets;
using testing::LoopbackReply;
using testing::gated;
using testing::payloadOriginReply;
using testing::payloadProbeBody;
using testing::payloadProbeDigest;
using testing::runLoopUntil;
using testing::runLoopUntilDone;

// Every timer and stopwatch in the probe code comes from ApiClient::time(), so here only
// time.advance moves them. A stalled stub stays stalled until a test advances time or opens its
// gate. The debug log is captured so hedge tests can read the lines attemptFinished writes, even
// after a probe has returned.
class ApiProbeTest : public testing::QtAppTest {
 protected:
  void SetUp() override {
    // This must come before any probe call, because timers made earlier would run on another
    // clock. TearDown resets it with an empty setup.
    ApiClient::setUpForTests({.time = &time});
    targets.install();
    // The old sink is kept so TearDown can hand logging back. The lambda captures this, so it must
    // not outlive the fixture.
    previousSink = setDebugLogSink([this](const QString& line) { log.append(line); });
  }
  void TearDown() override {
    setDebugLogSink(previousSink);
    ApiClient::setUpForTests({});
    DeploymentSettings::restoreDefaults();
  }

  // Runs the loop until no loopback connection stays open and returns runLoopUntil's verdict. A
  // false means a request lingered after its probe or client was closed.
  bool allClosed() {
    return runLoopUntil([&] { return targets.openConnections() == 0; });
  }

  VirtualTime time;
  LoopbackProbeTargets targets;
  LoopbackBackend& check1 = targets.check1;
  LoopbackBackend& check2 = targets.check2;
  LoopbackBackend& origin1 = targets.origin1;
  LoopbackBackend& origin2 = targets.origin2;
  QStringList log;
  DebugLogSink previousSink;
};

// ---- The cheap probe ----

TEST_F(ApiProbeTest, CheapProbeFirstPassWinsSecondFailureSettlesTimeEndsTheRest) {
  struct Case {
    const char* name;
    LoopbackReply first, second;
    bool passes;
  };
  // Each case settles through the answers alone. A pass completes the race at once, while two
  // failures count outstanding down from 2 to 0 before completing it false. The 302 counts as a
  // failure because only 204 and 200 pass.
  const Case cases[] = {
      {"204 beside a hanging check", LoopbackReply{204, {}, {}}, LoopbackReply::stalled(), true},
      {"200 beside a hanging check", LoopbackReply::stalled(), LoopbackReply{200, {}, "ok"}, true},
      {"both fail fast", LoopbackReply{500, {}, {}}, LoopbackReply::closing(), false},
      {"a redirect to a failure", LoopbackReply{302, {{"Location", "/elsewhere"}}, {}}, LoopbackReply{404, {}, {}},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    targets.answerChecks(c.first, c.second);
    // The stubs live across cases, so hit counts are read before each probe and compared against
    // these values.
    const int asked1 = check1.hits(), asked2 = check2.hits();
    // The 10 s never elapses here, since no case advances time. A stalled check is ended only by
    // the other check's pass and by the client closing.
    auto probe = ApiClient::probe(10s);
    // Settled by the answers alone: no time moves.
    ASSERT_TRUE(runLoopUntilDone(probe));
    EXPECT_EQ(testing::awaitTask(std::move(probe)), c.passes);
    EXPECT_TRUE(allClosed()) << "a request outlived its probe";
    if (!c.passes) {  // a pass may end the probe before the other request leaves
      EXPECT_GT(check1.hits(), asked1);
      EXPECT_GT(check2.hits(), asked2);
    }
  }
}

TEST_F(ApiProbeTest, CheapProbeWithBothChecksHangingFailsWhenItsTimeRunsOut) {
  targets.answerChecks(LoopbackReply::stalled(), LoopbackReply::stalled());
  auto probe = ApiClient::probe(3s);
  // Time may move only once both requests are out; otherwise the advance could land before a
  // request has started its wait.
  ASSERT_TRUE(runLoopUntil([&] { return check1.hits() == 1 && check2.hits() == 1; }));
  // With both checks stalled, only the 3 s limit timer in probeTargets can settle the race. At
  // 2999 ms it has not fired; at 3000 ms it completes the race false.
  time.advance(2999ms);
  EXPECT_FALSE(probe.isReady());
  time.advance(1ms);
  ASSERT_TRUE(probe.isReady());
  EXPECT_FALSE(testing::awaitTask(std::move(probe)));
  EXPECT_TRUE(allClosed());
}

TEST_F(ApiProbeTest, CheapProbeWithoutTimeAsksNobody) {
  targets.answerChecks(LoopbackReply{204, {}, {}}, LoopbackReply{204, {}, {}});
  // With no time, probeTargets returns false before asking any target, so the task is ready
  // without running the loop.
  auto probe = ApiClient::probe(0ms);
  ASSERT_TRUE(probe.isReady());
  EXPECT_FALSE(testing::awaitTask(std::move(probe)));
}

// ---- One download attempt ----

TEST_F(ApiProbeTest, DownloadAttemptChecksHeadThenBodyInOrder) {
  const QByteArray digest = payloadProbeDigest();
  // The redirect points at origin2, so following it would leave a hit there. The manual redirect
  // policy keeps it a 302, which headFault refuses as "status" with 0 bytes.
  LoopbackReply redirect{302, {{"Location", origin2.base().toLatin1() + kPayloadProbePath}}, {}};
  LoopbackReply undeclared = payloadOriginReply();
  undeclared.declaredLength = LoopbackReply::kNoLength;
  LoopbackReply cut = payloadOriginReply();
  cut.cutBodyAt = 1000;
  LoopbackReply headOnly = payloadOriginReply();
  headOnly.cutBodyAt = 0;
  struct Case {
    const char* name;
    LoopbackReply reply;
    bool ok;
    const char* reason;
    qint64 bytes;
  };
  // Head refusals report 0 bytes because headFault runs before any body is read. Both over-long
  // bodies report 98305: the loop keeps at most kProbePayloadKeptBytes and stops once a chunk runs
  // past it. The one-short body reports 98303, so only 98304 bytes pass. "IDENTITY" and an
  // upper-case digest pass because encoding is compared case-insensitively and the digest is
  // lowered. A wrong digest reads the whole body before failing.
  const Case cases[] = {
      {"a healthy origin", payloadOriginReply(), true, "", kProbePayloadBytes},
      {"one byte too many", payloadOriginReply(payloadProbeBody(kProbePayloadBytes + 1)), false, "body_length", 98305},
      {"far too many", payloadOriginReply(payloadProbeBody(200000)), false, "body_length", 98305},
      {"one byte short", payloadOriginReply(payloadProbeBody(kProbePayloadBytes - 1)), false, "body_length", 98303},
      {"declared 98 000", [] { auto r = payloadOriginReply(); r.declaredLength = 98000; return r; }(), false,
       "content_length", 0},
      {"no declared length", undeclared, false, "content_length", 0},
      {"gzip", payloadOriginReply(payloadProbeBody(), digest, {{"Content-Encoding", "gzip"}}), false,
       "content_encoding", 0},
      {"IDENTITY", payloadOriginReply(payloadProbeBody(), digest, {{"Content-Encoding", "IDENTITY"}}),
       true, "", kProbePayloadBytes},
      {"63 digits", payloadOriginReply(payloadProbeBody(), digest.left(63)), false,
       "digest_header", 0},
      {"no digest", payloadOriginReply(payloadProbeBody(), std::nullopt), false, "digest_header", 0},
      {"upper-case digest", payloadOriginReply(payloadProbeBody(), digest.toUpper()), true, "",
       kProbePayloadBytes},
      {"wrong digest", payloadOriginReply(payloadProbeBody(), sha256Hex("other").toLatin1()), false,
       "digest_mismatch", kProbePayloadBytes},
      {"a redirect", redirect, false, "status", 0},
      {"500", LoopbackReply{500, {{"x-ostrel-probe-sha256", digest}}, payloadProbeBody()}, false, "status", 0},
      {"closed before the head", LoopbackReply::closing(), false, "io", 0},
      {"cut mid-body", cut, false, "io", 1000},
      {"cut after the head", headOnly, false, "io", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case replaces origin1's answer. The 6 s timeout never runs out because time stays put.
    origin1.always("GET", kPayloadProbePath, c.reply);
    auto client = std::make_shared<ProbeHttpClient>();
    auto attempt = std::make_shared<PayloadOriginAttempt>();
    auto download = ApiClient::_probePayloadTarget(client, origin1.base() + kPayloadProbePath, 6s, attempt);
    ASSERT_TRUE(runLoopUntilDone(download));
    const VpnHealthProbeResult result = testing::awaitTask(std::move(download));
    EXPECT_EQ(result.ok(), c.ok);
    EXPECT_EQ(result.kind(), "payload");
    EXPECT_EQ(result.failureReason(), c.reason);
    EXPECT_EQ(result.bytesRead(), c.bytes);
    // "closed before the head" ends with no status, so responded stays false. Every other case
    // gets a head first.
    EXPECT_EQ(attempt->responded, !c.reply.closeWithoutAnswer);
    client->close();
  }
  // Checked after all cases, since the redirect case is the only one pointing at origin2.
  EXPECT_EQ(origin2.hits(), 0) << "a redirect was followed";
  for (const testing::LoopbackRequest& request : origin1.requests()) {
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path(), kPayloadProbePath);
    EXPECT_EQ(request.header("Accept"), "application/octet-stream");
    EXPECT_EQ(request.header("Accept-Encoding"), "identity");
  }
  EXPECT_GE(origin1.hits(), static_cast<int>(std::size(cases)));
}

TEST_F(ApiProbeTest, DownloadAttemptTimesOutOnTheHeadOrTheBodyAndStopsWhenCancelled) {
  auto head = std::make_shared<LoopbackGate>();
  auto body = std::make_shared<LoopbackGate>();
  auto client = std::make_shared<ProbeHttpClient>();
  const QString url = origin1.base() + kPayloadProbePath;

  // Silent before the head: "timeout" when the attempt's time is over.
  origin1.always("GET", kPayloadProbePath, gated(payloadOriginReply(), head));
  // The head gate is never opened, so only awaitReply's 3 s timer ends the wait. That gives
  // "timeout" with 0 bytes and exactly 3000 ms elapsed.
  auto silent = ApiClient::_probePayloadTarget(client, url, 3s, std::make_shared<PayloadOriginAttempt>());
  ASSERT_TRUE(runLoopUntil([&] { return origin1.hits() == 1; }));
  time.advance(2999ms);
  EXPECT_FALSE(silent.isReady());
  time.advance(1ms);
  ASSERT_TRUE(silent.isReady());
  VpnHealthProbeResult result = testing::awaitTask(std::move(silent));
  EXPECT_EQ(result.failureReason(), "timeout");
  EXPECT_EQ(result.bytesRead(), 0);
  EXPECT_EQ(result.elapsedMs(), 3000);

  // Marked cancelled while the body waits: "cancelled" at the next chunk.
  origin1.always("GET", kPayloadProbePath, gated(payloadOriginReply(), {}, body, 0));
  auto attempt = std::make_shared<PayloadOriginAttempt>();
  auto cancelled = ApiClient::_probePayloadTarget(client, url, 3s, attempt);
  ASSERT_TRUE(runLoopUntil([&] { return client->headsReceived() == 1; }));
  EXPECT_TRUE(attempt->responded);
  // The flag is set while awaitReply waits for data. When the gate opens, the loop first reads and
  // hashes the chunk, then sees the flag at its top. Hence "cancelled" with more than 0 bytes.
  attempt->cancelled = true;
  body->open();
  ASSERT_TRUE(runLoopUntilDone(cancelled));
  result = testing::awaitTask(std::move(cancelled));
  EXPECT_EQ(result.failureReason(), "cancelled");
  EXPECT_GT(result.bytesRead(), 0);
  client->close();
  EXPECT_TRUE(allClosed());
}

// ---- The hedged download ----

TEST_F(ApiProbeTest, HedgeAsksTheSecondOriginOnlyWhenTheFirstIsSilentForTwoSeconds) {
  // Origin 1 silent: origin 2 is asked when the hedge fires, and its pass wins.
  auto silence = std::make_shared<LoopbackGate>();
  origin1.always("GET", kPayloadProbePath, gated(payloadOriginReply(), silence));
  origin2.always("GET", kPayloadProbePath, payloadOriginReply());
  auto client = std::make_shared<ProbeHttpClient>();
  // The first attempt starts at once and arms the 2 s hedge timer. The second origin is asked only
  // if the first still has no head by then.
  auto hedged = ApiClient::probePayloadTargets(client, 6s);
  ASSERT_TRUE(runLoopUntil([&] { return origin1.hits() == 1; }));
  time.advance(1999ms);
  EXPECT_EQ(client->requestsStarted(), 1);
  // At 2000 ms the timer finds attempt one unanswered and launches attempt two. That attempt
  // passes without time moving, so elapsedMs is 2000.
  time.advance(1ms);
  EXPECT_EQ(client->requestsStarted(), 2);
  ASSERT_TRUE(runLoopUntilDone(hedged));
  VpnHealthProbeResult result = testing::awaitTask(std::move(hedged));
  EXPECT_TRUE(result.ok());
  EXPECT_EQ(result.bytesRead(), kProbePayloadBytes);
  EXPECT_EQ(result.elapsedMs(), 2000);
  // The first attempt, answering late, ends cancelled and is not counted.
  silence->open();
  ASSERT_TRUE(runLoopUntil([&] { return log.filter("payload origin 1: cancelled").size() == 1; }));
  EXPECT_TRUE(log.filter("payload origin 1: cancelled")[0].endsWith("dropped"));
  client->close();
  EXPECT_TRUE(allClosed());
}

TEST_F(ApiProbeTest, HedgeNeverAsksTheSecondOriginAfterAHeadOrTooLate) {
  auto client = std::make_shared<ProbeHttpClient>();
  {
    SCOPED_TRACE("origin 1 answers its head within 2 s and passes");
    auto body = std::make_shared<LoopbackGate>();
    origin1.always("GET", kPayloadProbePath, gated(payloadOriginReply(), {}, body, 4096));
    auto hedged = ApiClient::probePayloadTargets(client, 6s);
    ASSERT_TRUE(runLoopUntil([&] { return client->headsReceived() == 1; }));
    // The head arrived before 2 s, so when the hedge timer fires here it finds attempt one
    // responded and launches nothing.
    time.advance(2s);
    body->open();
    ASSERT_TRUE(runLoopUntilDone(hedged));
    EXPECT_TRUE(testing::awaitTask(std::move(hedged)).ok());
    EXPECT_EQ(client->requestsStarted(), 1);
  }
  {
    SCOPED_TRACE("origin 1 fails at 5.7 s of 6 s");
    auto cut = std::make_shared<LoopbackGate>();
    // A head followed by a closed body with no bytes, so the attempt fails with "io" once the gate
    // opens.
    LoopbackReply failing = gated(payloadOriginReply(), {}, cut, 0);
    failing.cutBodyAt = 0;
    origin1.always("GET", kPayloadProbePath, failing);
    auto hedged = ApiClient::probePayloadTargets(client, 6s);
    // The client is shared with the first block, so its counters are cumulative. Two heads and two
    // requests mean this block sent one.
    ASSERT_TRUE(runLoopUntil([&] { return client->headsReceived() == 2; }));
    // At 5700 ms only 300 ms remain, under the 500 ms late-launch floor, so launchNext refuses
    // origin2. With nothing in flight, the hedge settles with the "io" failure.
    time.advance(5700ms);
    cut->open();
    ASSERT_TRUE(runLoopUntilDone(hedged));
    const VpnHealthProbeResult result = testing::awaitTask(std::move(hedged));
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.failureReason(), "io");
    EXPECT_EQ(result.elapsedMs(), 5700);
    EXPECT_EQ(client->requestsStarted(), 2);
  }
  EXPECT_EQ(origin2.hits(), 0);
  client->close();
  EXPECT_TRUE(allClosed());
}

TEST_F(ApiProbeTest, HedgeWithNothingAnsweringEndsWhenBothAttemptsRunOutOfTime) {
  auto head = std::make_shared<LoopbackGate>();
  origin1.always("GET", kPayloadProbePath, gated(payloadOriginReply(), head));
  origin2.always("GET", kPayloadProbePath, gated(payloadOriginReply(), head));
  auto client = std::make_shared<ProbeHttpClient>();
  auto hedged = ApiClient::probePayloadTargets(client, 6s);
  // At 2 s the hedge launches origin2 with 4 s left, so the waits of both attempts end at 6 s.
  time.advance(2s);
  ASSERT_TRUE(runLoopUntil([&] { return origin1.hits() == 1 && origin2.hits() == 1; }));
  // The first attempt to time out finds two attempts already made and launches nothing. The second
  // brings inFlight to 0 and settles the hedge, answering with the last "timeout" ahead of the
  // overall 6.5 s limit.
  time.advance(4s);  // both attempts run out of time together
  ASSERT_TRUE(hedged.isReady());
  const VpnHealthProbeResult result = testing::awaitTask(std::move(hedged));
  EXPECT_EQ(result.failureReason(), "timeout");
  EXPECT_EQ(result.elapsedMs(), 6000);
  client->close();
  EXPECT_TRUE(allClosed());
}

// ---- The payload probe and its fallback verdict ----

TEST_F(ApiProbeTest, PayloadProbeFallsBackToTheCheapVerdictUnlessTheBodyWasWrong) {
  const LoopbackReply pass{204, {}, {}};
  const LoopbackReply fail{503, {}, {}};
  const LoopbackReply mismatch =
      payloadOriginReply(payloadProbeBody(), sha256Hex("other").toLatin1());
  struct Case {
    const char* name;
    LoopbackReply origin1, origin2, check;
    bool ok;
    const char* kind;
    const char* reason;
    qint64 bytes;
  };
  // In each case origin1 fails without passing, so launchNext asks origin2 at once. Only a pass or
  // an integrity failure such as digest_mismatch is returned as the payload verdict. Other
  // failures fall back to the cheap checks, reported as kind "cheap" with 0 bytes. In the third
  // case origin2's later "io" is the last result, yet answer() prefers the integrity failure.
  const Case cases[] = {
      {"origins down, checks pass", LoopbackReply::closing(), LoopbackReply{404, {}, {}}, pass, true, "cheap",
       "payload_origins_unavailable", 0},
      {"origins down, checks fail", LoopbackReply::closing(), LoopbackReply::closing(), fail, false, "cheap",
       "unreachable", 0},
      {"a wrong digest beats passing checks", mismatch, LoopbackReply::closing(), pass, false, "payload",
       "digest_mismatch", kProbePayloadBytes},
      {"a pass from origin 2", LoopbackReply{500, {}, {}}, payloadOriginReply(), fail, true, "payload", "",
       kProbePayloadBytes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    origin1.always("GET", kPayloadProbePath, c.origin1);
    origin2.always("GET", kPayloadProbePath, c.origin2);
    // Both checks get the same answer, so the cheap verdict is either all pass or all fail.
    targets.answerChecks(c.check, c.check);
    auto probe = ApiClient::probeWithPayload();
    ASSERT_TRUE(runLoopUntilDone(probe));
    const VpnHealthProbeResult result = testing::awaitTask(std::move(probe));
    EXPECT_EQ(result.ok(), c.ok);
    EXPECT_EQ(result.kind(), c.kind);
    EXPECT_EQ(result.failureReason(), c.reason);
    EXPECT_EQ(result.bytesRead(), c.bytes);
    EXPECT_TRUE(allClosed());
  }
}

TEST_F(ApiProbeTest, PayloadProbeSplitsAShortTimeAndAnswersAtOnceWithNone) {
  origin1.always("GET", kPayloadProbePath, LoopbackReply::stalled());
  targets.answerChecks(LoopbackReply::stalled(), LoopbackReply::stalled());
  // 1 s: the cheap part and the download each get the whole second.
  auto probe = ApiClient::probeWithPayload(1s);
  ASSERT_TRUE(runLoopUntil([&] { return origin1.hits() == 1 && check1.hits() == 1 && check2.hits() == 1; }));
  time.advance(999ms);
  EXPECT_FALSE(probe.isReady());
  time.advance(1ms);
  ASSERT_TRUE(probe.isReady());
  VpnHealthProbeResult result = testing::awaitTask(std::move(probe));
  EXPECT_EQ(result, VpnHealthProbeResult({.ok = false, .kind = "cheap", .bytesRead = 0, .elapsedMs = 1000,
                                          .failureReason = "unreachable"}));
  EXPECT_EQ(origin2.hits(), 0) << "no second origin with less than 500 ms left";
  EXPECT_TRUE(allClosed());

  // Zero time leaves cheapTime at 0, so the probe answers "incident_deadline" before starting
  // anything. The hit counts below are still those of the first step.
  auto none = ApiClient::probeWithPayload(0ms);
  ASSERT_TRUE(none.isReady());
  result = testing::awaitTask(std::move(none));
  EXPECT_EQ(result, VpnHealthProbeResult({.ok = false, .kind = "cheap", .bytesRead = 0, .elapsedMs = 0,
                                          .failureReason = "incident_deadline"}));
  EXPECT_EQ(origin1.hits() + check1.hits() + check2.hits(), 3);
}

}  // namespace
}  // namespace ostrel::ui
