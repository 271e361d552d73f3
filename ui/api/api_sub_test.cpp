// The configuration bundle call against loopback bases and a stub service.
#include <gtest/gtest.h>

#include "ui/api/api_client.h"
#include "ui/api/testing/api_loopback_fixture.h"

namespace ostrel::ui {
namespace {

using testing::awaitTask;
using testing::LoopbackReply;

class FetchSubTest : public testing::ApiLoopbackTest {
 protected:
  // Every fetch goes through fetchSub with token "t". The answer helper routes only the primary
  // base's GET /api/sub to the given reply.
  SubFetchResult fetch(SubFetchOptions options = {}) { return awaitTask(ApiClient::fetchSub("t", options)); }
  SubFetchResult answer(LoopbackReply reply) {
    primary.on("GET", "/api/sub", std::move(reply));
    return fetch();
  }
};

TEST_F(FetchSubTest, RequestCarriesTheNetworkAndTheWantedCountryInOrder) {
  // The network-state stub answers wifi with generation 7, which the expected headers and query
  // reflect. The spaces around " de " are trimmed, and the country is uppercased.
  fetch({.avoid = "a b", .country = " de "});
  ASSERT_EQ(primary.requests().size(), 1);
  const testing::LoopbackRequest request = primary.requests()[0];
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.target, "/api/sub?avoid=a%20b&country=DE&xhttp=1&network_type=wifi");
  const QList<QByteArray> names = {"Authorization", "X-Ostrel-Network-Type", "X-Ostrel-Network-Generation",
                                   "X-Ostrel-Route-Policy", "X-Ostrel-Subset"};
  // Comparing the headers as an ordered list also checks the order in which fetchSub appends them.
  EXPECT_EQ(headersNamed(request, names), (QList<std::pair<QByteArray, QByteArray>>{{"Authorization", "Bearer t"},
                                                                                   {"X-Ostrel-Network-Type", "wifi"},
                                                                                   {"X-Ostrel-Network-Generation", "7"},
                                                                                   {"X-Ostrel-Route-Policy", "1"},
                                                                                   {"X-Ostrel-Subset", "1"}}));
  // This checks that the network state is fetched from the stub service before the request goes
  // out.
  EXPECT_EQ(Json::parse(service->requests().value(0).toStdString())["method"], "networkState");

  // "deu" and "d1" are dropped by the country normaliser, so no country parameter is sent. In the
  // last case "/", "?", "&", "=" and spaces are percent-encoded, while "(", ")", "*", "!" and "~"
  // pass unchanged.
  const std::pair<SubFetchOptions, QByteArray> cases[] = {
      {{.country = "deu"}, "/api/sub?xhttp=1&network_type=wifi"},
      {{}, "/api/sub?xhttp=1&network_type=wifi"},
      {{.avoidTransport = "xhttp", .country = "d1"}, "/api/sub?avoid_transport=xhttp&xhttp=1&network_type=wifi"},
      {{.avoid = " h(1)*!~/?&=", .avoidTransport = "x y", .country = "nl"},
       "/api/sub?avoid=%20h(1)*!~%2F%3F%26%3D&avoid_transport=x%20y&country=NL&xhttp=1&network_type=wifi"},
  };
  for (const auto& [options, target] : cases) {
    fetch(options);
    EXPECT_EQ(primary.requests().last().target, target);
  }
}

TEST_F(FetchSubTest, AnUnknownNetworkIsSentAsUnknownGenerationZero) {
  // An unrecognised type is normalised to "unknown", and a negative generation to 0, in both the
  // header and the query.
  answerNetworkState(R"({"type":"satellite","generation":-4})");
  fetch();
  const testing::LoopbackRequest request = primary.requests().value(0);
  EXPECT_EQ(request.target, "/api/sub?xhttp=1&network_type=unknown");
  EXPECT_EQ(request.header("X-Ostrel-Network-Type"), "unknown");
  EXPECT_EQ(request.header("X-Ostrel-Network-Generation"), "0");
}

TEST_F(FetchSubTest, SweepStartsAtThePrimaryAndMovesOnAfterAServerError) {
  // The fallback becomes the sticky base; a sweep still starts at the primary.
  primary.on("GET", "/api/sub", LoopbackReply::closing());
  fallback.on("GET", "/api/sub", LoopbackReply::json(200, R"({"config":"vless://a"})"));
  ASSERT_EQ(fetch().status, 200);
  ASSERT_EQ(ApiClient::_lastGoodBase(), 1);
  const int primaryHits = primary.hits();

  primary.on("GET", "/api/sub", LoopbackReply::json(503, R"({"error":"busy"})"));
  fallback.on("GET", "/api/sub", LoopbackReply::json(200, R"({"config":"vless://b"})"));
  const SubFetchResult swept = fetch({.sweepAllBases = true});
  EXPECT_EQ(primary.hits(), primaryHits + 1);
  EXPECT_EQ(swept.status, 200);
  EXPECT_EQ(swept.config, "vless://b");

  // Without a sweep the sticky fallback alone is asked.
  fetch();
  EXPECT_EQ(primary.hits(), primaryHits + 1);
}

TEST_F(FetchSubTest, BundleAnswers) {
  const QString hex32 = "0123456789abcdef0123456789abcdef";
  const QString routeId = "route_ctx-0123456789";
  // Members left out of a case expect the reader's defaults: no diagnostic id, an empty tier and a
  // limit of 0.
  struct Case {
    std::string body;
    std::optional<QString> config;
    QStringList configs;
    std::optional<QString> diagnosticContextId = std::nullopt;
    QString tier = "";
    qint64 limit = 0;
  };
  const Case cases[] = {
      {R"({"config":"L1","configs":["L1","","L1","L2",5],"tier":"pro","limit":3.9})", "L1", {"L1", "L2"}, {}, "pro", 3},
      {R"({"config":"L0"})", "L0", {"L0"}},
      {R"({"config":"L0","configs":"L1"})", "L0", {"L0"}},
      {R"({"config":""})", "", {}},
      {R"({})", std::nullopt, {}},
      {R"({"configs":[null,"L3"],"config":null})", std::nullopt, {"L3"}},
      {R"({"config":"L1","diagnostic_context_id":")" + hex32.toStdString() + R"("})", "L1", {"L1"}, hex32},
      {R"({"config":"L1","diagnostic_context_id":")" + hex32.toUpper().toStdString() + R"("})", "L1", {"L1"}},
      {R"({"config":"L1","diagnostic_context_id":")" + hex32.left(31).toStdString() + R"("})", "L1", {"L1"}},
      {R"({"config":"L1","diagnostic_context_id":")" + hex32.toStdString() + R"(\n"})", "L1", {"L1"}},
      // A member of the wrong type ends the reading: what came before it stays.
      {R"({"tier":"pro","limit":"5","config":"L1"})", std::nullopt, {}, {}, "pro", 0},
      {R"({"tier":7,"config":"L1"})", std::nullopt, {}},
      {R"({"config":5,"configs":["L1"]})", std::nullopt, {}},
      {R"(not json)", std::nullopt, {}},
      {R"(["L1"])", std::nullopt, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const SubFetchResult result = answer(LoopbackReply::json(200, QByteArray::fromStdString(c.body)));
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.config, c.config);
    EXPECT_EQ(result.configs, c.configs);
    EXPECT_EQ(result.diagnosticContextId, c.diagnosticContextId);
    EXPECT_EQ(result.tier, c.tier);
    EXPECT_EQ(result.limit, c.limit);
  }
}

TEST_F(FetchSubTest, RoutePolicyAndLocationOfABundle) {
  const std::string blocks = R"("diagnostic_context_id":"route_ctx-0123456789","probe":{"deadline_ms":2000},)"
                             R"("race":{"enabled":true},"brake":{"rollout_id":"r","variant":"control"})";
  SubFetchResult result = answer(LoopbackReply::json(
      200, QByteArray::fromStdString(R"({"config":"L1","route_policy":{"version":1,)" + blocks +
                                     R"(},"location":{"requested":"de","served":"NL","fallback":true,"reason":"busy"}})")));
  EXPECT_EQ(result.routeDiagnosticContextId, "route_ctx-0123456789");
  ASSERT_TRUE(result.probePolicy);
  EXPECT_EQ(result.probePolicy->deadlineMs(), 2000);
  EXPECT_TRUE(result.connectRacePolicy.enabled());
  ASSERT_TRUE(result.retryBrakePolicy);
  EXPECT_EQ(result.retryBrakePolicy->variant(), "control");
  EXPECT_EQ(result.location, (SubLocation{"DE", QString("NL"), true, ExitLocationReason::busy}));

  // With version 2, every policy block reads as its default, and the three-letter requested
  // country makes the whole location none.
  result = answer(LoopbackReply::json(200, QByteArray::fromStdString(R"({"route_policy":{"version":2,)" + blocks +
                                                                     R"(},"location":{"requested":"deu"}})")));
  EXPECT_EQ(result.routeDiagnosticContextId, std::nullopt);
  EXPECT_EQ(result.probePolicy, std::nullopt);
  EXPECT_EQ(result.connectRacePolicy, ConnectRacePolicy());
  EXPECT_EQ(result.retryBrakePolicy, std::nullopt);
  EXPECT_EQ(result.location, std::nullopt);

  // A route id outside its pattern is dropped; the blocks are still read.
  result = answer(LoopbackReply::json(
      200, R"({"route_policy":{"version":1,"diagnostic_context_id":"short","probe":{"deadline_ms":1000}}})"));
  EXPECT_EQ(result.routeDiagnosticContextId, std::nullopt);
  EXPECT_TRUE(result.probePolicy);
}

TEST_F(FetchSubTest, OtherStatusesAndNoAnswer) {
  struct Case {
    const char* name;
    LoopbackReply reply;
    int status;
    qint64 retryAfter;
    QString error;
    QString tier;
    qint64 limit;
  };
  const Case cases[] = {
      {"device limit", LoopbackReply::json(409, R"({"error":"device_limit"})"), 409, 0, "device_limit", "free", 1},
      {"device limit stated", LoopbackReply::json(409, R"({"error":"device_limit","tier":"pro","limit":5.9})"), 409, 0,
       "device_limit", "pro", 5},
      {"409 not JSON", LoopbackReply{409, {{"Content-Type", "text/html"}}, "<html>"}, 409, 0, "", "", 0},
      {"409 with a text limit", LoopbackReply::json(409, R"({"tier":"pro","limit":"3"})"), 409, 0, "", "pro", 0},
      {"throttled", LoopbackReply::json(429, R"({"error":"rate_limited"})", {{"Retry-After", "7"}}), 429, 7,
       "rate_limited", "", 0},
      {"expired", LoopbackReply::json(401, R"({"error":"unauthorized","tier":"pro","config":"L1"})"), 401, 0,
       "unauthorized", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SubFetchResult result = answer(c.reply);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.retryAfterSeconds, c.retryAfter);
    EXPECT_EQ(result.error, c.error);
    EXPECT_EQ(result.tier, c.tier);
    EXPECT_EQ(result.limit, c.limit);
    EXPECT_EQ(result.config, std::nullopt);
    EXPECT_TRUE(result.configs.isEmpty());
  }

  primary.on("GET", "/api/sub", LoopbackReply::closing());
  fallback.on("GET", "/api/sub", LoopbackReply::closing());
  const SubFetchResult none = fetch();
  // With both bases closing, no answer arrives, so status stays -1 and every other field keeps its
  // default.
  EXPECT_EQ(none.status, -1);
  EXPECT_EQ(none.retryAfterSeconds, 0);
  EXPECT_EQ(none.error, "");
  EXPECT_EQ(none.tier, "");
  EXPECT_EQ(none.limit, 0);
  EXPECT_EQ(none.connectRacePolicy, ConnectRacePolicy());
  EXPECT_GE(fallback.hits(), 1);  // an idempotent request moves on when a base cannot be reached
}

}  // namespace
}  // namespace ostrel::ui
