// The data endpoints against loopback bases.
#include <QSet>
#include <gtest/gtest.h>

#include "ui/api/api_client.h"
#include "ui/api/testing/api_loopback_fixture.h"
#include "ui/settings/app_config.h"

namespace ostrel::ui {
namespace {

using testing::awaitTask;
using testing::LoopbackReply;

class ApiDataTest : public testing::ApiLoopbackTest {
 protected:
  // Parses a recorded request's body as JSON so it can be compared as a value.
  Json bodyOf(const testing::LoopbackRequest& request) { return Json::parse(request.body.toStdString()); }
};

TEST_F(ApiDataTest, LocationsQueryHoldsOnlyValidParts) {
  // One reply serves every case, and each case checks only the last request's target.
  primary.on("GET", "/api/locations", LoopbackReply::json(200, R"({"enabled":true,"countries":[{"code":"de"}]})"));
  struct Case {
    QString language;
    QString selected;
    QByteArray target;
  };
  // Trace: " EN " is trimmed to "en"; "deu" is not a valid selection and is dropped; "en-us" is
  // not a valid language and is dropped; " de " becomes "DE"; the selection comes before the
  // language.
  const Case cases[] = {
      {"en", "", "/api/locations?lang=en"},
      {" EN ", "deu", "/api/locations?lang=en"},
      {"", "de", "/api/locations?selected=DE"},
      {"en-us", " de ", "/api/locations?selected=DE"},
      {"", "", "/api/locations"},
      {"fil", "nl", "/api/locations?selected=NL&lang=fil"},
  };
  for (const Case& c : cases) {
    const LocationsFetchResult result = awaitTask(ApiClient::fetchLocations("t", c.language, c.selected));
    EXPECT_EQ(primary.requests().last().target, c.target);
    EXPECT_EQ(primary.requests().last().header("Authorization"), "Bearer t");
    EXPECT_EQ(result.status, 200);
    ASSERT_TRUE(result.locations);
    // The "de" in the reply is looked up as "DE", so the parsed codes are uppercase.
    EXPECT_EQ(result.locations->byCode("DE")->code, "DE");
  }
}

TEST_F(ApiDataTest, LocationsResultKeepsStatusAndRetryAfterOfEveryAnswer) {
  struct Case {
    const char* name;
    LoopbackReply reply;
    bool locations;
    qint64 retryAfter;
    int status;
  };
  // Status and Retry-After survive even when locations don't: a 503 keeps 9 s, an HTML 200 keeps 3
  // s, and a JSON list gives no locations. A document with enabled false still parses.
  const Case cases[] = {
      {"unavailable", LoopbackReply::json(503, R"({"enabled":true})", {{"Retry-After", "9"}}), false, 9, 503},
      {"not JSON", LoopbackReply{200, {{"Retry-After", "3"}}, "<html>"}, false, 3, 200},
      {"JSON list", LoopbackReply::json(200, "[]"), false, 0, 200},
      {"throttled", LoopbackReply::json(429, "{}", {{"Retry-After", "120"}}), false, 120, 429},
      {"document", LoopbackReply::json(200, R"({"enabled":false,"ttl":5})"), true, 0, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    primary.on("GET", "/api/locations", c.reply);
    const LocationsFetchResult result = awaitTask(ApiClient::fetchLocations("t", "en", ""));
    EXPECT_EQ(result.locations.has_value(), c.locations);
    EXPECT_EQ(result.retryAfterSeconds, c.retryAfter);
    EXPECT_EQ(result.status, c.status);
  }
  // With both bases closing the connection no answer arrives, which the result reports as status
  // -1.
  primary.on("GET", "/api/locations", LoopbackReply::closing());
  fallback.on("GET", "/api/locations", LoopbackReply::closing());
  const LocationsFetchResult none = awaitTask(ApiClient::fetchLocations("t", "en", ""));
  EXPECT_FALSE(none.locations);
  EXPECT_EQ(none.retryAfterSeconds, 0);
  EXPECT_EQ(none.status, -1);
}

TEST_F(ApiDataTest, RouteOutcomeIsSentOnlyForAValidReport) {
  // Twenty characters is the shortest id the pattern accepts.
  const QString id = "route_ctx-0123456789";  // 20 characters
  primary.on("POST", "/api/route/outcome", LoopbackReply::json(200, "{}"));
  struct Case {
    QString token;
    int ordinal;
    QString id;
  };
  const Case refused[] = {
      {"t", 4, id},          {"t", -1, id},         {"t", 0, QString(19, 'a')}, {"t", 0, QString(65, 'a')},
      {"t", 0, id + "."},    {"t", 0, id + "\n"},   {"", 0, id},
  };
  for (const Case& c : refused) awaitTask(ApiClient::reportRouteOutcome(c.token, c.ordinal, c.id, true));
  EXPECT_EQ(requests().size(), 0);

  // Ordinal 3 and a 64-character id are the upper bounds, and both are accepted.
  awaitTask(ApiClient::reportRouteOutcome("t", 3, QString(64, 'Z'), false));
  awaitTask(ApiClient::reportRouteOutcome("t", 0, id, true));
  ASSERT_EQ(primary.requests().size(), 2);
  EXPECT_EQ(primary.requests()[1].body,
            R"({"diagnostic_context_id":"route_ctx-0123456789","candidate_ordinal":0,"success":true})");
  EXPECT_EQ(primary.requests()[1].header("Authorization"), "Bearer t");
  EXPECT_EQ(primary.requests()[1].header("Content-Type"), "application/json");

  // A failed report is swallowed; an idempotent report goes on to the fallback.
  primary.on("POST", "/api/route/outcome", LoopbackReply::closing());
  fallback.on("POST", "/api/route/outcome", LoopbackReply::json(500, "{}"));
  awaitTask(ApiClient::reportRouteOutcome("t", 1, id, false));
  // At least one hit, because retries may reach the fallback more than once.
  EXPECT_GE(fallback.hits("POST", "/api/route/outcome"), 1);

  const qsizetype sent = requests().size();
  awaitTask(ApiClient::reportTransportCanaryOutcome("t", {"not_attempted"}));
  // The canary report adds no request to either base.
  EXPECT_EQ(requests().size(), sent);
}

TEST_F(ApiDataTest, DevicesAnswers) {
  // An empty token or device id returns false without any request.
  EXPECT_FALSE(awaitTask(ApiClient::listDevices("")));
  EXPECT_FALSE(awaitTask(ApiClient::deleteDevice("", "d1")));
  EXPECT_FALSE(awaitTask(ApiClient::deleteDevice("t", "")));
  EXPECT_EQ(requests().size(), 0);

  primary.on("GET", "/api/devices", LoopbackReply::json(200, R"({"devices":[{"current":true}],"limit":3})"));
  const std::optional<Json> devices = awaitTask(ApiClient::listDevices("t"));
  ASSERT_TRUE(devices);
  EXPECT_EQ((*devices)["limit"], 3);

  // Only a boolean true "ok" in a successful answer counts as a deletion.
  const std::pair<LoopbackReply, bool> cases[] = {
      {LoopbackReply::json(200, R"({"ok":true})"), true},
      {LoopbackReply::json(200, R"({"ok":false})"), false},
      {LoopbackReply::json(200, R"({})"), false},
      {LoopbackReply::json(200, R"({"ok":"true"})"), false},
      {LoopbackReply::json(404, R"({"ok":true})"), false},
  };
  for (const auto& [reply, want] : cases) {
    primary.on("POST", "/api/devices/delete", reply);
    EXPECT_EQ(awaitTask(ApiClient::deleteDevice("t", "d1")), want) << reply.body.toStdString();
    EXPECT_EQ(primary.requests().last().body, R"({"device_id":"d1"})");
  }
}

TEST_F(ApiDataTest, FlagsShareOneRequestPerTokenBehindTheirGate) {
  EXPECT_FALSE(awaitTask(ApiClient::fetchFeatureFlags("")));
  EXPECT_FALSE(awaitTask(ApiClient::fetchMessages("")));
  EXPECT_EQ(requests().size(), 0);

  primary.on("GET", "/api/flags", LoopbackReply::json(200, R"({"beta":true})"));
  // All three tasks are created before any is awaited. The two "t" calls share one flight, and "u"
  // gets its own, which makes two hits.
  QCoro::Task<std::optional<Json>> first = ApiClient::fetchFeatureFlags("t");
  QCoro::Task<std::optional<Json>> joined = ApiClient::fetchFeatureFlags("t");
  QCoro::Task<std::optional<Json>> other = ApiClient::fetchFeatureFlags("u");
  EXPECT_EQ(awaitTask(std::move(first)), Json::parse(R"({"beta":true})"));
  EXPECT_EQ(awaitTask(std::move(joined)), Json::parse(R"({"beta":true})"));
  EXPECT_TRUE(awaitTask(std::move(other)));
  EXPECT_EQ(primary.hits("GET", "/api/flags"), 2);
  QSet<QByteArray> bearers;  // the two reads run at once and may arrive in either order
  for (const testing::LoopbackRequest& request : primary.requests()) bearers.insert(request.header("Authorization"));
  EXPECT_EQ(bearers, (QSet<QByteArray>{"Bearer t", "Bearer u"}));

  // A server error closes the gate: the next read is answered locally.
  primary.on("GET", "/api/flags", LoopbackReply::json(503, "{}"));
  // The 503 makes the first read fail and closes the gate. The second read is answered without a
  // request, so the hit count goes from 2 to 3 only.
  EXPECT_FALSE(awaitTask(ApiClient::fetchFeatureFlags("t")));
  EXPECT_FALSE(awaitTask(ApiClient::fetchFeatureFlags("t")));
  EXPECT_EQ(primary.hits("GET", "/api/flags"), 3);
}

TEST_F(ApiDataTest, MessagesQueryNamesTheClient) {
  // The fixture's bases are passed along with the locale stub, so requests still reach the
  // loopback servers; the pt_BR stub yields lang=pt-br.
  ApiClient::setUpForTests({.bases = {primary.base(), fallback.base()}, .platformLocaleName = [] {
                              return QStringLiteral("pt_BR");
                            }});
  const QString version = AppConfig::appVersion;
  const QString build = AppConfig::appBuild;
  AppConfig::appVersion = "1.4.2";
  AppConfig::appBuild = "57";
  primary.on("GET", "/api/messages", LoopbackReply::json(200, R"({"messages":[]})"));
  EXPECT_TRUE(awaitTask(ApiClient::fetchMessages("t")));
  AppConfig::appVersion = "";
  AppConfig::appBuild = "";
  EXPECT_TRUE(awaitTask(ApiClient::fetchMessages("t")));
  // The globals are restored before the first ASSERT, so a failed assertion cannot leave them
  // changed for later tests.
  AppConfig::appVersion = version;
  AppConfig::appBuild = build;
  ASSERT_EQ(primary.requests().size(), 2);
  EXPECT_EQ(primary.requests()[0].target,
            "/api/messages?lang=pt-br&platform=windows&app_version=1.4.2&build_number=57"
            "&capabilities=provisioning_resume_v2");
  EXPECT_EQ(primary.requests()[1].target,
            "/api/messages?lang=pt-br&platform=windows&app_version=&build_number=&capabilities=provisioning_resume_v2");
  EXPECT_EQ(primary.requests()[0].header("Authorization"), "Bearer t");
}

TEST_F(ApiDataTest, GeoAndClientFlags) {
  primary.on("GET", "/api/geo", LoopbackReply::json(200, R"({"success":true,"country_code":"DE"})"));
  primary.on("GET", "/api/client-flags", LoopbackReply::json(200, R"({"a":1})"));

  // " EN" becomes "?lang=en", since the geo language is the first query part, and no Authorization
  // header is sent.
  EXPECT_EQ(awaitTask(ApiClient::geo(false, " EN")), Json::parse(R"({"success":true,"country_code":"DE"})"));
  EXPECT_EQ(primary.requests().last().target, "/api/geo?lang=en");
  EXPECT_TRUE(primary.requests().last().header("Authorization").isNull());

  // "e1" is not a valid language, so no query is added, and the fresh-connection path sends
  // "Connection: close".
  EXPECT_TRUE(awaitTask(ApiClient::geo(true, "e1")));
  EXPECT_EQ(primary.requests().last().target, "/api/geo");
  EXPECT_EQ(primary.requests().last().header("Connection"), "close");

  // A 404 gives nullopt even with a success body, and an array body gives nullopt on both paths.
  primary.on("GET", "/api/geo", LoopbackReply::json(404, R"({"success":true})"));
  EXPECT_FALSE(awaitTask(ApiClient::geo(true, "en")));
  primary.on("GET", "/api/geo", LoopbackReply::json(200, "[1]"));
  EXPECT_FALSE(awaitTask(ApiClient::geo(true, "en")));
  EXPECT_FALSE(awaitTask(ApiClient::geo(false, "en")));

  EXPECT_EQ(awaitTask(ApiClient::clientFlags()), Json::parse(R"({"a":1})"));
  EXPECT_EQ(primary.requests().last().target, "/api/client-flags");
}

TEST_F(ApiDataTest, PushRegistrationAndEvents) {
  primary.on("POST", "/api/push/register", LoopbackReply::json(200, "{}"));
  primary.on("POST", "/api/push/event", LoopbackReply::json(200, "{}"));
  // Each call with an empty token, push token or notification id returns without sending.
  awaitTask(ApiClient::registerPush("", "p"));
  awaitTask(ApiClient::registerPush("t", ""));
  awaitTask(ApiClient::reportPushEvent("", "n1", "tap"));
  awaitTask(ApiClient::reportPushEvent("t", "", "tap"));
  EXPECT_EQ(requests().size(), 0);

  awaitTask(ApiClient::registerPush("t", "p"));
  awaitTask(ApiClient::reportPushEvent("t", "n1", "tap"));
  ASSERT_EQ(primary.requests().size(), 2);
  // The push token goes out under the "fcm_token" key.
  EXPECT_EQ(primary.requests()[0].body, R"({"fcm_token":"p"})");
  EXPECT_EQ(primary.requests()[1].body, R"({"notification_id":"n1","event":"tap"})");
  for (const testing::LoopbackRequest& request : primary.requests()) {
    EXPECT_EQ(request.header("Authorization"), "Bearer t");
  }
}

}  // namespace
}  // namespace ostrel::ui
