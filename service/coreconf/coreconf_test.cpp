/*
 * Tests Transform end to end: each case builds a configuration text, runs it, and checks either
 * the exact refusal text or, for accepted input, the one-line output parsed back into JSON
 * together with the Info fields. Doc wraps a TUN inbound in a minimal document. Refusal also
 * requires every refusal to carry the InvalidConfig detail. Out and TunSettings reach into the
 * parsed output, and Typical reads a fuller configuration from the test data directory named by
 * OSTREL_CORECONF_TESTDATA.
 */
#include "service/coreconf/coreconf.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "common/json.h"

namespace ostrel::coreconf {
namespace {

std::string Typical() {
  // Opened in binary mode so the file reaches Transform byte for byte.
  std::ifstream in(std::string(OSTREL_CORECONF_TESTDATA) + "/typical.json", std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A small valid document; `tun` is the TUN inbound's JSON.
std::string Doc(std::string_view tun, std::string_view extraOutbound = "") {
  // The freedom outbound tagged "direct" always comes last; extraOutbound, when given, goes before
  // it with its own trailing comma.
  return fmt::format(
      R"({{"inbounds":[{}],"outbounds":[{}{{"protocol":"freedom","tag":"direct"}}]}})", tun,
      extraOutbound.empty() ? std::string() : std::string(extraOutbound) + ",");
}

// Returns "<accepted>" rather than failing, so a case that wrongly passes shows up as a text
// mismatch.
std::string Refusal(std::string_view config, std::string_view iface = "") {
  auto r = Transform(config, iface);
  if (r) return "<accepted>";
  // Every refusal must carry the InvalidConfig detail; a missing one is reported, but the text is
  // still compared.
  EXPECT_NE(r.error().As<InvalidConfig>(), nullptr) << r.error().Text();
  return r.error().Text();
}

json::Value Out(const Transformed& t) {
  auto v = json::Parse(t.line);
  EXPECT_TRUE(v) << t.line;
  return v ? *v : json::Value();
}

const json::Value& TunSettings(const json::Value& doc) {
  // Assumes the TUN inbound is the first one, as Doc places it.
  return *doc.Find("inbounds")->AsArray()[0].Find("settings");
}

TEST(Transform, FrameRefusals) {
  const std::string tun = R"({"protocol":"tun"})";
  const std::string out = R"({"protocol":"freedom"})";
  std::string manyZeros;
  // kMaxConfigValues extra zeros, plus the leading 0, the array and the object, put the document
  // over the value limit.
  for (size_t i = 0; i < kMaxConfigValues; i++) manyZeros += ",0";
  struct Case {
    std::string config;
    std::string want;
  };
  const Case cases[] = {
      {"", "not a JSON object"},
      {"null", "not a JSON object"},
      {"[]", "not a JSON object"},
      {"5", "not a JSON object"},
      {"{", "not a JSON object"},
      {"{}{}", "trailing data after JSON object"},
      {"null {}", "trailing data after JSON object"},
      {"{} x", "trailing data after JSON object"},
      {"{\"log\":[0" + manyZeros + "]}", "too many values"},
      {"{}", "no inbounds"},
      {"{} \r\n\t\n", "no inbounds"},
      {R"({"inbounds":[]})", "no inbounds"},
      {R"({"inbounds":{}})", "no inbounds"},
      {R"({"transport":{},"api":{}})", R"(top-level "api" is not allowed)"},
      {R"({"dns":5,"stats":5,"api":1})", R"(top-level "api" is not allowed)"},
      // Checkers run in byte order of their keys: dns before stats.
      {R"({"stats":5,"dns":5})", "dns must be an object"},
      {R"({"policy":[],"metrics":[]})", "metrics must be an object"},
      {"{\"inbounds\":[" + tun + "]}", "no outbounds"},
      {"{\"inbounds\":[" + tun + "],\"outbounds\":[]}", "no outbounds"},
      {"{\"inbounds\":[5],\"outbounds\":[" + out + "]}", "inbound is not an object"},
      {"{\"inbounds\":[" + tun + ",{\"protocol\":\"vmess\"}],\"outbounds\":[" + out + "]}",
       R"(inbound[1]: protocol "vmess" is not allowed)"},
      {"{\"inbounds\":[" + tun + ",{\"protocol\":5}],\"outbounds\":[" + out + "]}",
       R"(inbound[1]: protocol "" is not allowed)"},
      {R"({"inbounds":[{"protocol":"socks","listen":"::1","port":1080}],"outbounds":[{"protocol":"freedom"}]})",
       "expected exactly one tun inbound, got 0"},
      {"{\"inbounds\":[" + tun + "," + tun + "],\"outbounds\":[" + out + "]}",
       "expected exactly one tun inbound, got 2"},
      // The walk stops at the second TUN inbound: the third is never looked at.
      {"{\"inbounds\":[" + tun + "," + tun + ",{\"protocol\":\"tun\",\"x\":1}],\"outbounds\":[" + out + "]}",
       "expected exactly one tun inbound, got 2"},
      // Outbounds are checked only after the TUN count.
      {"{\"inbounds\":[" + tun + "," + tun + "],\"outbounds\":[5]}", "expected exactly one tun inbound, got 2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Refusal(c.config), "invalid core config: " + c.want) << c.config;
  }
  // Whitespace after the object is not trailing data, so a final line feed passes.
  EXPECT_TRUE(Transform(Doc(tun) + "\n", "eth0")) << "a trailing line feed is fine";
}

TEST(Transform, TypicalConfigurationIsAcceptedAndRewritten) {
  // An interface of only spaces and tabs counts as blank and becomes "auto", as checked at the
  // end.
  auto r = Transform(Typical(), " \t");
  ASSERT_TRUE(r) << r.error().Text();
  const std::string& line = r->line;
  EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos);
  const json::Value doc = Out(*r);
  // Keys sorted at every level: writing the parsed line back sorted is a no-op.
  EXPECT_EQ(json::Write(doc, json::KeyOrder::Sorted), line);
  EXPECT_EQ(json::Write(*doc.Find("log"), json::KeyOrder::Sorted),
            R"({"access":"none","dnsLog":false,"loglevel":"warning","maskAddress":"full"})");
  EXPECT_EQ(json::Write(TunSettings(doc), json::KeyOrder::Sorted),
            R"({"autoOutboundsInterface":"auto","autoSystemRoutingTable":["0.0.0.0/1","128.0.0.0/1","::/1","8000::/1"],)"
            R"("dns":["1.1.1.1"],"gateway":["172.19.0.1/30","fd00::1/64"],"mtu":1280,"name":"Ostrel"})");
  // Values outside the sections the service owns, such as ports and sniffing settings, pass
  // through unchanged.
  EXPECT_NE(line.find(R"("port":8087)"), std::string::npos);
  EXPECT_NE(line.find(R"("sniffing":{"destOverride":["http","tls"],"enabled":true,"routeOnly":false})"),
            std::string::npos);

  // Taken from the address of the outbound tagged "proxy" in the typical file.
  EXPECT_EQ(r->info.NodeHost, "nl-ams-3.edge.ostrel.example");
  EXPECT_EQ(r->info.MTU, 1280);
  ASSERT_EQ(r->info.DNS.size(), 1u);
  EXPECT_EQ(r->info.DNS[0].String(), "1.1.1.1");
  EXPECT_EQ(r->info.OutboundInterface, "auto");
}

TEST(Transform, TunMTU) {
  // 1279, 9001 and -1 lie outside the range, while 1400.5, "1400", 1280.0 and 1e3 are not base-10
  // integers; all of them give 1280.
  const std::pair<std::string, int64_t> cases[] = {
      {"1279", 1280}, {"9001", 1280}, {"1400.5", 1280}, {"\"1400\"", 1280}, {"1280.0", 1280},
      {"1e3", 1280},  {"-1", 1280},   {"1280", 1280},   {"9000", 9000},     {"1500", 1500},
  };
  for (const auto& [mtu, want] : cases) {
    auto r = Transform(Doc(R"({"protocol":"tun","settings":{"mtu":)" + mtu + "}}"), "");
    ASSERT_TRUE(r) << mtu << ": " << r.error().Text();
    EXPECT_EQ(r->info.MTU, want) << mtu;
    EXPECT_EQ(json::Write(*TunSettings(Out(*r)).Find("mtu"), json::KeyOrder::Sorted), std::to_string(want)) << mtu;
  }
  // With no settings at all, the MTU also falls back to 1280.
  auto none = Transform(Doc(R"({"protocol":"tun"})"), "");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->info.MTU, 1280);
}

TEST(Transform, TunDNS) {
  const std::pair<std::string, std::string> cases[] = {
      {R"([" 9.9.9.9 ","0.0.0.0","fe80::1%eth0",53,"::ffff:8.8.8.8"])", R"(["9.9.9.9","8.8.8.8"])"},
      {R"(["2606:4700:4700:0:0:0:0:1111","9.9.9.9","9.9.9.9"])", R"(["2606:4700:4700::1111","9.9.9.9","9.9.9.9"])"},
      {R"(["::","::ffff:0.0.0.0","dns.example",""])", R"(["1.1.1.1"])"},
      {"[]", R"(["1.1.1.1"])"},
      {R"("9.9.9.9")", R"(["1.1.1.1"])"},
      {"null", R"(["1.1.1.1"])"},
  };
  for (const auto& [dns, want] : cases) {
    auto r = Transform(Doc(R"({"protocol":"tun","settings":{"dns":)" + dns + "}}"), "");
    ASSERT_TRUE(r) << dns << ": " << r.error().Text();
    EXPECT_EQ(json::Write(*TunSettings(Out(*r)).Find("dns"), json::KeyOrder::Sorted), want) << dns;
    std::string fromInfo = "[";
    // Info.DNS is rendered in the same JSON form to confirm it matches what was written.
    for (const auto& a : r->info.DNS) fromInfo += (fromInfo.size() > 1 ? ",\"" : "\"") + a.String() + "\"";
    EXPECT_EQ(fromInfo + "]", want) << dns;
  }
}

TEST(Transform, TunUserLevelNameGatewayAndSniffing) {
  // Only non-negative integers survive: -1, the string "0" and 1.5 leave userLevel out of the
  // settings.
  const std::pair<std::string, std::string> cases[] = {
      {"-1", ""}, {"\"0\"", ""}, {"0", "0"}, {"3", "3"}, {"1.5", ""},
  };
  for (const auto& [level, want] : cases) {
    auto r = Transform(Doc(R"({"protocol":"tun","settings":{"userLevel":)" + level + "}}"), "");
    ASSERT_TRUE(r) << level;
    const json::Value doc = Out(*r);
    const json::Value* v = TunSettings(doc).Find("userLevel");
    EXPECT_EQ(v ? json::Write(*v, json::KeyOrder::Sorted) : "", want) << level;
  }
  // The client's name and gateway are replaced and no userLevel is written, while tag and sniffing
  // outside settings are kept; the interface name with a space is taken as given.
  auto r = Transform(
      Doc(R"({"tag":"tun-in","protocol":"tun","sniffing":{"enabled":true},)"
          R"("settings":{"name":"ostrel-tun","gateway":["172.19.0.1"]}})"),
      "Wi-Fi 2");
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(json::Write(Out(*r).Find("inbounds")->AsArray()[0], json::KeyOrder::Sorted),
            R"({"protocol":"tun","settings":{"autoOutboundsInterface":"Wi-Fi 2","autoSystemRoutingTable":)"
            R"(["0.0.0.0/1","128.0.0.0/1","::/1","8000::/1"],"dns":["1.1.1.1"],"gateway":["172.19.0.1/30",)"
            R"("fd00::1/64"],"mtu":1280,"name":"Ostrel"},"sniffing":{"enabled":true},"tag":"tun-in"})");
  EXPECT_EQ(r->info.OutboundInterface, "Wi-Fi 2");
}

TEST(Transform, ServiceWrittenInterfaceNameIsNotScannedForFileReferences) {
  // Names that would read as file references if a client had written them.
  for (const char* iface : {"ext-lan", "EXT:1", "c:\\x", "\\\\srv"}) {
    auto r = Transform(Doc(R"({"protocol":"tun"})"), iface);
    ASSERT_TRUE(r) << iface << ": " << r.error().Text();
    EXPECT_EQ(TunSettings(Out(*r)).Find("autoOutboundsInterface")->AsString(), iface);
  }
  // The client's own values are still scanned.
  EXPECT_EQ(Refusal(Doc(R"({"protocol":"tun","tag":"ext-lan"})"), "ext-lan"),
            "invalid core config: config.inbounds[0].tag: file references are not allowed");
}

TEST(Transform, LogSectionIsReplacedUnscanned) {
  // A client log with paths, or one that is not even an object, is accepted and replaced by the
  // fixed section.
  for (const char* log : {R"({"loglevel":"none"})", R"({"access":"C:\\logs\\access.log","error":"ext:x"})", "5"}) {
    const std::string config =
        R"({"log":)" + std::string(log) + R"(,"inbounds":[{"protocol":"tun"}],"outbounds":[{"protocol":"freedom"}]})";
    auto r = Transform(config, "");
    ASSERT_TRUE(r) << log << ": " << r.error().Text();
    EXPECT_EQ(json::Write(*Out(*r).Find("log"), json::KeyOrder::Sorted),
              R"({"access":"none","dnsLog":false,"loglevel":"warning","maskAddress":"full"})");
  }
}

TEST(Transform, OutputKeepsLiteralsAndRawHTMLCharacters) {
  // The literals 1e0, 2.50 and -0 and the characters &, < and > must appear in the output exactly
  // as written.
  const std::string vless =
      R"({"protocol":"vless","tag":"proxy","settings":{"vnext":[{"address":"a.example","port":443,)"
      R"("users":[{"id":"u","level":1e0}]}]},"streamSettings":{"network":"xhttp","security":"tls",)"
      R"("tlsSettings":{"serverName":"x&y<z>"},"xhttpSettings":{"path":"/a?b=1&c=<2>",)"
      R"("extra":{"xmux":{"maxConnections":2.50,"cMaxReuseTimes":-0}}}}})";
  auto r = Transform(Doc(R"({"protocol":"tun"})", vless), "");
  ASSERT_TRUE(r) << r.error().Text();
  for (const char* part : {R"("serverName":"x&y<z>")", R"("path":"/a?b=1&c=<2>")", R"("port":443)",
                           R"("level":1e0)", R"("maxConnections":2.50)", R"("cMaxReuseTimes":-0)"}) {
    EXPECT_NE(r->line.find(part), std::string::npos) << part << " in " << r->line;
  }
}

TEST(Transform, NodeHost) {
  // A later "proxy" fills NodeHost after one with no address, a tag other than "proxy" leaves it
  // empty, and a vnext entry supplies the host.
  const std::pair<std::string, std::string> cases[] = {
      // The first "proxy" is a freedom outbound without an address.
      {R"({"protocol":"freedom","tag":"proxy"},{"protocol":"vless","tag":"proxy","settings":{"address":"b.example",)"
       R"("port":443},"streamSettings":{"security":"reality","realitySettings":{}}})",
       "b.example"},
      {R"({"protocol":"vless","tag":"other","settings":{"address":"b.example","port":443},)"
       R"("streamSettings":{"security":"reality","realitySettings":{}}})",
       ""},
      {R"({"protocol":"vless","tag":"proxy","settings":{"vnext":[{"address":"v.example","port":1,"users":[{"id":"u"}]}]},)"
       R"("streamSettings":{"security":"reality","realitySettings":{}}})",
       "v.example"},
  };
  for (const auto& [outbounds, want] : cases) {
    auto r = Transform(Doc(R"({"protocol":"tun"})", outbounds), "");
    ASSERT_TRUE(r) << outbounds << ": " << r.error().Text();
    EXPECT_EQ(r->info.NodeHost, want) << outbounds;
  }
}

TEST(Transform, RawNewlinesCannotSurviveEncoding) {
  // Strings holding line breaks are escaped by the encoder, so the line stays one line.
  auto r = Transform(Doc(R"({"protocol":"tun","tag":"a\nb\r"})"), "eth\n0");
  // The interface name with a line feed is written into the output too, so it has to be escaped as
  // well.
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(r->line.find_first_of("\r\n"), std::string::npos);
}

}  // namespace
}  // namespace ostrel::coreconf
