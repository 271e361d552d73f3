// The controller's bundle source against loopback bases.
#include "ui/connection/vpn_config_source.h"

#include <gtest/gtest.h>

#include "ui/api/testing/api_loopback_fixture.h"

namespace ostrel::ui {
namespace {

using testing::awaitTask;
using testing::LoopbackReply;

// Each fetch runs against the fixture's primary and fallback loopback bases.
class ApiVpnConfigSourceTest : public testing::ApiLoopbackTest {
 protected:
  ApiVpnConfigSource source;
};

TEST_F(ApiVpnConfigSourceTest, EachAnswerBecomesASnapshot) {
  const QString hex32 = "0123456789abcdef0123456789abcdef";
  // A full bundle with route policy, both diagnostic ids and a location; the case flagged with
  // policies checks that each of these reaches the snapshot.
  const QByteArray bundle =
      R"({"config":"L1","configs":["L1","L2"],"diagnostic_context_id":")" + hex32.toUtf8() +
      R"(","route_policy":{"version":1,"diagnostic_context_id":"route_ctx-0123456789","probe":{"deadline_ms":2000},)"
      R"("race":{"enabled":true},"brake":{"rollout_id":"r","variant":"control"}},)"
      R"("location":{"requested":"de","served":"NL","fallback":true,"reason":"busy"}})";
  struct Case {
    const char* name;
    LoopbackReply reply;
    int status;
    std::optional<QString> config;
    QStringList configs;
    qint64 retryAfter;
    qint64 deviceLimit;
    QString errorKey;
    bool policies;  // the route policy, ids and location of `bundle`
  };
  // The cases cover a 200 bundle, a 409 device limit of 2, a 429 whose Retry-After header of 30
  // becomes retryAfterSeconds, and a closed connection that leaves status at -1 and every other
  // field at its default.
  const Case cases[] = {
      {"a bundle", LoopbackReply::json(200, bundle), 200, "L1", {"L1", "L2"}, 0, 0, "", true},
      {"device limit", LoopbackReply::json(409, R"({"error":"device_limit","limit":2})"), 409, std::nullopt, {}, 0,
       2, "device_limit", false},
      {"throttled", LoopbackReply::json(429, R"({"error":"rate_limited"})", {{"Retry-After", "30"}}), 429,
       std::nullopt, {}, 30, 0, "rate_limited", false},
      {"no answer", LoopbackReply::closing(), -1, std::nullopt, {}, 0, 0, "", false},
  };
  // The fallback base always closes the connection, so each case's answer comes from the primary,
  // and the "no answer" case fails on both bases.
  fallback.on("GET", "/api/sub", LoopbackReply::closing());
  for (const Case& c : cases) {
    // Registering the route again each turn replaces the previous case's reply.
    primary.on("GET", "/api/sub", c.reply);
    const VpnSubscriptionSnapshot snapshot = awaitTask(source.fetch("t", "de"));
    EXPECT_EQ(snapshot.status, c.status) << c.name;
    EXPECT_EQ(snapshot.config, c.config) << c.name;
    EXPECT_EQ(snapshot.configs, c.configs) << c.name;
    EXPECT_EQ(snapshot.retryAfterSeconds, c.retryAfter) << c.name;
    EXPECT_EQ(snapshot.deviceLimit, c.deviceLimit) << c.name;
    EXPECT_EQ(snapshot.errorKey, c.errorKey) << c.name;
    // Each optional policy field is present exactly when the case carries the full bundle.
    EXPECT_EQ(snapshot.diagnosticContextId.has_value(), c.policies) << c.name;
    EXPECT_EQ(snapshot.routeDiagnosticContextId.has_value(), c.policies) << c.name;
    EXPECT_EQ(snapshot.probePolicy.has_value(), c.policies) << c.name;
    EXPECT_EQ(snapshot.connectRacePolicy.enabled(), c.policies) << c.name;
    EXPECT_EQ(snapshot.retryBrakePolicy.has_value(), c.policies) << c.name;
    EXPECT_EQ(snapshot.location.has_value(), c.policies) << c.name;
    // The transport offers stay empty in every case, even for the full bundle.
    EXPECT_FALSE(snapshot.transportCanary) << c.name;
    EXPECT_FALSE(snapshot.sidecarOffer) << c.name;
    if (!c.policies) continue;
    EXPECT_EQ(snapshot.diagnosticContextId, hex32);
    EXPECT_EQ(snapshot.routeDiagnosticContextId, "route_ctx-0123456789");
    EXPECT_EQ(snapshot.probePolicy->deadlineMs(), 2000);
    EXPECT_EQ(snapshot.retryBrakePolicy->variant(), "control");
    // The requested "de" comes back upper-cased as DE, while served keeps the value that was sent.
    EXPECT_EQ(snapshot.location, (SubLocation{"DE", QString("NL"), true, ExitLocationReason::busy}));
  }
}

TEST_F(ApiVpnConfigSourceTest, TheWantedCountryAvoidancesAndSweepReachTheCall) {
  // The primary's 503 makes the sweep move on to the fallback, and the fallback's 200 bundle is
  // what fetch returns.
  primary.on("GET", "/api/sub", LoopbackReply::json(503, R"({"error":"busy"})"));
  fallback.on("GET", "/api/sub", LoopbackReply::json(200, R"({"config":"L9"})"));
  const VpnSubscriptionSnapshot swept =
      awaitTask(source.fetch("t", "nl", {.avoid = "h1", .avoidTransport = "xhttp", .sweepAllBases = true}));
  EXPECT_EQ(swept.config, "L9");
  ASSERT_EQ(primary.requests().size(), 1);
  // The query carries both avoidances and the upper-cased country, plus xhttp and network_type
  // parameters that the call adds itself.
  EXPECT_EQ(primary.requests()[0].target, "/api/sub?avoid=h1&avoid_transport=xhttp&country=NL&xhttp=1&network_type=wifi");
  // The session token travels as a bearer Authorization header, not in the query.
  EXPECT_EQ(primary.requests()[0].header("Authorization"), "Bearer t");
  ASSERT_EQ(fallback.requests().size(), 1);
  // The fallback receives the identical target, so the sweep repeats the request unchanged.
  EXPECT_EQ(fallback.requests()[0].target, primary.requests()[0].target);
}

}  // namespace
}  // namespace ostrel::ui
