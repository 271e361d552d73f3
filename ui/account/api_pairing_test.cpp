// The pairing operations against loopback bases: the requests they send, the
// local answers that send nothing, and every answer mapped to its status.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "ui/account/testing/account_test_env.h"
#include "ui/api/api_client.h"
#include "ui/api/testing/loopback_backend.h"
#include "ui/records/deployment_settings.h"

namespace ostrel::ui {

// gtest uses a matching PrintTo overload to print values in failure messages, so a failed
// EXPECT_EQ on these results shows their fields. Enums print as numbers, and an absent payload
// prints as "none".
void PrintTo(const LinkCreateResult& r, std::ostream* out) {
  *out << "{" << int(r.status) << ", " << r.code.toStdString() << ", " << r.url.toStdString() << ", " << r.expiresIn
       << "}";
}
void PrintTo(const LinkStatusResult& r, std::ostream* out) {
  *out << "{" << int(r.state) << ", " << r.deviceName.toStdString() << ", " << r.expiresIn << "}";
}
void PrintTo(const LinkApproveResult& r, std::ostream* out) {
  *out << "{" << int(r.status) << ", " << r.deviceName.toStdString() << "}";
}
void PrintTo(const LinkPoll& r, std::ostream* out) {
  *out << "{" << int(r.status) << ", " << (r.payload ? r.payload->dump() : "none") << "}";
}
void PrintTo(const TvPairResult& r, std::ostream* out) {
  *out << "{" << int(r.status) << ", " << r.deviceName.toStdString() << ", " << r.isDesktop << "}";
}

namespace {

using testing::awaitTask;
using testing::LoopbackBackend;
using testing::LoopbackReply;

// A 20-character code using '-' and '_' that passes every local check and goes into query strings
// unchanged.
const QString kCode = QStringLiteral("Ab-_cdefghijklmnop12");  // 20 characters
// A second valid code. It shows that a different code gets its own claim secret, and that a link
// URL must name the code that was created.
const QString kOther = QStringLiteral("zyxwvutsrqponmlkjihg");
// Too short for the local checks, so calls with it are answered without a request.
const QString kShort = QStringLiteral("abcdefghijklmno");  // 15 characters
// Device id given to the backend; the claim test expects a device name ending in its first four
// characters.
constexpr char kDeviceId[] = "0123456789abcdef0123456789abcdef";

class ApiPairingTest : public testing::AccountTestEnv {
 protected:
  // Order matters: first the account environment, then the backend seeded with the device id and
  // started, and only then the client, pointed at both loopback bases.
  void SetUp() override {
    AccountTestEnv::SetUp();
    useBackend({{"deviceId", QString(kDeviceId)}});
    start();
    freshClient();
  }
  // Undoes SetUp in reverse: clears the client's test setup and restores the deployment settings
  // before the account environment is torn down.
  void TearDown() override {
    ApiClient::setUpForTests({});
    DeploymentSettings::restoreDefaults();
    AccountTestEnv::TearDown();
  }

  // Both bases, open gates on the fixture's virtual time.
  void freshClient() { ApiClient::setUpForTests({.bases = {primary.base(), fallback.base()}, .time = &time}); }

  // Requests across both bases, used to show that a call sent nothing or at least one request.
  int sent() { return primary.hits() + fallback.hits(); }
  // Only the primary's requests; the tests that read requests expect the primary to answer.
  testing::LoopbackRequest lastRequest() { return primary.requests().last(); }
  static Json bodyOf(const testing::LoopbackRequest& request) { return Json::parse(request.body.toStdString()); }

  // Two loopback servers acting as the client's primary and fallback API bases.
  LoopbackBackend primary;
  LoopbackBackend fallback;
};

// Every call here is rejected before sending. An empty token gives unauthorized. A code that is 15
// characters long, has '=' appended or has a leading space gives expired, invalid or badNonce,
// depending on the call. No request reaches either base, and the rejected claim leaves no claim
// secret behind.
TEST_F(ApiPairingTest, InvalidInputIsAnsweredLocally) {
  EXPECT_EQ(awaitTask(ApiClient::linkCreate("")).status, LinkCreateStatus::unauthorized);
  EXPECT_EQ(awaitTask(ApiClient::linkStatus("", kCode)).state, LinkState::unauthorized);
  EXPECT_EQ(awaitTask(ApiClient::linkStatus("t", kShort)).state, LinkState::expired);
  EXPECT_EQ(awaitTask(ApiClient::linkApprove("", kCode, true)).status, LinkApproveStatus::unauthorized);
  EXPECT_EQ(awaitTask(ApiClient::linkApprove("t", kCode + "=", true)).status, LinkApproveStatus::expired);
  EXPECT_EQ(awaitTask(ApiClient::linkClaim(kShort)), LinkClaimStatus::invalid);
  EXPECT_EQ(awaitTask(ApiClient::linkPoll(" " + kCode)).status, LinkPollStatus::expired);
  EXPECT_EQ(awaitTask(ApiClient::tvPairInfo("", kCode)).status, TvPairStatus::unauthorized);
  EXPECT_EQ(awaitTask(ApiClient::tvPairInfo("t", kShort)).status, TvPairStatus::badNonce);
  EXPECT_EQ(awaitTask(ApiClient::tvPairApprove("", kCode)).status, TvPairStatus::unauthorized);
  EXPECT_EQ(awaitTask(ApiClient::tvPairApprove("t", kShort)).status, TvPairStatus::badNonce);
  EXPECT_EQ(sent(), 0);
  EXPECT_FALSE(ApiClient::_linkClaimSecrets().contains(kShort));
}

// One case per call, checking method, target, Bearer header and JSON body. Create posts an empty
// JSON object. The GET calls put the code or nonce in the query and send no body. The poll sends
// no Authorization header at all, which the empty expected value checks.
TEST_F(ApiPairingTest, RequestsCarryTheirPathBodyAndHeaders) {
  struct Case {
    const char* name;
    std::function<void()> call;
    QByteArray method;
    QByteArray target;
    QByteArray authorization;
    std::optional<Json> body;
  };
  const Case cases[] = {
      {"create", [] { awaitTask(ApiClient::linkCreate("t1")); }, "POST", "/api/auth/link/create", "Bearer t1",
       Json::object()},
      {"status", [] { awaitTask(ApiClient::linkStatus("t2", kCode)); }, "GET",
       "/api/auth/link/status?code=" + kCode.toUtf8(), "Bearer t2", std::nullopt},
      {"approve", [] { awaitTask(ApiClient::linkApprove("t3", kCode, false)); }, "POST", "/api/auth/link/approve",
       "Bearer t3", Json{{"code", kCode.toStdString()}, {"allow", false}}},
      {"tv info", [] { awaitTask(ApiClient::tvPairInfo("t4", kCode)); }, "GET",
       "/api/auth/tv/info?nonce=" + kCode.toUtf8(), "Bearer t4", std::nullopt},
      {"tv approve", [] { awaitTask(ApiClient::tvPairApprove("t5", kCode)); }, "POST", "/api/auth/tv/approve",
       "Bearer t5", Json{{"nonce", kCode.toStdString()}}},
      {"poll", [] { awaitTask(ApiClient::linkPoll(kCode)); }, "GET", "/api/auth/poll?nonce=" + kCode.toUtf8(), {},
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.call();
    const testing::LoopbackRequest request = lastRequest();
    EXPECT_EQ(request.method, c.method);
    EXPECT_EQ(request.target, c.target);
    EXPECT_EQ(request.header("Authorization"), c.authorization);
    // Calls with a body must also mark it as JSON.
    if (c.body) {
      EXPECT_EQ(request.header("Content-Type"), "application/json");
      EXPECT_EQ(bodyOf(request), *c.body);
    } else {
      EXPECT_TRUE(request.body.isEmpty());
    }
  }
}

// One claim secret per code: both claims of kCode send the same secret in the body, and both polls
// send it in a header with no Authorization. The claim of kOther gets a different secret, and the
// client keeps kCode's secret, as the last check shows.
TEST_F(ApiPairingTest, OneClaimSecretPerCodeInTheClaimAndEveryPoll) {
  primary.on("POST", "/api/auth/link/claim", LoopbackReply::json(200, R"({"status":"claimed"})"));
  primary.on("GET", "/api/auth/poll", LoopbackReply::json(200, R"({"status":"waiting"})"));
  EXPECT_EQ(awaitTask(ApiClient::linkClaim(kCode)), LinkClaimStatus::claimed);
  EXPECT_EQ(awaitTask(ApiClient::linkClaim(kCode)), LinkClaimStatus::claimed);
  awaitTask(ApiClient::linkPoll(kCode));
  awaitTask(ApiClient::linkPoll(kCode));
  awaitTask(ApiClient::linkClaim(kOther));

  const QList<testing::LoopbackRequest> requests = primary.requests();
  // Two claims, two polls and one claim, in that order, all on the primary.
  ASSERT_EQ(requests.size(), 5);
  const Json first = bodyOf(requests[0]);
  const QString secret = QString::fromStdString(first["claim_secret"].get<std::string>());
  EXPECT_EQ(secret.size(), 43);
  EXPECT_FALSE(secret.contains('='));
  // The claim body has exactly these four fields and is sent without Authorization.
  EXPECT_EQ(first, (Json{{"code", kCode.toStdString()},
                         {"device_id", kDeviceId},
                         {"device_name", "Windows \u00B7 0123"},
                         {"claim_secret", secret.toStdString()}}));
  EXPECT_TRUE(requests[0].header("Authorization").isNull());
  EXPECT_EQ(bodyOf(requests[1])["claim_secret"], secret.toStdString());
  EXPECT_EQ(requests[2].header("X-Ostrel-Link-Secret"), secret.toUtf8());
  EXPECT_EQ(requests[3].header("X-Ostrel-Link-Secret"), secret.toUtf8());
  EXPECT_TRUE(requests[2].header("Authorization").isNull());
  EXPECT_NE(bodyOf(requests[4])["claim_secret"], secret.toStdString());
  EXPECT_EQ(ApiClient::_linkClaimSecret(kCode), secret);
}

// Table of answers and the result each must give, grouped by call. Create keeps a positive
// lifetime and cuts 90.9 to 90. A lifetime of 0, -5 or 0.9, a missing one, or one sent as text
// gives the 300 s of made. The URL must be a link naming the created code, so another code, a tv
// link or a short code give the default result.
TEST_F(ApiPairingTest, AnswersMapToStatuses) {
  const QByteArray link = "ostrel://link?c=" + kCode.toUtf8();
  // Builds a 200 create answer with kCode and its link, plus any extra fields such as a lifetime.
  const auto created = [&](const QByteArray& extra) {
    return LoopbackReply::json(200, R"({"code":")" + kCode.toUtf8() + R"(","url":")" + link + "\"" + extra + "}");
  };
  // Builds a create answer with any code and URL and a 60 s lifetime, for the cases that vary the
  // URL.
  const auto createdWith = [](const QByteArray& code, const QByteArray& url) {
    return LoopbackReply::json(200, R"({"code":")" + code + R"(","url":")" + url + R"(","expires_in":60})");
  };
  // Expected result when the answer's lifetime is missing or unusable: the given code and link
  // with 300 s.
  const LinkCreateResult made{LinkCreateStatus::created, kCode, QString::fromUtf8(link), 300};
  // The expect helpers return checks to run later, once the case's reply is in place; each lambda
  // holds its own copy of the expected value.
  const auto expectCreate = [](LinkCreateResult expected) {
    return [expected] { EXPECT_EQ(awaitTask(ApiClient::linkCreate("t")), expected); };
  };
  const auto expectStatus = [](LinkStatusResult expected) {
    return [expected] { EXPECT_EQ(awaitTask(ApiClient::linkStatus("t", kCode)), expected); };
  };
  const auto expectApprove = [](bool allow, LinkApproveResult expected) {
    return [allow, expected] { EXPECT_EQ(awaitTask(ApiClient::linkApprove("t", kCode, allow)), expected); };
  };
  const auto expectClaim = [](LinkClaimStatus expected) {
    return [expected] { EXPECT_EQ(awaitTask(ApiClient::linkClaim(kCode)), expected); };
  };
  const auto expectPoll = [](LinkPoll expected) {
    return [expected] { EXPECT_EQ(awaitTask(ApiClient::linkPoll(kCode)), expected); };
  };
  // One helper for both TV calls: approve picks tvPairApprove, otherwise tvPairInfo, and both
  // yield the same result type.
  const auto expectTv = [](bool approve, TvPairResult expected) {
    return [approve, expected] {
      auto call = approve ? ApiClient::tvPairApprove("t", kCode) : ApiClient::tvPairInfo("t", kCode);
      EXPECT_EQ(awaitTask(std::move(call)), expected);
    };
  };
  // Default results, expected wherever an answer cannot be read as any known status.
  const LinkCreateResult noCreate{};
  const LinkStatusResult noStatus{};
  const LinkApproveResult noApprove{};
  const TvPairResult noTv{};
  using S = LinkState;
  using A = LinkApproveStatus;
  using C = LinkClaimStatus;
  using P = LinkPollStatus;
  using T = TvPairStatus;

  // check runs the call and compares its result; method and path say where the reply is
  // registered.
  struct Case {
    const char* name;
    QByteArray method;
    QByteArray path;
    LoopbackReply reply;
    std::function<void()> check;
  };
  // Link status words are matched exactly, so "Claimed" gives the default. For status, approve and
  // claim, a 404 means expired only when the body has an error key. A 409 on approve is notClaimed
  // only for "not_claimed" and used otherwise. Approve reports denied when allow is false or the
  // backend says denied. Poll treats any 404 object as expired and "denied" as denied. TV info
  // sets isDesktop only for the exact "desktop" and drops fields of the wrong type.
  const Case cases[] = {
      {"create 120 s", "POST", "/api/auth/link/create", created(R"(,"expires_in":120)"),
       expectCreate({LinkCreateStatus::created, kCode, QString::fromUtf8(link), 120})},
      {"create 0 s", "POST", "/api/auth/link/create", created(R"(,"expires_in":0)"), expectCreate(made)},
      {"create -5 s", "POST", "/api/auth/link/create", created(R"(,"expires_in":-5)"), expectCreate(made)},
      {"create no lifetime", "POST", "/api/auth/link/create", created(""), expectCreate(made)},
      {"create lifetime as text", "POST", "/api/auth/link/create", created(R"(,"expires_in":"90")"),
       expectCreate(made)},
      {"create 0.9 s", "POST", "/api/auth/link/create", created(R"(,"expires_in":0.9)"), expectCreate(made)},
      {"create 90.9 s", "POST", "/api/auth/link/create", created(R"(,"expires_in":90.9)"),
       expectCreate({LinkCreateStatus::created, kCode, QString::fromUtf8(link), 90})},
      {"create web link", "POST", "/api/auth/link/create",
       createdWith(kCode.toUtf8(), "https://www.ostrel.app/go/link/?c=" + kCode.toUtf8()),
       expectCreate({LinkCreateStatus::created, kCode, "https://www.ostrel.app/go/link/?c=" + kCode, 60})},
      {"create other code in url", "POST", "/api/auth/link/create",
       createdWith(kCode.toUtf8(), "ostrel://link?c=" + kOther.toUtf8()), expectCreate(noCreate)},
      {"create tv link", "POST", "/api/auth/link/create", createdWith(kCode.toUtf8(), "ostrel://tv?n=" + kCode.toUtf8()),
       expectCreate(noCreate)},
      {"create short code", "POST", "/api/auth/link/create",
       createdWith(kShort.toUtf8(), "ostrel://link?c=" + kShort.toUtf8()), expectCreate(noCreate)},
      {"create not JSON", "POST", "/api/auth/link/create", LoopbackReply{200, {}, "<html>"}, expectCreate(noCreate)},
      {"create 401", "POST", "/api/auth/link/create", LoopbackReply::json(401, "{}"),
       expectCreate({LinkCreateStatus::unauthorized})},
      {"create 403", "POST", "/api/auth/link/create", LoopbackReply::json(403, "{}"),
       expectCreate({LinkCreateStatus::noAccount})},
      {"create 429", "POST", "/api/auth/link/create", LoopbackReply::json(429, "{}"),
       expectCreate({LinkCreateStatus::rateLimited})},
      {"create 500", "POST", "/api/auth/link/create", LoopbackReply::json(500, "{}"), expectCreate(noCreate)},
      {"create no answer", "POST", "/api/auth/link/create", LoopbackReply::closing(), expectCreate(noCreate)},

      {"status claimed", "GET", "/api/auth/link/status",
       LoopbackReply::json(200, R"({"status":"claimed","device_name":"Pixel","expires_in":42})"),
       expectStatus({S::claimed, "Pixel", 42})},
      {"status waiting", "GET", "/api/auth/link/status", LoopbackReply::json(200, R"({"status":"waiting"})"),
       expectStatus({S::waiting})},
      {"status approved", "GET", "/api/auth/link/status", LoopbackReply::json(200, R"({"status":"approved"})"),
       expectStatus({S::approved})},
      {"status denied", "GET", "/api/auth/link/status", LoopbackReply::json(200, R"({"status":"denied"})"),
       expectStatus({S::denied})},
      {"status unknown word", "GET", "/api/auth/link/status",
       LoopbackReply::json(200, R"({"status":"Claimed","device_name":"x"})"), expectStatus(noStatus)},
      {"status 401", "GET", "/api/auth/link/status", LoopbackReply::json(401, "{}"), expectStatus({S::unauthorized})},
      {"status 403", "GET", "/api/auth/link/status", LoopbackReply::json(403, "{}"), expectStatus({S::notOwner})},
      {"status 404 bare", "GET", "/api/auth/link/status", LoopbackReply::json(404, "{}"), expectStatus(noStatus)},
      {"status 404 keyed", "GET", "/api/auth/link/status", LoopbackReply::json(404, R"({"error":"expired"})"),
       expectStatus({S::expired})},
      {"status 429", "GET", "/api/auth/link/status", LoopbackReply::json(429, "{}"), expectStatus({S::rateLimited})},
      {"status 503", "GET", "/api/auth/link/status", LoopbackReply::json(503, "{}"), expectStatus(noStatus)},

      {"approve allowed", "POST", "/api/auth/link/approve",
       LoopbackReply::json(200, R"({"ok":true,"device_name":"Pixel"})"), expectApprove(true, {A::approved, "Pixel"})},
      {"approve denied by us", "POST", "/api/auth/link/approve", LoopbackReply::json(200, R"({"ok":true})"),
       expectApprove(false, {A::denied})},
      {"approve denied by backend", "POST", "/api/auth/link/approve",
       LoopbackReply::json(200, R"({"ok":true,"denied":true})"), expectApprove(true, {A::denied})},
      {"approve not ok", "POST", "/api/auth/link/approve", LoopbackReply::json(200, R"({"ok":"true"})"),
       expectApprove(true, noApprove)},
      {"approve 409 not claimed", "POST", "/api/auth/link/approve",
       LoopbackReply::json(409, R"({"error":"not_claimed"})"), expectApprove(true, {A::notClaimed})},
      {"approve 409 other", "POST", "/api/auth/link/approve", LoopbackReply::json(409, R"({"error":"already"})"),
       expectApprove(true, {A::used})},
      {"approve 409 bare", "POST", "/api/auth/link/approve", LoopbackReply{409, {}, ""},
       expectApprove(true, {A::used})},
      {"approve 404 keyed", "POST", "/api/auth/link/approve", LoopbackReply::json(404, R"({"error":"gone"})"),
       expectApprove(true, {A::expired})},
      {"approve 404 bare", "POST", "/api/auth/link/approve", LoopbackReply{404, {}, "Not Found"},
       expectApprove(true, noApprove)},
      {"approve 401", "POST", "/api/auth/link/approve", LoopbackReply::json(401, "{}"),
       expectApprove(true, {A::unauthorized})},
      {"approve 403", "POST", "/api/auth/link/approve", LoopbackReply::json(403, "{}"),
       expectApprove(true, {A::notOwner})},
      {"approve 429", "POST", "/api/auth/link/approve", LoopbackReply::json(429, "{}"),
       expectApprove(false, {A::rateLimited})},

      {"claim claimed", "POST", "/api/auth/link/claim", LoopbackReply::json(200, R"({"status":"claimed"})"),
       expectClaim(C::claimed)},
      {"claim other word", "POST", "/api/auth/link/claim", LoopbackReply::json(200, R"({"status":"ok"})"),
       expectClaim(C::unavailable)},
      {"claim 400", "POST", "/api/auth/link/claim", LoopbackReply::json(400, "{}"), expectClaim(C::invalid)},
      {"claim 404 keyed", "POST", "/api/auth/link/claim", LoopbackReply::json(404, R"({"error":"expired"})"),
       expectClaim(C::expired)},
      {"claim 404 bare", "POST", "/api/auth/link/claim", LoopbackReply::json(404, "{}"), expectClaim(C::unavailable)},
      {"claim same device", "POST", "/api/auth/link/claim", LoopbackReply::json(409, R"({"error":"same_device"})"),
       expectClaim(C::sameDevice)},
      {"claim taken", "POST", "/api/auth/link/claim", LoopbackReply::json(409, R"({"error":"claimed"})"),
       expectClaim(C::takenByOther)},
      {"claim 429", "POST", "/api/auth/link/claim", LoopbackReply::json(429, "{}"), expectClaim(C::rateLimited)},
      {"claim 502", "POST", "/api/auth/link/claim", LoopbackReply::json(502, "{}"), expectClaim(C::unavailable)},

      {"poll waiting", "GET", "/api/auth/poll", LoopbackReply::json(200, R"({"status":"waiting"})"),
       expectPoll({P::pending})},
      {"poll no status", "GET", "/api/auth/poll", LoopbackReply::json(200, "{}"), expectPoll({P::pending})},
      {"poll approved", "GET", "/api/auth/poll", LoopbackReply::json(200, R"({"status":"ok","token":"s"})"),
       expectPoll({P::approved, Json{{"status", "ok"}, {"token", "s"}}})},
      {"poll denied", "GET", "/api/auth/poll", LoopbackReply::json(200, R"({"status":"denied"})"),
       expectPoll({P::denied})},
      {"poll list", "GET", "/api/auth/poll", LoopbackReply::json(200, "[]"), expectPoll({P::unavailable})},
      {"poll 404 object", "GET", "/api/auth/poll", LoopbackReply::json(404, "{}"), expectPoll({P::expired})},
      {"poll 404 text", "GET", "/api/auth/poll", LoopbackReply{404, {}, "Not Found"}, expectPoll({P::unavailable})},
      {"poll 401", "GET", "/api/auth/poll", LoopbackReply::json(401, R"({"error":"x"})"), expectPoll({P::unavailable})},
      {"poll 429", "GET", "/api/auth/poll", LoopbackReply::json(429, "{}"), expectPoll({P::unavailable})},
      {"poll 500", "GET", "/api/auth/poll", LoopbackReply::json(500, R"({"status":"ok"})"),
       expectPoll({P::unavailable})},

      {"tv info desktop", "GET", "/api/auth/tv/info",
       LoopbackReply::json(200, R"({"device_name":"Living room","form_factor":"desktop"})"),
       expectTv(false, {T::pending, "Living room", true})},
      {"tv info odd fields", "GET", "/api/auth/tv/info",
       LoopbackReply::json(200, R"({"device_name":7,"form_factor":"Desktop"})"), expectTv(false, {T::pending})},
      {"tv info not JSON", "GET", "/api/auth/tv/info", LoopbackReply{200, {}, "ok"}, expectTv(false, noTv)},
      {"tv info 400", "GET", "/api/auth/tv/info", LoopbackReply::json(400, "{}"), expectTv(false, {T::badNonce})},
      {"tv info 401", "GET", "/api/auth/tv/info", LoopbackReply::json(401, "{}"), expectTv(false, {T::unauthorized})},
      {"tv info 403", "GET", "/api/auth/tv/info", LoopbackReply::json(403, "{}"), expectTv(false, {T::noAccount})},
      {"tv info 404 other", "GET", "/api/auth/tv/info", LoopbackReply::json(404, R"({"error":"gone"})"),
       expectTv(false, noTv)},
      {"tv info 409", "GET", "/api/auth/tv/info", LoopbackReply::json(409, "{}"), expectTv(false, {T::used})},
      {"tv info 429", "GET", "/api/auth/tv/info", LoopbackReply::json(429, "{}"), expectTv(false, {T::rateLimited})},
      {"tv approve ok", "POST", "/api/auth/tv/approve", LoopbackReply::json(200, R"({"device_name":"TV"})"),
       expectTv(true, {T::approved, "TV", false})},
      {"tv approve unknown", "POST", "/api/auth/tv/approve", LoopbackReply::json(404, R"({"error":"unknown"})"),
       expectTv(true, {T::unknown})},
      {"tv approve no answer", "POST", "/api/auth/tv/approve", LoopbackReply::closing(), expectTv(true, noTv)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freshClient();  // open gates: a throttled answer must not decide the next case
    // Registers this case's reply on the primary; a closing reply is mirrored on the fallback just
    // below, so that the call ends with no answer at all.
    primary.on(c.method, c.path, c.reply);
    // The fallback is asked only when the primary gives no answer, and then
    // gives none either.
    if (c.reply.closeWithoutAnswer) fallback.on(c.method, c.path, LoopbackReply::closing());
    const int before = sent();
    c.check();
    // At least one request per case shows that none of these results came from a local check.
    EXPECT_GE(sent(), before + 1);
  }
}

// Each call has its own gate. Two 503s close the link-status gate, so the next status call answers
// rateLimited at once without a request, while the poll, on its own gate, still goes out. A
// failure recorded straight on the poll gate makes the next poll unavailable without a request.
// After 40 s of virtual time, polling reaches the backend again.
TEST_F(ApiPairingTest, StatusAndPollPassTheirGates) {
  primary.on("GET", "/api/auth/link/status", LoopbackReply::json(503, "{}"));
  // Both bases answer 503, whichever one the status call reaches.
  fallback.on("GET", "/api/auth/link/status", LoopbackReply::json(503, "{}"));
  primary.on("GET", "/api/auth/poll", LoopbackReply::json(200, R"({"status":"waiting"})"));
  EXPECT_EQ(awaitTask(ApiClient::linkStatus("t", kCode)).state, LinkState::unavailable);
  const int statusRequests = sent();
  // The closed link-status gate answers at once without a request.
  EXPECT_EQ(awaitTask(ApiClient::linkStatus("t", kCode)).state, LinkState::rateLimited);
  EXPECT_EQ(sent(), statusRequests);
  // The poll has a gate of its own, still open.
  EXPECT_EQ(awaitTask(ApiClient::linkPoll(kCode)).status, LinkPollStatus::pending);
  EXPECT_EQ(sent(), statusRequests + 1);

  ApiClient::_gates(ApiGatedEndpoint::authPoll).recordFailure(30);
  EXPECT_EQ(awaitTask(ApiClient::linkPoll(kCode)).status, LinkPollStatus::unavailable);
  EXPECT_EQ(sent(), statusRequests + 1);
  time.advance(std::chrono::seconds(40));
  EXPECT_EQ(awaitTask(ApiClient::linkPoll(kCode)).status, LinkPollStatus::pending);
  EXPECT_EQ(sent(), statusRequests + 2);
}

}  // namespace
}  // namespace ostrel::ui
