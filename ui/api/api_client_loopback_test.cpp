// The client's send paths against two loopback bases standing for the primary
// and the fallback: retry policies, sweeps, time limits, gates, headers, the
// body charset, single flight and TLS.
#include <QCoreApplication>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

#include "ui/api/api_client.h"
#include "ui/api/testing/loopback_backend.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/records/deployment_settings.h"
#include "ui/settings/tv_platform.h"

namespace ostrel::ui {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackBackend;
using testing::LoopbackReply;

// Long enough for a loopback answer on a busy machine, short enough to wait out.
constexpr auto kShortLimit = 1500ms;

// Runs the event loop until `done` holds (the servers answer on their own
// threads, which post nothing to this loop). The bound only stops a broken run.
bool pumpUntil(const std::function<bool()>& done) {
  // The 30 s bound only ends a hung run. The 2 ms sleep keeps the loop from spinning, and the
  // final `done()` tells the caller whether the condition was reached.
  const auto giveUp = std::chrono::steady_clock::now() + 30s;
  while (!done() && std::chrono::steady_clock::now() < giveUp) {
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(2ms);
  }
  return done();
}

// `_send` calls the builder once per try, with that try's base.
ApiRequestBuilder getOf(QString path, ApiHeaders headers = {}) {
  return apiGet(ApiClient::_http(), std::move(path), std::move(headers));
}

class ApiClientLoopbackTest : public testing::QtAppTest {
 protected:
  // Every test starts with the primary at index 0, the fallback at index 1 and fresh client state.
  void SetUp() override { useBases(primary, fallback); }
  void TearDown() override {
    // Resets the client to its system clock and closes the shared client, then drops the base
    // override so later tests see the defaults.
    ApiClient::setUpForTests({});
    DeploymentSettings::restoreDefaults();
  }
  // A null `time` means the system clock.
  void useBases(LoopbackBackend& first, LoopbackBackend& second, TimeSource* time = nullptr) {
    ApiClient::setUpForTests({.bases = {first.base(), second.base()}, .time = time});
  }
  std::optional<ApiAnswer> send(ApiRequestBuilder build, ApiSendOptions options) {
    // Runs `_send` to its end and gives back its answer.
    return testing::awaitTask(ApiClient::_send(std::move(build), options));
  }

  LoopbackBackend primary;
  LoopbackBackend fallback;
};

TEST_F(ApiClientLoopbackTest, IdempotentRequestMovesToTheFallbackOnlyWhenThePrimaryCannotBeReached) {
  // The primary never answers, so the idempotent GET reaches its limit there and takes its second
  // try on the fallback.
  primary.on("GET", "/api/geo", LoopbackReply::stalled());
  fallback.on("GET", "/api/geo", LoopbackReply::json(200, R"({"country":"DE"})"));

  const std::optional<Json> geo = testing::awaitTask(ApiClient::_getJson("/api/geo", {.timeout = kShortLimit}));
  ASSERT_TRUE(geo.has_value());
  EXPECT_EQ((*geo)["country"], "DE");
  EXPECT_EQ(primary.hits(), 1);
  EXPECT_EQ(fallback.hits(), 1);
  // The fallback answered below 500, so it becomes the sticky base.
  EXPECT_EQ(ApiClient::_lastGoodBase(), 1);

  // The next request starts at the fallback and stays there.
  ASSERT_TRUE(testing::awaitTask(ApiClient::_getJson("/api/geo", {.timeout = kShortLimit})));
  EXPECT_EQ(primary.hits(), 1);
  EXPECT_EQ(fallback.hits(), 2);

  // A 5xx of the base tried first is final and leaves the sticky choice.
  fallback.on("GET", "/api/geo", LoopbackReply::json(503, R"({"error":"busy"})"));
  // This send starts at index 1. A 503 there ends it without trying the primary, as the unchanged
  // primary count shows.
  const std::optional<ApiAnswer> busy = send(getOf("/api/geo"), {.timeout = kShortLimit});
  ASSERT_TRUE(busy);
  EXPECT_EQ(busy->status, 503);
  EXPECT_EQ(primary.hits(), 1);
  EXPECT_EQ(ApiClient::_lastGoodBase(), 1);
}

TEST_F(ApiClientLoopbackTest, PrimaryServerErrorWithoutSweepIsReturnedWithoutTryingTheFallback) {
  // The default idempotent policy still stops at a reachable primary's 5xx.
  primary.on("GET", "/api/sub", LoopbackReply::json(503, R"({"error":"busy"})", {{"Retry-After", "5"}}));
  const std::optional<ApiAnswer> answer = send(getOf("/api/sub"), {.timeout = kShortLimit});
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 503);
  EXPECT_EQ(answer->header("retry-after"), "5");  // names in lower case
  EXPECT_EQ(ApiClient::_errorKey(*answer), "busy");
  EXPECT_EQ(fallback.hits(), 0);
  // Still 0 from SetUp: a 5xx never moves the sticky index.
  EXPECT_EQ(ApiClient::_lastGoodBase(), 0);
}

TEST_F(ApiClientLoopbackTest, SweepStartsAtThePrimaryAndKeepsTheLastServerError) {
  // Make the fallback the sticky base first: a sweep ignores it.
  primary.on("GET", "/api/sub", LoopbackReply::closing());
  fallback.on("GET", "/api/sub", LoopbackReply::json(200, "{}"));
  ASSERT_TRUE(send(getOf("/api/sub"), {.timeout = kShortLimit}));
  ASSERT_EQ(ApiClient::_lastGoodBase(), 1);
  const int primaryBefore = primary.hits();

  primary.on("GET", "/api/sub", LoopbackReply::json(502, R"({"error":"bad_gateway"})"));
  fallback.on("GET", "/api/sub", LoopbackReply::stalled());
  // The sweep starts at index 0 despite the sticky 1. It keeps the primary's 502 while the stalled
  // fallback gives no answer, so its count reaches 2: one from the first send and one from this
  // one.
  std::optional<ApiAnswer> answer = send(getOf("/api/sub"), {.sweepAllBases = true, .timeout = kShortLimit});
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 502);
  EXPECT_EQ(primary.hits(), primaryBefore + 1);
  EXPECT_EQ(fallback.hits(), 2);
  EXPECT_EQ(ApiClient::_lastGoodBase(), 1);  // a 5xx is not a good answer

  // Both bases 5xx: the fallback's answer. A `never` sweep still moves on only
  // when the first base cannot be reached, so it takes the primary's 502.
  fallback.on("GET", "/api/sub", LoopbackReply::json(504, "{}"));
  // Both bases give 5xx, so the later 504 replaces the remembered 502.
  answer = send(getOf("/api/sub"), {.sweepAllBases = true, .timeout = kShortLimit});
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 504);
  // Under `never`, the first answer is final, so the primary's 502 comes back and index 0 is
  // marked good.
  answer = send(getOf("/api/sub"), {.retryPolicy = ApiRetryPolicy::never, .sweepAllBases = true,
                                    .timeout = kShortLimit});
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 502);
  EXPECT_EQ(ApiClient::_lastGoodBase(), 0);
}

TEST_F(ApiClientLoopbackTest, NeverRequestStaysOnItsBase) {
  primary.on("POST", "/api/auth/start", LoopbackReply::closing());
  fallback.on("POST", "/api/auth/start", LoopbackReply::json(200, R"({"ok":true})"));
  // `_postJson` defaults to `never`, so the primary closing ends the only try, and the fallback's
  // 200 is never asked for.
  const std::optional<Json> started =
      testing::awaitTask(ApiClient::_postJson("/api/auth/start", Json::object(), {.timeout = kShortLimit}));
  EXPECT_FALSE(started.has_value());
  EXPECT_EQ(primary.hits(), 1) << "a request sent once reaches the backend once, also when Qt would resend it";
  EXPECT_EQ(fallback.hits(), 0);

  // The same on a connection kept from an earlier exchange.
  primary.on("POST", "/api/auth/again", LoopbackReply::json(200, R"({"ok":true})"));
  // The 200 leaves a kept-alive connection. The next exchange then closes on it, and the count of
  // 3 shows it was not resent.
  EXPECT_TRUE(testing::awaitTask(ApiClient::_postJson("/api/auth/again", Json::object(), {.timeout = kShortLimit})));
  primary.on("POST", "/api/auth/again", LoopbackReply::closing());
  EXPECT_FALSE(testing::awaitTask(ApiClient::_postJson("/api/auth/again", Json::object(), {.timeout = kShortLimit})));
  EXPECT_EQ(primary.hits(), 3);
}

TEST_F(ApiClientLoopbackTest, NoRedirectIsFollowedSoTheTokenStaysWithItsServer) {
  LoopbackBackend elsewhere;
  elsewhere.always("GET", "/api/stolen", LoopbackReply::json(200, R"({"from":"elsewhere"})"));
  // The 302 points at another server.
  primary.always("GET", "/api/profile",
                 {302, {{"Location", (elsewhere.base() + "/api/stolen").toUtf8()}}, QByteArray()});
  fallback.always("GET", "/api/profile", LoopbackReply::json(200, R"({"from":"fallback"})"));
  const auto profile =
      testing::awaitTask(ApiClient::_getJson("/api/profile", {.headers = ApiClient::_authHeaders("secret-token"),
                                                              .timeout = kShortLimit}));
  EXPECT_EQ(elsewhere.hits(), 0);
  // The 302 is below 500, so it ends the send without the fallback. Being no 200, it decodes to
  // none.
  EXPECT_EQ(profile, std::nullopt) << "the redirect is the answer, not a 200";

  // Not within the same origin either: a redirect is an answer like any other.
  primary.always("GET", "/api/moved", {302, {{"Location", (primary.base() + "/api/here").toUtf8()}}, QByteArray()});
  // A same-origin redirect is returned as it is too. The primary's second hit is this request
  // alone.
  const std::optional<ApiAnswer> moved = send(getOf("/api/moved"), {.retryPolicy = ApiRetryPolicy::never});
  ASSERT_TRUE(moved.has_value());
  EXPECT_EQ(moved->status, 302);
  EXPECT_EQ(primary.hits(), 2);
}

TEST_F(ApiClientLoopbackTest, HostileAnswersEndInADecodeFailure) {
  // 100 000 nested arrays.
  const QByteArray deep = "{\"a\":" + QByteArray(100'000, '[') + QByteArray(100'000, ']') + "}";
  // A body one string longer than kMaxAnswerBytes.
  QByteArray huge = R"({"pad":")" + QByteArray(kMaxAnswerBytes, 'x') + R"("})";
  QByteArray wide = "{";
  // An object with 100 000 keys, "k0" to "k99999".
  for (int i = 0; i < 100'000; ++i) wide += (i ? ",\"k" : "\"k") + QByteArray::number(i) + "\":1";
  wide += "}";
  const struct {
    const char* name;
    QByteArray body;
    bool decoded;
  } cases[] = {
      {"nested", deep, false},
      {"beyond the size bound", huge, false},
      {"wide", wide, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    primary.always("GET", "/api/locations", LoopbackReply::json(200, c.body));
    // The 20 s limit leaves room for the large bodies.
    const auto answer = testing::awaitTask(ApiClient::_getJson("/api/locations", {.timeout = 20s}));
    EXPECT_EQ(answer.has_value(), c.decoded);
    if (answer) {
      EXPECT_EQ(answer->size(), 100'000u);
    }
  }
  // None of these answers moves the idempotent GET on to the fallback.
  EXPECT_EQ(fallback.hits(), 0) << "an answer too long is an answer, not an unreachable base";
}

TEST_F(ApiClientLoopbackTest, TheLimitCoversTheWholeExchangeAndCutBodiesAreNoAnswer) {
  struct Case {
    const char* name;
    LoopbackReply reply;
    bool answered;
  };
  LoopbackReply slow = LoopbackReply::json(200, R"({"a":1})");
  // The body arrives 5 s after the head, past the 2 s limit, so the limit covers the body as well
  // as the head.
  slow.bodyDelay = 5s;
  LoopbackReply quick = slow;
  quick.bodyDelay = 20ms;
  LoopbackReply cut = LoopbackReply::json(200, R"({"a":1,"b":2})");
  // The connection ends after 5 body bytes.
  cut.cutBodyAt = 5;
  const Case cases[] = {
      {"slow body", slow, false},
      {"body a little late", quick, true},
      {"cut body", cut, false},
      {"closed without answer", LoopbackReply::closing(), false},
  };
  for (const Case& c : cases) {
    // Each case gets its own path, for example "/api/cut_body".
    const QByteArray path = QByteArray("/api/") + QByteArray(c.name).replace(' ', '_');
    primary.on("GET", path, c.reply);
    const std::optional<ApiAnswer> answer =
        send(getOf(QString::fromLatin1(path)), {.retryPolicy = ApiRetryPolicy::never, .timeout = 2s});
    EXPECT_EQ(answer.has_value(), c.answered) << c.name;
  }
  EXPECT_EQ(fallback.hits(), 0);
}

TEST_F(ApiClientLoopbackTest, HeadersAndTheIdempotencyKeyReachBothBases) {
  const QString key = ApiClient::_idempotencyKey();
  primary.on("POST", "/api/auth/poll", LoopbackReply::stalled());
  // The primary stalls, so the idempotent POST is sent again to the fallback. Its 202 is read
  // because 202 is in `okCodes`.
  fallback.on("POST", "/api/auth/poll", LoopbackReply::json(202, R"({"state":"pending"})"));
  ApiHeaders headers = ApiClient::_authHeaders("tok");
  headers.append({"Idempotency-Key", key});
  const std::optional<Json> body = testing::awaitTask(ApiClient::_postJson(
      "/api/auth/poll", Json{{"nonce", "ü"}},
      {.headers = headers, .okCodes = {200, 202}, .retryPolicy = ApiRetryPolicy::idempotent, .timeout = kShortLimit}));
  ASSERT_TRUE(body);
  EXPECT_EQ((*body)["state"], "pending");

  const testing::LoopbackRequest first = primary.requests().value(0);
  const testing::LoopbackRequest second = fallback.requests().value(0);
  // Both tries carry the same key and headers, and the same compact UTF-8 body.
  for (const testing::LoopbackRequest& request : {first, second}) {
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.header("Idempotency-Key"), key.toLatin1());
    EXPECT_EQ(request.header("Authorization"), "Bearer tok");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.body, R"({"nonce":"ü"})");
    // No form-factor header, since the platform is not set as a TV here.
    EXPECT_TRUE(request.header("X-Ostrel-Form-Factor").isNull());
  }
}

TEST_F(ApiClientLoopbackTest, OkCodesDecideWhichPostAnswersAreRead) {
  primary.on("POST", "/api/link", LoopbackReply::json(409, R"({"error":"already_linked"})"));
  primary.on("POST", "/api/push", LoopbackReply::json(201, R"({"id":1})"));
  const auto conflict = testing::awaitTask(
      ApiClient::_postJson("/api/link", Json::object(), {.okCodes = {200, 202, 409}, .timeout = kShortLimit}));
  ASSERT_TRUE(conflict);
  EXPECT_EQ((*conflict)["error"], "already_linked");
  // 201 is not in the default `{200}`, so the answer reads as none.
  EXPECT_FALSE(testing::awaitTask(ApiClient::_postJson("/api/push", Json::object(), {.timeout = kShortLimit})));
}

// An answer past the size that is read in a worker reads as a small one does:
// its object, or none for anything else.
TEST_F(ApiClientLoopbackTest, BigAnswersReadAsSmallOnes) {
  // 300 KiB, above the 64 KiB bound, so these bodies are decoded on a pool worker.
  const std::string filler(300 * 1024, 'x');
  const struct {
    const char* path;
    std::string body;
    bool object;
  } cases[] = {
      {"/small", R"({"v":"end"})", true},
      {"/big", R"({"pad":")" + filler + R"(","v":"end"})", true},
      {"/big-array", R"([")" + filler + R"("])", false},
      {"/big-broken", R"({"pad":")" + filler, false},
  };
  for (const auto& c : cases) primary.on("GET", c.path, LoopbackReply::json(200, QByteArray::fromStdString(c.body)));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto json = testing::awaitTask(ApiClient::_getJson(c.path, {.timeout = kShortLimit}));
    ASSERT_EQ(json.has_value(), c.object);
    if (c.object) EXPECT_EQ((*json)["v"], "end");
  }
}

TEST_F(ApiClientLoopbackTest, BodyCharsetFollowsTheContentType) {
  // text/plain without a charset: the two bytes read as two Latin-1 characters.
  LoopbackReply plain{200, {{"Content-Type", "text/plain"}}, "\xc3\xbc"};
  primary.on("GET", "/json", LoopbackReply::json(200, "{\"v\":\"\xc3\xbc\"}"));
  primary.on("GET", "/plain", plain);
  const auto json = testing::awaitTask(ApiClient::_getJson("/json", {.timeout = kShortLimit}));
  ASSERT_TRUE(json);
  // The JSON body's UTF-8 bytes decode to one character.
  EXPECT_EQ((*json)["v"], "ü");
  const auto text = send(getOf("/plain"), {.timeout = kShortLimit});
  ASSERT_TRUE(text);
  EXPECT_EQ(text->body, QString::fromLatin1("\xc3\xbc"));
}

TEST_F(ApiClientLoopbackTest, FormFactorHeaderOnlyWhenRunningAsATv) {
  primary.on("GET", "/api/flags", LoopbackReply::json(200, "{}"));
  // Set before `TvPlatform::init()`, so the first request carries "tv". After init, the second
  // request carries no form-factor header.
  TvPlatform::isTv = true;
  ASSERT_TRUE(send(getOf("/api/flags"), {.timeout = kShortLimit}));
  testing::awaitTask(TvPlatform::init());
  ASSERT_TRUE(send(getOf("/api/flags"), {.timeout = kShortLimit}));
  EXPECT_EQ(primary.requests().value(0).header("x-ostrel-form-factor"), "tv");
  EXPECT_TRUE(primary.requests().value(1).header("x-ostrel-form-factor").isNull());
}

TEST_F(ApiClientLoopbackTest, TimedOutPollClosesTheGateAndLaterPollsAreAnsweredLocally) {
  VirtualTime time;
  // With virtual time, the limits pass only when the test advances the clock.
  useBases(primary, fallback, &time);
  primary.on("GET", "/api/auth/poll", LoopbackReply::stalled());
  fallback.on("GET", "/api/auth/poll", LoopbackReply::stalled());
  const ApiSendOptions poll{.gate = ApiGatedEndpoint::authPoll, .timeout = 10s};

  auto first = ApiClient::_send(getOf("/api/auth/poll"), poll);
  // The servers answer on their own threads and post nothing, so the loop is pumped until the
  // primary has the request.
  ASSERT_TRUE(pumpUntil([&] { return primary.hits() == 1; }));
  time.advance(10s);  // the primary's limit
  ASSERT_TRUE(pumpUntil([&] { return fallback.hits() == 1; }));
  time.advance(10s);  // the fallback's limit
  // Neither base answered, so `_send` records status -1 on the gate.
  EXPECT_FALSE(testing::awaitTask(std::move(first)).has_value());

  ApiBackoff& gate = ApiClient::_gates(ApiGatedEndpoint::authPoll);
  EXPECT_EQ(gate.attempts(), 1);
  ASSERT_FALSE(gate.allows(time.now()));
  const auto held = gate.remaining(time.now());
  EXPECT_GE(held, 1s);
  // One failure holds the gate for between 1 s and 2 s.
  EXPECT_LE(held, 2s);

  // The closed gate gives a local 429, and neither server sees a request.
  const std::optional<ApiAnswer> local = send(getOf("/api/auth/poll"), poll);
  ASSERT_TRUE(local);
  EXPECT_EQ(local->status, 429);
  EXPECT_EQ(local->body, R"({"error":"rate_limited"})");
  EXPECT_EQ(local->header("x-ostrel-local-throttle"), "1");
  EXPECT_GE(local->header("retry-after").value_or("0").toInt(), 1);
  EXPECT_EQ(primary.hits() + fallback.hits(), 2);  // nothing sent
  EXPECT_EQ(gate.attempts(), 1);                   // nothing recorded

  // After the window the poll is sent again, and an answer opens the gate.
  time.advance(held);
  primary.on("GET", "/api/auth/poll", LoopbackReply::json(202, "{}"));
  const std::optional<ApiAnswer> sent = send(getOf("/api/auth/poll"), poll);
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->status, 202);
  EXPECT_EQ(primary.hits(), 2);
  // An answer from the backend resets the gate's attempts to 0.
  EXPECT_EQ(ApiClient::_gates(ApiGatedEndpoint::authPoll).attempts(), 0);
}

TEST_F(ApiClientLoopbackTest, LocalRetryAfterIsTheGatesRemainingWaitRoundedUp) {
  VirtualTime time;
  useBases(primary, fallback, &time);
  ApiBackoff& gate = ApiClient::_gates(ApiGatedEndpoint::messages);
  // Closes the gate with a Retry-After of 10 s.
  gate.recordFailure(time.now(), 10);
  // Leaves 1200 ms, which rounds up to "2". After another 900 ms, 300 ms remain, which gives "1".
  time.advance(gate.remaining(time.now()) - 1200ms);
  const ApiSendOptions read{.gate = ApiGatedEndpoint::messages};
  EXPECT_EQ(send(getOf("/api/messages"), read)->header("retry-after"), "2");
  time.advance(900ms);
  EXPECT_EQ(send(getOf("/api/messages"), read)->header("retry-after"), "1");
  EXPECT_EQ(primary.hits(), 0);
}

TEST_F(ApiClientLoopbackTest, RetryAfterOfAGatedAnswerHoldsTheGate) {
  VirtualTime time;
  useBases(primary, fallback, &time);
  // A backend 429 with Retry-After 3600 is recorded on the `flags` gate.
  primary.on("GET", "/api/flags", LoopbackReply::json(429, "{}", {{"Retry-After", "3600"}}));
  EXPECT_EQ(send(getOf("/api/flags"), {.gate = ApiGatedEndpoint::flags})->status, 429);
  const auto held = ApiClient::_gates(ApiGatedEndpoint::flags).remaining(time.now());
  // The gate holds for at least the Retry-After, and the test accepts up to 4500 s.
  EXPECT_GE(held, 3600s);
  EXPECT_LE(held, 4500s);
  EXPECT_EQ(fallback.hits(), 0);  // a 429 is an answer: not retried on the other base
}

TEST_F(ApiClientLoopbackTest, SingleFlightSharesOneRequestPerKey) {
  primary.on("GET", "/api/flags", LoopbackReply::json(200, R"({"beta":true})"));
  auto readFlags = [](QString token) {
    return [token] { return ApiClient::_getJson("/api/flags", {.headers = ApiClient::_authHeaders(token)}); };
  };
  auto& flights = ApiClient::_readFlights();
  // Two runs with the same key get the same pending result, while another key gets its own.
  PendingResult<std::optional<Json>> a = flights.run("flags:t", readFlags("t"));
  PendingResult<std::optional<Json>> b = flights.run("flags:t", readFlags("t"));
  PendingResult<std::optional<Json>> other = flights.run("flags:u", readFlags("u"));
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a == other);
  const std::optional<Json> first = testing::awaitTask(a.result());
  const std::optional<Json> second = testing::awaitTask(b.result());
  ASSERT_TRUE(first);
  EXPECT_EQ(first, second);
  EXPECT_EQ((*first)["beta"], true);
  testing::awaitTask(other.result());
  // One request for "flags:t" and one for "flags:u".
  EXPECT_EQ(primary.hits("GET", "/api/flags"), 2);
  // The entry is gone once its request has ended.
  EXPECT_FALSE(flights.running("flags:t"));

  // A failing action: both callers get its error, and no entry stays.
  auto failing = []() -> QCoro::Task<std::optional<Json>> {
    auto read = ApiClient::_getJson("/api/flags");
    co_await read;
    throw std::runtime_error("flags unreadable");
  };
  // Both callers share one failing run and see its exception, so the count rises by only one.
  auto x = flights.run("flags:x", failing);
  auto y = flights.run("flags:x", failing);
  EXPECT_THROW(testing::awaitTask(x.result()), std::runtime_error);
  EXPECT_THROW(testing::awaitTask(y.result()), std::runtime_error);
  EXPECT_FALSE(flights.running("flags:x"));
  EXPECT_EQ(primary.hits("GET", "/api/flags"), 3);
  // After completion a call starts a new request.
  testing::awaitTask(flights.run("flags:t", readFlags("t")).result());
  EXPECT_EQ(primary.hits("GET", "/api/flags"), 4);
}

TEST(ApiClientTlsTest, TrustedCertificateAnswersAndAnUntrustedOneMovesOn) {
  testing::qtApp();
  const auto trusted = testing::LoopbackTlsIdentity::make("Ostrel test trusted");
  const auto untrusted = testing::LoopbackTlsIdentity::make("Ostrel test untrusted");
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  // Only the trusted identity's CA is added to Qt's default TLS configuration.
  tls.addCaCertificates(QSslCertificate::fromData(trusted.caPem()));
  QSslConfiguration::setDefaultConfiguration(tls);

  LoopbackBackend impostor(&untrusted);
  LoopbackBackend backend(&trusted);
  impostor.on("GET", "/api/geo", LoopbackReply::json(200, R"({"from":"impostor"})"));
  backend.on("GET", "/api/geo", LoopbackReply::json(200, R"({"from":"backend"})"));
  // The untrusted server is the primary.
  ApiClient::setUpForTests({.bases = {impostor.base(), backend.base()}});

  // The handshake with the primary fails, which gives no answer, so the idempotent GET goes on to
  // index 1.
  const auto geo = testing::awaitTask(ApiClient::_getJson("/api/geo", {.timeout = 5s}));
  ASSERT_TRUE(geo);
  EXPECT_EQ((*geo)["from"], "backend");
  EXPECT_EQ(impostor.hits(), 0);  // the handshake failed before any request
  EXPECT_EQ(ApiClient::_lastGoodBase(), 1);
  // Not a fixture test, so it resets the client and the deployment itself.
  ApiClient::setUpForTests({});
  DeploymentSettings::restoreDefaults();
}

}  // namespace
}  // namespace ostrel::ui
