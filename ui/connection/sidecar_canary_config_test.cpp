/*
 * Tests the sidecar envelope: the exact compact text built from one offer, which inputs each
 * validator accepts and refuses, the order in which the builder's checks fail, and how
 * isSidecarRuntimeEnvelope recognises an envelope. Failures are compared by message through a
 * helper that turns a FormatException into its text. The validators are called directly, because
 * the header declares them.
 */
#include "ui/connection/sidecar_canary_config.h"

#include <gtest/gtest.h>

#include "ui/foundation/format_exception.h"
#include "ui/foundation/json.h"

namespace ostrel::ui {
namespace {

// The message of the FormatException `build` throws, or "" when it does not.
template <class F>
QString failure(F build) {
  // Only FormatException is caught; any other exception escapes and fails the test, and an empty
  // result means nothing was thrown.
  try {
    build();
  } catch (const FormatException& e) {
    return e.message();
  }
  return "";
}

// The mixed-case host checks lower-casing, and the non-ASCII password checks that credentials are
// not limited to ASCII.
const SidecarOffer kOffer{"Edge.Example.NET", "203.0.113.7", 8443, "user", "p\u00e4ss"};

TEST(SidecarCanaryConfigTest, EnvelopeIsExact) {
  const QString envelope = buildRuntimeEnvelope(kOffer);
  // The expected core text is spelled out key by key in the order the builder writes it; the
  // offer's address and port appear only in the direct rule.
  const QString core =
      R"({"log":{"loglevel":"warning"},)"
      R"("dns":{"servers":[{"address":"https://1.1.1.1/dns-query","tag":"sidecar-doh"},)"
      R"({"address":"https://8.8.8.8/dns-query","tag":"sidecar-doh"}],"queryStrategy":"UseIPv4"},)"
      R"("stats":{},"policy":{"system":{"statsOutboundUplink":true,"statsOutboundDownlink":true}},)"
      R"("metrics":{"tag":"metrics_out"},)"
      R"("inbounds":[{"protocol":"tun","tag":"tun-in","settings":{"name":"ostrel-tun","mtu":1280,)"
      R"("gateway":["172.19.0.1"],"dns":["1.1.1.1"]}},)"
      R"({"protocol":"dokodemo-door","tag":"metrics_in","listen":"127.0.0.1","port":8087,)"
      R"("settings":{"address":"127.0.0.1"}},)"
      R"({"protocol":"socks","tag":"health_in","listen":"127.0.0.1","port":10808,"settings":{"udp":false}}],)"
      R"("outbounds":[{"protocol":"socks","tag":"proxy","settings":{"servers":[{"address":"127.0.0.1","port":10809}]}},)"
      R"({"protocol":"freedom","tag":"direct"},{"protocol":"dns","tag":"dns-out","settings":{}},)"
      R"({"protocol":"blackhole","tag":"block"}],)"
      R"("routing":{"domainStrategy":"AsIs","rules":[)"
      R"({"type":"field","inboundTag":["metrics_in"],"outboundTag":"metrics_out"},)"
      R"({"type":"field","inboundTag":["health_in"],"outboundTag":"proxy"},)"
      R"({"type":"field","inboundTag":["tun-in"],"network":"tcp","ip":["203.0.113.7"],"port":8443,"outboundTag":"direct"},)"
      R"({"type":"field","inboundTag":["tun-in"],"network":"tcp,udp","port":53,"outboundTag":"dns-out"},)"
      R"({"type":"field","inboundTag":["sidecar-doh"],"network":"tcp","outboundTag":"proxy"},)"
      R"({"type":"field","network":"udp","outboundTag":"block"}]}})";
  // The envelope is rebuilt as Json and dumped, so the core text is compared as an escaped string
  // inside it and the host appears lower-cased.
  const Json expected{
      {"ostrel_runtime", 1},
      {"engine", "core_sidecar"},
      {"core_config", core.toStdString()},
      {"sidecar",
       {{"server_host", "edge.example.net"},
        {"server_ip", "203.0.113.7"},
        {"server_port", 8443},
        {"username", "user"},
        {"password", "p\u00e4ss"},
        {"local_socks_port", 10809}}},
  };
  // Comparing with dump() fixes both key order and the compact form; the next check also confirms
  // there are no line breaks.
  EXPECT_EQ(envelope.toStdString(), expected.dump());
  EXPECT_FALSE(envelope.contains('\n'));
  // Both entry points must produce the same text for the same fields.
  EXPECT_EQ(buildSidecarCanaryRuntimeEnvelope(kOffer.serverHost, kOffer.serverIp, kOffer.serverPort, kOffer.username,
                                              kOffer.password),
            envelope);
  EXPECT_TRUE(isSidecarRuntimeEnvelope(envelope));
}

TEST(SidecarCanaryConfigTest, ServerHost) {
  EXPECT_EQ(_validateServerHost("A.B"), "a.b");
  EXPECT_EQ(_validateServerHost("x-1.example.org"), "x-1.example.org");
  // 63 letters is the longest label allowed.
  EXPECT_EQ(_validateServerHost(QString(63, 'a') + ".b"), QString(63, 'a') + ".b");
  // The refused hosts are, in order: empty, a trailing dot, one label, a 64-letter label, a hyphen
  // at either end of a label, an underscore, a leading space, an empty label, a non-ASCII letter
  // and a 254-character name.
  const QString refused[] = {"",     "a.b.", "a",         QString(64, 'a') + ".b", "-a.b", "a-.b", "a_b.c",
                             " a.b", "a..b", "\u00e4.b",  QString(250, 'a') + ".bcd"};
  for (const QString& host : refused) {
    EXPECT_EQ(failure([&] { _validateServerHost(host); }), "invalid serverHost") << host.toStdString();
  }
}

TEST(SidecarCanaryConfigTest, PublicIpv4) {
  for (const QString address : {"172.32.0.1", "100.64.0.1", "1.2.3.4", "223.255.255.255", "172.15.0.1"}) {
    EXPECT_EQ(_validatePublicIpv4(address), address);
  }
  const QString refused[] = {"10.1.2.3",    "127.0.0.1", "169.254.1.1", "172.20.0.1", "192.168.1.1", "224.0.0.1",
                             "01.2.3.4",    "0.1.2.3",   "1.2.3",       "1.2.3.4.5",  "1.2.3.256",   " 1.2.3.4",
                             "1.2..4",      "+1.2.3.4",  "1.2.3.-0",    "255.255.255.255", ""};
  for (const QString& address : refused) {
    EXPECT_EQ(failure([&] { _validatePublicIpv4(address); }), "invalid serverIp") << address.toStdString();
  }
}

TEST(SidecarCanaryConfigTest, PortAndCredentials) {
  // 0 lies below `lowest`, 65536 above the top, and -1 below both.
  for (int port : {0, 65536, -1}) {
    EXPECT_EQ(failure([&] { _validatePort(port, "serverPort", 1); }), "invalid serverPort") << port;
  }
  EXPECT_EQ(failure([] { _validatePort(1, "serverPort", 1); }), "");
  EXPECT_EQ(failure([] { _validatePort(65535, "serverPort", 1); }), "");

  // 256 units is the longest credential accepted; 257 units, a tab, empty text, 127 and a newline
  // all fail.
  EXPECT_EQ(failure([] { _validateCredential(QString(256, 'u'), "username"); }), "");
  for (const QString& text : {QString(257, 'u'), QString("a\tb"), QString(""), QString("a\x7f"), QString("\n")}) {
    EXPECT_EQ(failure([&] { _validateCredential(text, "username"); }), "invalid username");
  }
}

TEST(SidecarCanaryConfigTest, ChecksRunInOrderAndTheFirstFailureWins) {
  struct Case {
    SidecarOffer offer;
    const char* message;
  };
  const Case cases[] = {
      {{"a", "10.0.0.1", 0, "", ""}, "invalid serverHost"},
      {{"a.b", "10.0.0.1", 0, "", ""}, "invalid serverIp"},
      {{"a.b", "8.8.8.8", 0, "", ""}, "invalid serverPort"},
      {{"a.b", "8.8.8.8", 1, "", ""}, "invalid username"},
      {{"a.b", "8.8.8.8", 1, "u", ""}, "invalid password"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failure([&] { buildRuntimeEnvelope(c.offer); }), c.message);
  }
}

TEST(SidecarCanaryConfigTest, RecognisesOnlyAnEnvelope) {
  // Each text lacks the marker in one way: empty, not JSON, a wrong value or type for
  // ostrel_runtime, another engine, no engine, an array around the object, or a plain core
  // configuration.
  const char* others[] = {
      "",
      "not json",
      R"({"ostrel_runtime":2,"engine":"core_sidecar"})",
      R"({"ostrel_runtime":"1","engine":"core_sidecar"})",
      R"({"ostrel_runtime":true,"engine":"core_sidecar"})",
      R"({"ostrel_runtime":1,"engine":"core"})",
      R"({"ostrel_runtime":1})",
      R"([{"ostrel_runtime":1,"engine":"core_sidecar"}])",
      R"({"log":{"loglevel":"warning"},"inbounds":[]})",
  };
  for (const char* text : others) EXPECT_FALSE(isSidecarRuntimeEnvelope(text)) << text;
  // Key order does not matter: engine written before ostrel_runtime is still recognised.
  EXPECT_TRUE(isSidecarRuntimeEnvelope(R"({"engine":"core_sidecar","ostrel_runtime":1})"));
}

}  // namespace
}  // namespace ostrel::ui
