// The sign-in requests against loopback bases on virtual time.
#include <gtest/gtest.h>

#include "ui/account/testing/sign_in_loopback_fixture.h"
#include "ui/api/api_client.h"

namespace ostrel::ui {
namespace {

using namespace std::chrono_literals;
using testing::awaitTask;
using testing::LoopbackReply;

// Adds two helpers to the sign-in loopback fixture. The primary and fallback backends, the virtual
// time and clock, and the run-loop helpers used below all come from that fixture.
class ApiAuthTest : public testing::SignInLoopbackTest {
 protected:
  // Parses a captured request body, so the tests compare JSON values rather than raw bytes; it is
  // used only on requests whose body is JSON.
  static Json bodyOf(const testing::LoopbackRequest& request) { return Json::parse(request.body.toStdString()); }
  // Gives both bases the same answer, so a request that fails on the primary fails again on the
  // fallback; with closing replies, this is how the tests reach the case where no base answers at
  // all.
  void bothBases(const QByteArray& method, const QByteArray& path, const LoopbackReply& reply) {
    primary.on(method, path, reply);
    fallback.on(method, path, reply);
  }
};

// Each reply to the poll endpoint maps to one TvLoginPoll value. A 404 counts as expired only with
// status "unknown". A 200 object without a status is still pending, while a 200 array is
// unavailable. A 401, 429 or 503 is unavailable whatever the body says, even status "ok".
TEST_F(ApiAuthTest, TvPollMapsEveryAnswer) {
  struct Case {
    const char* name;
    LoopbackReply reply;
    TvLoginPoll expected;
  };
  const Case cases[] = {
      {"expired", LoopbackReply::json(404, R"({"status":"unknown"})"), TvLoginPoll::expired},
      {"404 of another kind", LoopbackReply::json(404, R"({"status":"gone"})"), TvLoginPoll::unavailable},
      {"404 without JSON", LoopbackReply{404, {}, "missing"}, TvLoginPoll::unavailable},
      {"unauthorised", LoopbackReply::json(401, R"({"status":"unknown"})"), TvLoginPoll::unavailable},
      {"pending", LoopbackReply::json(200, R"({"status":"pending"})"), TvLoginPoll::pending},
      {"no status", LoopbackReply::json(200, "{}"), TvLoginPoll::pending},
      {"approved", LoopbackReply::json(200, R"({"status":"ok","token":"t"})"),
       TvLoginPoll::approved(Json{{"status", "ok"}, {"token", "t"}})},
      {"a list", LoopbackReply::json(200, "[]"), TvLoginPoll::unavailable},
      {"throttled", LoopbackReply::json(429, "{}"), TvLoginPoll::unavailable},
      {"server error", LoopbackReply::json(503, R"({"status":"ok"})"), TvLoginPoll::unavailable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reopens the poll gate before each case, so a failing answer such as the 429 cannot keep the
    // next case from sending its request. Only the 503 of the last case stays in force for the
    // check after the loop.
    ApiClient::_gates(ApiGatedEndpoint::authPoll).recordSuccess();
    primary.on("GET", "/api/auth/poll", c.reply);
    EXPECT_EQ(awaitTask(ApiClient::pollTvLogin("n")), c.expected);
  }
  // The 503 closed the gate: the next poll is unavailable without a request.
  const int sent = primary.hits() + fallback.hits();
  EXPECT_EQ(awaitTask(ApiClient::pollTvLogin("n")), TvLoginPoll::unavailable);
  // An unchanged count across both bases shows that the closed gate answered locally.
  EXPECT_EQ(primary.hits() + fallback.hits(), sent);
}

// poll puts the nonce into the query as given, so "a+b" stays "a+b". pollTvLogin percent-encodes
// it, so the '+' becomes %2B.
TEST_F(ApiAuthTest, PollSendsTheNonceAsItIsAndTheTvPollEncodesIt) {
  primary.on("GET", "/api/auth/poll", LoopbackReply::json(200, R"({"status":"pending"})"));
  EXPECT_FALSE(awaitTask(ApiClient::poll("a+b")));
  EXPECT_EQ(primary.requests().last().target, "/api/auth/poll?nonce=a+b");
  EXPECT_EQ(awaitTask(ApiClient::pollTvLogin("a+b")), TvLoginPoll::pending);
  EXPECT_EQ(primary.requests().last().target, "/api/auth/poll?nonce=a%2Bb");
  EXPECT_EQ(primary.requests().last().method, "GET");

  // "ok" and "device_limit" are payloads; anything else is not.
  for (const char* status : {"ok", "device_limit"}) {
    const Json answer{{"status", status}, {"token", "t"}};
    primary.on("GET", "/api/auth/poll", LoopbackReply::json(200, QByteArray::fromStdString(answer.dump())));
    EXPECT_EQ(awaitTask(ApiClient::poll("n")), answer);
  }
  // The status word alone is not enough: the same "ok" body with 202 instead of 200 yields
  // nothing.
  primary.on("GET", "/api/auth/poll", LoopbackReply::json(202, R"({"status":"ok"})"));
  EXPECT_FALSE(awaitTask(ApiClient::poll("n")));
}

// With a 9 s limit, pollUntil waits 2 s between requests. After four waits, 8 s have passed, so
// the fifth wait is cut to the 1 s left. At the limit it ends without a payload, after 5 requests.
TEST_F(ApiAuthTest, PollUntilAsksEveryTwoSecondsUntilTheLimit) {
  primary.on("GET", "/api/auth/poll", LoopbackReply::json(200, R"({"status":"pending"})"));
  auto polling = ApiClient::pollUntil("n", 9s);
  for (std::size_t round = 1; round <= 5; ++round) {
    ASSERT_TRUE(untilWaits(round));
    EXPECT_EQ(primary.hits(), static_cast<int>(round));
    // Moves virtual time by exactly the delay the client asked for, which releases the next
    // request; hits must then equal the round number.
    time.advance(clock.delays.back());
  }
  EXPECT_EQ(clock.delays, (std::vector<std::chrono::milliseconds>{2s, 2s, 2s, 2s, 1s}));  // the last one ends at the limit
  EXPECT_FALSE(finished(polling));
  EXPECT_EQ(primary.hits(), 5);
}

// The pending reply answers the first request and the device_limit reply answers the second, 2 s
// later. That answer ends the polling with its whole object, so only one delay is ever asked for.
TEST_F(ApiAuthTest, PollUntilHandsBackADeviceLimitAnswer) {
  primary.on("GET", "/api/auth/poll", LoopbackReply::json(200, R"({"status":"pending"})"));
  primary.on("GET", "/api/auth/poll", LoopbackReply::json(200, R"({"status":"device_limit","token":"t"})"));
  auto polling = ApiClient::pollUntil("n", 120s);
  ASSERT_TRUE(untilWaits(1));
  time.advance(2s);
  EXPECT_EQ(finished(polling), (Json{{"status", "device_limit"}, {"token", "t"}}));
  EXPECT_EQ(clock.delays.size(), 1u);
}

// Every request is closed unanswered on both bases, so each round records one failure on the poll
// gate. Each wait is the gate's remaining delay, at least the 2 s interval, and cut to what is
// left before the deadline: with 7 s of gate delay and 4 s left, the wait is 4 s.
TEST_F(ApiAuthTest, PollUntilWaitsTheGrowingGateDelayButNeverPastTheDeadline) {
  bothBases("GET", "/api/auth/poll", LoopbackReply::closing());
  const ApiBackoff& gate = ApiClient::_gates(ApiGatedEndpoint::authPoll);
  const WallClock::time_point deadline = time.now() + 60s;
  auto polling = ApiClient::pollUntil("n", 60s);
  std::chrono::milliseconds longest{0};
  for (std::size_t round = 1; !polling.isReady(); ++round) {
    // Waits until the client asks for this round's delay or the task has finished, whichever comes
    // first.
    ASSERT_TRUE(testing::runLoopUntil([&] { return clock.delays.size() >= round || polling.isReady(); }));
    if (polling.isReady()) break;
    const auto wait = clock.delays.back();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - time.now());
    EXPECT_EQ(wait, std::min(std::max<std::chrono::milliseconds>(gate.remaining(time.now()), 2s), left));
    // The gate counts one attempt per round, since every round's request went unanswered.
    EXPECT_EQ(gate.attempts(), static_cast<int>(round));
    longest = std::max(longest, wait);
    time.advance(wait);
  }
  EXPECT_FALSE(finished(polling));
  // The waits add up to exactly the 60 s, with none going past it.
  EXPECT_EQ(time.now(), deadline);
  EXPECT_GT(longest, 2s);  // the gate's delay grew beyond the plain interval
}

// authStart posts the device id and name, plus a client field. An explicit client wins over tv, tv
// alone sends "tv", and with neither the field is left out. The answer's JSON comes back whatever
// the status, here a 403.
TEST_F(ApiAuthTest, AuthStartPostsTheDeviceAndTheClientKind) {
  primary.on("POST", "/api/auth/start", LoopbackReply::json(403, R"({"error":"blocked"})"));
  struct Case {
    AuthStartOptions options;
    std::optional<std::string> client;
  };
  const Case cases[] = {
      {{.client = "windows"}, "windows"},
      {{.client = "windows", .tv = true}, "windows"},
      {{.tv = true}, "tv"},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(awaitTask(ApiClient::authStart(c.options)), (Json{{"error", "blocked"}}));  // whatever the status
    const testing::LoopbackRequest request = primary.requests().last();
    Json expected{{"device_id", Account::deviceId().toStdString()},
                  {"device_name", Account::deviceName().toStdString()}};
    if (c.client) expected["client"] = *c.client;
    EXPECT_EQ(bodyOf(request), expected);
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    // Each start carries a 24-character Idempotency-Key header.
    EXPECT_EQ(request.header("Idempotency-Key").size(), 24);
  }

  // A 200 whose body is not JSON makes the task throw instead of yielding a value.
  primary.on("POST", "/api/auth/start", LoopbackReply{200, {}, "<html>"});
  EXPECT_ANY_THROW(awaitTask(ApiClient::authStart()));
  bothBases("POST", "/api/auth/start", LoopbackReply::closing());
  try {
    awaitTask(ApiClient::authStart({.client = "windows"}));
    // Reached only if the call returned, which the test counts as a failure.
    ADD_FAILURE() << "no failure";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "all api bases unreachable");
  }
  // Both bases got the same key for one start.
  EXPECT_EQ(primary.requests().last().header("Idempotency-Key"), fallback.requests().last().header("Idempotency-Key"));
}

// emailStart yields the HTTP status as is, here 429, and -1 when neither base answers. Its body
// holds only the email.
TEST_F(ApiAuthTest, EmailStartGivesTheStatusOrMinusOne) {
  primary.on("POST", "/api/auth/email/start", LoopbackReply::json(429, "{}"));
  EXPECT_EQ(awaitTask(ApiClient::emailStart("a@b.c")), 429);
  EXPECT_EQ(bodyOf(primary.requests().last()), (Json{{"email", "a@b.c"}}));
  EXPECT_FALSE(primary.requests().last().header("Idempotency-Key").isEmpty());
  bothBases("POST", "/api/auth/email/start", LoopbackReply::closing());
  EXPECT_EQ(awaitTask(ApiClient::emailStart("a@b.c")), -1);
}

// JSON answers with status 200, 202 or 409 are passed on whole. A 400, and a 200 whose body is not
// JSON, give no value.
TEST_F(ApiAuthTest, EmailVerifyPassesAnAcceptedAnswerOn) {
  struct Case {
    const char* name;
    LoopbackReply reply;
    std::optional<Json> expected;
  };
  const Case cases[] = {
      {"signed in", LoopbackReply::json(200, R"({"token":"t","config":"c","account_id":"a"})"),
       Json{{"token", "t"}, {"config", "c"}, {"account_id", "a"}}},
      {"accepted", LoopbackReply::json(202, R"({"status":"device_limit"})"), Json{{"status", "device_limit"}}},
      {"conflict", LoopbackReply::json(409, R"({"error":"email_taken"})"), Json{{"error", "email_taken"}}},
      {"wrong code", LoopbackReply::json(400, R"({"error":"bad_code"})"), std::nullopt},
      {"no JSON", LoopbackReply{200, {}, "ok"}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    primary.on("POST", "/api/auth/email/verify", c.reply);
    EXPECT_EQ(awaitTask(ApiClient::emailVerify("a@b.c", "123456")), c.expected);
  }
  // With marketing consent set on the account, the verify body also carries email_marketing true,
  // alongside the code, the device id and name, and the locale.
  awaitTask(Account::setEmailMarketing());
  awaitTask(ApiClient::emailVerify("a@b.c", "123456"));
  EXPECT_EQ(bodyOf(primary.requests().last()),
            (Json{{"email", "a@b.c"},
                  {"code", "123456"},
                  {"device_id", Account::deviceId().toStdString()},
                  {"device_name", Account::deviceName().toStdString()},
                  {"locale", ApiClient::locale().toStdString()},
                  {"email_marketing", true}}));

  // Never retried on the other base: the backend may have used the code.
  primary.on("POST", "/api/auth/email/verify", LoopbackReply::closing());
  EXPECT_FALSE(awaitTask(ApiClient::emailVerify("a@b.c", "123456")));
  // Zero fallback hits: a closed connection on the primary is not retried on the other base, and
  // the call gives no value.
  EXPECT_EQ(fallback.hits(), 0);
}

// Without a session, emailPrefs fails locally and sends nothing. Once signed in, it sends the
// token as a Bearer header. It reports ok only for a 200 whose ok field is boolean true, so the
// string "yes", a 201 and a 500 all fail.
TEST_F(ApiAuthTest, EmailPrefsNeedsTheSessionAndAnOkAnswer) {
  primary.on("POST", "/api/email/prefs", LoopbackReply::json(200, R"({"ok":true})"));
  EXPECT_FALSE(awaitTask(ApiClient::emailPrefs("a@b.c")).ok);
  EXPECT_EQ(primary.hits(), 0);

  signIn("acc-1", "tok");
  EXPECT_TRUE(awaitTask(ApiClient::emailPrefs("a@b.c")).ok);
  const testing::LoopbackRequest request = primary.requests().last();
  EXPECT_EQ(request.header("Authorization"), "Bearer tok");
  EXPECT_EQ(bodyOf(request), (Json{{"email", "a@b.c"}, {"email_marketing", true},
                                   {"locale", ApiClient::locale().toStdString()}}));
  for (const LoopbackReply& reply : {LoopbackReply::json(200, R"({"ok":"yes"})"), LoopbackReply::json(201, R"({"ok":true})"),
                                     LoopbackReply::json(500, R"({"ok":true})")}) {
    primary.on("POST", "/api/email/prefs", reply);
    EXPECT_FALSE(awaitTask(ApiClient::emailPrefs("a@b.c")).ok);
  }
}

}  // namespace
}  // namespace ostrel::ui
