/*
 * Tests the configuration builder against a fixed deployment and settings chosen per test. The
 * fixture installs test hosts, in which the fallback API host is named after an address under the
 * wildcard suffix, and by default chooses trackers blocked, local-direct on and an empty country.
 * Each test then changes settings or deployment through the fixture and inspects the built JSON:
 * link parsing, one golden document, the routing rules for setting combinations, the service-host
 * rules, the parameter sanitizers and the fallback list.
 */
#include "ui/connection/config_builder.h"

#include <gtest/gtest.h>

#include "ui/account/testing/account_test_env.h"
#include "ui/connection/sidecar_canary_config.h"
#include "ui/foundation/format_exception.h"
#include "ui/foundation/json.h"
#include "ui/records/deployment_settings.h"
#include "ui/records/testing/vless_link_table.h"
#include "ui/settings/settings.h"

namespace ostrel::ui {
namespace {

using testing::awaitTask;
using testing::kVlessLinks;

// Hosts of our own for the tests: an IP-named fallback API host, and a probe
// origin list whose second entry repeats the primary API host.
DeploymentSettings testDeployment() {
  // The golden document shows these hosts becoming the routing domains in the order api, fallback,
  // probe.
  DeploymentSettings d;
  d.primaryApiHost = "api.test.example";
  d.fallbackApiHost = "198.51.100.7.wild.example";
  d.wildcardDnsSuffix = "wild.example";
  d.staticProbeHost = "probe.test.example";
  return d;
}

class ConfigBuilderTest : public testing::AccountTestEnv {
 protected:
  // The default choice uses an empty country, so local-direct stays off even though the setting is
  // on.
  void SetUp() override {
    AccountTestEnv::SetUp();
    start();
    DeploymentSettings::overrideForTests(testDeployment());
    choose(true, true, "", {});
  }
  void TearDown() override {
    // Both overrides are undone so that later tests start from the real deployment and settings.
    DeploymentSettings::restoreDefaults();
    Settings::_resetForTests();
    AccountTestEnv::TearDown();
  }

  // The country write is awaited because each build reads it afresh through Account::country.
  void choose(bool blockTrackers, bool localDirect, const QString& country, const QStringList& splitDomains) {
    Settings::blockTrackers.setValue(blockTrackers);
    Settings::splitLocalDirect.setValue(localDirect);
    Settings::splitDomains.setValue(splitDomains);
    awaitTask(Account::setCountry(country));
  }

  static Json build(const QString& link) { return Json::parse(buildCoreConfig(link).toStdString()); }
  static Json rules(const QString& link) { return build(link)["routing"]["rules"]; }

  // The failure message of building `link`, or "" when it builds.
  static QString failure(const std::function<void()>& build) {
    try {
      build();
    } catch (const FormatException& e) {
      return e.message();
    }
    return "";
  }

  // A minimal Reality link: only the public key is given, and every other value takes its default.
  static constexpr char kLink[] = "vless://id@h?pbk=K";
};

TEST_F(ConfigBuilderTest, LinkTable) {
  for (const auto& c : kVlessLinks) {
    SCOPED_TRACE(c.link);
    // A table row either expects a failure message or gives the exact server and stream JSON.
    if (c.failure) {
      EXPECT_EQ(failure([&] { buildCoreConfig(c.link); }), c.failure);
      continue;
    }
    const QString text = buildCoreConfig(c.link);
    EXPECT_FALSE(isSidecarRuntimeEnvelope(text));
    const Json doc = Json::parse(text.toStdString());
    const Json& proxy = doc["outbounds"][0];
    EXPECT_EQ(proxy["settings"]["vnext"][0].dump(), c.server);
    EXPECT_EQ(proxy["streamSettings"].dump(), c.stream);
  }
}

TEST_F(ConfigBuilderTest, GoldenDocument) {
  choose(true, true, "ru", {"example.org"});
  // The spaces around the link and the "#Frankfurt" fragment appear nowhere in the golden text.
  const QString link =
      " vless://0b6c1a52-7a7b-4a5e-9b1e-2f1f5b0c9d11@203.0.113.5:2053?security=reality&sni=www.example.com"
      "&fp=firefox&pbk=Abc-_123&sid=6ba85179e30d4fc2&spx=%2F&type=tcp#Frankfurt ";
  // With no qb parameter the rule list ends with the direct-address rule; the ru country adds both
  // the geosites and geoip:ru.
  const QString golden =
      R"({"log":{"loglevel":"warning"},)"
      R"("dns":{"servers":["https://1.1.1.1/dns-query","https://8.8.8.8/dns-query","1.1.1.1"],"queryStrategy":"UseIPv4"},)"
      R"("stats":{},"policy":{"system":{"statsOutboundUplink":true,"statsOutboundDownlink":true}},)"
      R"("metrics":{"tag":"metrics_out"},)"
      R"("inbounds":[{"protocol":"tun","tag":"tun-in","settings":{"name":"ostrel-tun","mtu":1280,)"
      R"("gateway":["172.19.0.1"],"dns":["1.1.1.1"]},"sniffing":{"enabled":true,"destOverride":["http","tls"],)"
      R"("routeOnly":false}},)"
      R"({"protocol":"dokodemo-door","tag":"metrics_in","listen":"127.0.0.1","port":8087,)"
      R"("settings":{"address":"127.0.0.1"}},)"
      R"({"protocol":"socks","tag":"health_in","listen":"127.0.0.1","port":10808,"settings":{"udp":false}}],)"
      R"("outbounds":[{"protocol":"vless","tag":"proxy","settings":{"vnext":[{"address":"203.0.113.5","port":2053,)"
      R"("users":[{"id":"0b6c1a52-7a7b-4a5e-9b1e-2f1f5b0c9d11","flow":"xtls-rprx-vision","encryption":"none"}]}]},)"
      R"("streamSettings":{"network":"tcp","security":"reality","realitySettings":{"serverName":"www.example.com",)"
      R"("fingerprint":"firefox","publicKey":"Abc-_123","shortId":"6ba85179e30d4fc2","spiderX":"/"}}},)"
      R"({"protocol":"freedom","tag":"direct"},{"protocol":"blackhole","tag":"block"}],)"
      R"("routing":{"domainStrategy":"IPIfNonMatch","rules":[)"
      R"({"type":"field","inboundTag":["metrics_in"],"outboundTag":"metrics_out"},)"
      R"({"type":"field","inboundTag":["health_in"],"outboundTag":"proxy"},)"
      R"({"type":"field","outboundTag":"block","ip":["::/0"]},)"
      R"({"type":"field","outboundTag":"block","domain":["geosite:category-ads-all"]},)"
      R"({"type":"field","outboundTag":"proxy","domain":["full:api.test.example","full:198.51.100.7.wild.example",)"
      R"("full:probe.test.example"]},)"
      R"({"type":"field","outboundTag":"proxy","ip":["198.51.100.7/32"]},)"
      R"({"type":"field","outboundTag":"direct","domain":["geosite:category-ru","geosite:category-gov-ru",)"
      R"("domain:example.org"]},)"
      R"({"type":"field","outboundTag":"direct","ip":["geoip:private","geoip:ru"]}]}})";
  EXPECT_EQ(buildCoreConfig(link), golden);
  // The same link and settings always give the same text.
  EXPECT_EQ(buildCoreConfig(link), golden);

  // Suppressing logs changes only the log level; every other byte matches.
  QString quiet = golden;
  quiet.replace(R"({"log":{"loglevel":"warning"},)", R"({"log":{"loglevel":"none"},)");
  EXPECT_EQ(buildCoreConfig(link, {.suppressRuntimeLogs = true}), quiet);

  // As a callback of the link alone, with the default options.
  const CoreConfigBuilder callback = buildCoreConfig;
  // Converting to CoreConfigBuilder keeps the default options, so the output is the same golden
  // text.
  EXPECT_EQ(callback(link), golden);
  EXPECT_FALSE(isSidecarRuntimeEnvelope(golden));
}

TEST_F(ConfigBuilderTest, SettingsCombinations) {
  struct Case {
    bool blockTrackers;
    bool localDirect;
    const char* country;
    QStringList splitDomains;
    const char* direct;     // rule 7's domains, "" when the rule is absent
    const char* directIps;  // rule 8's ips
  };
  // For example, DE with local-direct on gets geoip:de but no direct-domain rule unless split
  // domains are given, because it has no geosite list.
  const Case cases[] = {
      {true, true, "RU", {"example.org"}, R"(["geosite:category-ru","geosite:category-gov-ru","domain:example.org"])",
       R"(["geoip:private","geoip:ru"])"},
      {false, true, " ir ", {}, R"(["geosite:category-ir","geosite:category-gov-ir"])", R"(["geoip:private","geoip:ir"])"},
      {true, true, "DE", {}, "", R"(["geoip:private","geoip:de"])"},
      {true, true, "DE", {"a.example", "b.example"}, R"(["domain:a.example","domain:b.example"])",
       R"(["geoip:private","geoip:de"])"},
      {true, false, "RU", {}, "", R"(["geoip:private"])"},
      {true, false, "RU", {"a.example"}, R"(["domain:a.example"])", R"(["geoip:private"])"},
      {true, true, "OTHER", {}, "", R"(["geoip:private"])"},
      {false, true, "", {}, "", R"(["geoip:private"])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.blockTrackers << c.localDirect << c.country
                                    << c.splitDomains.join(',').toStdString());
    choose(c.blockTrackers, c.localDirect, c.country, c.splitDomains);
    const Json list = rules(kLink);
    std::optional<std::string> trackers, direct, directIps;
    for (const Json& rule : list) {
      // The tracker rule is the only block rule with a domain list.
      if (rule.value("outboundTag", "") == "block" && rule.contains("domain")) trackers = rule["domain"].dump();
      if (rule.value("outboundTag", "") == "direct" && rule.contains("domain")) direct = rule["domain"].dump();
      if (rule.value("outboundTag", "") == "direct" && rule.contains("ip")) directIps = rule["ip"].dump();
    }
    EXPECT_EQ(trackers.has_value(), c.blockTrackers);
    EXPECT_EQ(direct.value_or(""), c.direct);
    EXPECT_EQ(directIps.value_or(""), c.directIps);
    // Rules 1 to 3 and 5, 6 and 8 are always there, in this place.
    ASSERT_EQ(list.size(), 6u + (c.blockTrackers ? 1 : 0) + (direct ? 1 : 0));
    EXPECT_EQ(list.back()["ip"].dump(), c.directIps);
  }
}

TEST_F(ConfigBuilderTest, LocalDirectPreset) {
  EXPECT_EQ(localDirectGeosites("ru"), (QStringList{"category-ru", "category-gov-ru"}));
  EXPECT_EQ(localDirectGeosites("IR"), (QStringList{"category-ir", "category-gov-ir"}));
  EXPECT_EQ(localDirectGeosites("DE"), QStringList{});
  for (const char* country : {"RU", "de", "Xx"}) EXPECT_TRUE(hasLocalDirectPreset(country)) << country;
  for (const char* country : {"", "OTHER", "other"}) EXPECT_FALSE(hasLocalDirectPreset(country)) << country;
}

TEST_F(ConfigBuilderTest, BlockQuicOnlyForQbOne) {
  // qb=1 appends the UDP 443 block as the final rule.
  const Json quic = rules(QString(kLink) + "&qb=1").back();
  EXPECT_EQ(quic.dump(), R"({"type":"field","network":"udp","port":"443","outboundTag":"block"})");
  for (const char* qb : {"&qb=true", "&qb=", "&qb=0", ""}) {
    // Without qb=1 the last rule stays the direct-address rule, which has no network key.
    EXPECT_FALSE(rules(QString(kLink) + qb).back().contains("network")) << qb;
  }
}

TEST_F(ConfigBuilderTest, ServiceHostsGoThroughTheTunnelOnceEach) {
  struct Case {
    const char* primary;
    const char* fallback;
    const char* probe;
    const char* domains;  // rule 5
    const char* ips;      // rule 6, "" when absent
  };
  // The third case shows an upper-case suffix still matching and both API hosts giving /32
  // entries; the probe host never does.
  const Case cases[] = {
      // Not under the wildcard suffix: no address rule.
      {"api.test.example", "fallback.test.example", "probe.test.example",
       R"(["full:api.test.example","full:fallback.test.example","full:probe.test.example"])", ""},
      // A probe origin named after an address is reached by name only; a
      // repeated host is written once.
      {"api.test.example", "198.51.100.7.other.example", "192.0.2.1.wild.example",
       R"(["full:api.test.example","full:198.51.100.7.other.example","full:192.0.2.1.wild.example"])", ""},
      {"10.0.0.1.wild.example", "198.51.100.7.WILD.example", "api.test.example",
       R"(["full:10.0.0.1.wild.example","full:198.51.100.7.wild.example","full:api.test.example"])",
       R"(["10.0.0.1/32","198.51.100.7/32"])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fallback);
    DeploymentSettings d = testDeployment();
    d.primaryApiHost = c.primary;
    d.fallbackApiHost = c.fallback;
    d.staticProbeHost = c.probe;
    DeploymentSettings::overrideForTests(d);
    const Json list = rules(kLink);
    // Index 4 is the service-domain rule because trackers stay blocked. At index 5 the
    // direct-address rule moves up when there is no address rule, since the empty country leaves
    // only geoip:private.
    EXPECT_EQ(list[4].dump(), std::string(R"({"type":"field","outboundTag":"proxy","domain":)") + c.domains + "}");
    const bool hasIps = *c.ips != '\0';
    EXPECT_EQ(list[5].dump(), hasIps ? std::string(R"({"type":"field","outboundTag":"proxy","ip":)") + c.ips + "}"
                                     : std::string(R"({"type":"field","outboundTag":"direct","ip":["geoip:private"]})"));
  }
}

TEST(ConfigBuilderParamsTest, RangesAndConnections) {
  struct Range {
    std::optional<QString> value;
    const char* xhr;
    const char* xpi;
  };
  // Expectations for xhr use 60..3600 with fallback "300-600", and for xpi 0..500 with fallback
  // "20-60". For example, "1000" stays 1000 for xhr but is clamped to 500 for xpi.
  const Range ranges[] = {
      {std::nullopt, "300-600", "20-60"},
      {"", "300-600", "20-60"},
      {"  ", "300-600", "20-60"},
      {"10-99999", "60-3600", "20-60"},  // xpi: 10-500 would be a clamp of a valid range
      {"600-300", "300-600", "20-60"},
      {"450", "450", "450"},
      {"1000", "1000", "500"},
      {" 30-900 ", "60-900", "30-500"},
      {"x", "300-600", "20-60"},
      {"1234567890", "300-600", "20-60"},
      {"1-2-3", "300-600", "20-60"},
      {"-5", "300-600", "20-60"},
      {"5-5", "60-60", "5-5"},
      {"\u0661\u0662", "300-600", "20-60"},  // Arabic-Indic digits are not decimal digits here
  };
  for (const Range& r : ranges) {
    SCOPED_TRACE(r.value.value_or("<none>").toStdString());
    EXPECT_EQ(_rangeParam(r.value, "300-600", 3600, 60), r.xhr);
    // This row's xpi result, "10-500", is checked separately just below.
    if (r.value != QString("10-99999")) {
      EXPECT_EQ(_rangeParam(r.value, "20-60", 500, 0), r.xpi);
    }
  }
  EXPECT_EQ(_rangeParam("10-99999", "20-60", 500, 0), "10-500");

  const std::pair<std::optional<QString>, int> connections[] = {
      {"1", 1}, {"2", 2}, {"3", 3}, {"0", 2}, {"4", 2}, {"x", 2}, {"", 2}, {std::nullopt, 2}, {"-3", 2}, {"3.0", 2}};
  for (const auto& [value, expected] : connections) {
    EXPECT_EQ(_xmuxMaxConnections(value), expected) << value.value_or("<none>").toStdString();
  }
}

TEST_F(ConfigBuilderTest, FallbacksFollowTheAccountsCandidates) {
  const QString a = "vless://a@a.example?pbk=K";
  const QString b = "vless://b@b.example?pbk=K";
  const QString c = "vless://c@c.example?pbk=K";
  // Signs in with a as the account's current link before the bundle is saved.
  signIn("acc-1", "tok", a);
  awaitTask(Account::saveConfigBundle(a, {a, b, c}));
  // For b the other candidates come back as c then a; for a link outside the bundle, all three
  // come back in bundle order.
  EXPECT_EQ(buildFallbackCoreConfigs(b), (QStringList{buildCoreConfig(c), buildCoreConfig(a)}));
  EXPECT_EQ(buildFallbackCoreConfigs("vless://d@d.example?pbk=K"),
            (QStringList{buildCoreConfig(a), buildCoreConfig(b), buildCoreConfig(c)}));
  // Each fallback is built with the logs on.
  EXPECT_TRUE(buildFallbackCoreConfigs(a)[0].startsWith(R"({"log":{"loglevel":"warning"})"));

  // The first candidate that fails fails the call with its message.
  awaitTask(Account::saveConfigBundle(a, {a, "vless://x@h", "vless://@h?pbk=K", c}));
  EXPECT_EQ(failure([&] { buildFallbackCoreConfigs(a); }), "incomplete VLESS Reality config");
  EXPECT_EQ(failure([&] { buildFallbackCoreConfigs("vless://x@h"); }), "incomplete VLESS config");

  awaitTask(Account::saveConfigBundle(a, {a}));
  // With a single candidate there are no fallbacks, and the result is empty rather than an error.
  EXPECT_EQ(buildFallbackCoreConfigs(a), QStringList{});
}

}  // namespace
}  // namespace ostrel::ui
