/*
 * Tests turn platform answers, given as QVariant maps, into path, Wi-Fi and TLS-chain snapshots
 * through parsePath, parseWiFi and parseTlsChain, then drive the live providers over a plugin
 * channel. The channel fixture can install a fake channel whose "snapshot" method counts its calls
 * and whose "tlsChain" method records its arguments, each answering a fixed map. TearDown
 * uninstalls that channel, so the next test starts with no native side. The path, Wi-Fi and
 * interface providers share one NetworkFactsMemo, and the tests check how many channel calls they
 * cause between them.
 */
#include "ui/checkup/network_facts.h"

#include <gtest/gtest.h>

#include "ui/checkup/checkup_error.h"
#include "ui/checkup/network_facts_platform.h"
#include "ui/foundation/plugin_channels.h"
#include "ui/foundation/testing/qt_app.h"

namespace ostrel::ui {
namespace {

using namespace std::chrono_literals;
using platform::engine::PluginChannel;
using platform::engine::PluginResult;
using testing::awaitTask;

// Runs the action and returns the code of any CheckupError it throws, or "no failure" if it
// returns normally. Any other exception type is not caught here and fails the test.
QString errorCode(const std::function<void()>& action) {
  try {
    action();
  } catch (const CheckupError& error) {
    return error.code();
  }
  return QStringLiteral("no failure");
}

TEST(NetworkFactsTest, ParsesPathsOverTheirEdgeCases) {
  // A lone "transport" is enough to parse: satisfied comes out true, and the transport becomes
  // both the primary interface and the only one. "ethernet" maps to wired.
  const auto ethernet = parsePath({{"transport", "ethernet"}});
  ASSERT_TRUE(ethernet);
  EXPECT_TRUE(ethernet->satisfied);
  EXPECT_EQ(ethernet->primary, InterfaceKind::wired);
  EXPECT_EQ(ethernet->interfaces, std::vector{InterfaceKind::wired});
  EXPECT_FALSE(ethernet->onWiFi());

  // A map holding only an address flag gives no snapshot, and neither does a transport made only
  // of spaces.
  EXPECT_EQ(parsePath({{"hasIpv4", true}}), std::nullopt);
  EXPECT_EQ(parsePath({{"transport", "   "}}), std::nullopt);

  // From the "transports" list the integer 5 is dropped, the repeated "wifi" is kept once and
  // "bluetooth" becomes other. With available false there is no primary, yet onWiFi is still true,
  // so it is decided from the interfaces list.
  const auto down = parsePath({{"available", false}, {"transports", QVariantList{"wifi", 5, "wifi", "bluetooth"}}});
  ASSERT_TRUE(down);
  EXPECT_FALSE(down->satisfied);
  EXPECT_EQ(down->primary, std::nullopt);
  EXPECT_EQ(down->interfaces, (std::vector{InterfaceKind::wifi, InterfaceKind::other}));
  EXPECT_TRUE(down->onWiFi());

  // When "available" is the only field, both primary and interfaces fall back to other.
  const auto noPrimary = parsePath({{"available", true}});
  ASSERT_TRUE(noPrimary);
  EXPECT_EQ(noPrimary->primary, InterfaceKind::other);
  EXPECT_EQ(noPrimary->interfaces, std::vector{InterfaceKind::other});

  // The link-local fe80::1 is dropped from ipv6Globals and does not set ipv6 on its own; an
  // explicit hasIpv6 does.
  const auto linkLocal = parsePath({{"transport", "wifi"}, {"ipv6Globals", QVariantList{"fe80::1"}}});
  EXPECT_TRUE(linkLocal->ipv6Globals.isEmpty());
  EXPECT_FALSE(linkLocal->ipv6);
  const auto flagged = parsePath({{"transport", "wifi"}, {"ipv6Globals", QVariantList{"fe80::1"}}, {"hasIpv6", true}});
  EXPECT_TRUE(flagged->ipv6);
  // The duplicate collapses and the fd00::1 entry is dropped. The scoped "%wlan0" address is kept
  // as given, and a non-empty list sets ipv6.
  const auto globals = parsePath(
      {{"transport", "cellular"}, {"ipv6Globals", QVariantList{"2001:db8::5", "2001:db8::5", "fd00::1", "2a00::1%wlan0"}}});
  EXPECT_EQ(globals->ipv6Globals, (QStringList{"2001:db8::5", "2a00::1%wlan0"}));
  EXPECT_TRUE(globals->ipv6);

  // linkKey is kept only when it is a string of exactly 16 lowercase hex characters. Uppercase
  // text, 15 characters or an integer all give none.
  const struct {
    QVariant key;
    std::optional<QString> kept;
  } keys[] = {
      {"0123456789abcdef", "0123456789abcdef"},
      {"0123456789ABCDEF", std::nullopt},
      {"0123456789abcde", std::nullopt},
      {12, std::nullopt},
  };
  for (const auto& k : keys) {
    EXPECT_EQ(parsePath({{"transport", "wifi"}, {"linkKey", k.key}})->linkKey, k.kept) << k.key.toString().toStdString();
  }

  // "metered" becomes expensive, the string "yes" does not turn on constrained, and the private
  // DNS server name is trimmed.
  const auto full = parsePath({{"transport", "wifi"},      {"validated", false},       {"metered", true},
                               {"constrained", "yes"},     {"hasIpv4", true},          {"hasDns", true},
                               {"vpnActive", true},        {"captivePortal", true},    {"privateDnsActive", true},
                               {"privateDnsServerName", " dns.example "}, {"portalSignIn", "browser"}});
  EXPECT_EQ(full->validated, false);
  EXPECT_TRUE(full->expensive);
  EXPECT_FALSE(full->constrained);
  EXPECT_TRUE(full->ipv4 && full->dns && full->vpn && full->captive && full->privateDnsActive);
  EXPECT_EQ(full->privateDnsServerName, QString("dns.example"));
  EXPECT_EQ(full->portalSignIn, PortalSignIn::browser);
  // portalSignIn is matched case-sensitively, so "Browser" gives none.
  EXPECT_EQ(parsePath({{"transport", "wifi"}, {"portalSignIn", "Browser"}})->portalSignIn, std::nullopt);
  // Equality and hash compare parsed values only. The untrimmed name and the string "constrained"
  // parse the same as the trimmed name and no constrained key.
  EXPECT_EQ(*full, *parsePath({{"transport", "wifi"}, {"validated", false}, {"metered", true}, {"hasIpv4", true},
                               {"hasDns", true}, {"vpnActive", true}, {"captivePortal", true},
                               {"privateDnsActive", true}, {"privateDnsServerName", "dns.example"},
                               {"portalSignIn", "browser"}}));
  EXPECT_EQ(full->hash(), parsePath({{"transport", "wifi"}, {"validated", false}, {"metered", true}, {"hasIpv4", true},
                                     {"hasDns", true}, {"vpnActive", true}, {"captivePortal", true},
                                     {"privateDnsActive", true}, {"privateDnsServerName", "dns.example"},
                                     {"portalSignIn", "browser"}})->hash());
  // Flipping validated alone makes the snapshots unequal.
  EXPECT_NE(*full, *parsePath({{"transport", "wifi"}, {"validated", true}, {"metered", true}}));
  // toString shows only satisfied, primary, interfaces, vpn and captive.
  EXPECT_EQ(full->toString(),
            "PathSnapshot(satisfied: true, primary: wifi, interfaces: [wifi], vpn: true, captive: true)");
}

TEST(NetworkFactsTest, ParsesWiFiAndTlsAnswers) {
  // Adds state "available" to each map, so each case varies only its other fields.
  const auto available = [](QVariantMap fields) {
    fields.insert("state", "available");
    return parseWiFi(fields);
  };
  // The placeholder SSID and that BSSID are both dropped to none. The unrecognized security string
  // "wpa3" becomes unknown, and source defaults to "android".
  const auto hidden = std::get<WiFiAvailable>(
      available({{"ssid", "<UNKNOWN SSID>"}, {"bssid", "02:00:00:00:00:00"}, {"security", "wpa3"}}));
  EXPECT_EQ(hidden.snapshot.ssid, std::nullopt);
  EXPECT_EQ(hidden.snapshot.bssid, std::nullopt);
  EXPECT_EQ(hidden.snapshot.security, WiFiSecurity::unknown);
  EXPECT_EQ(hidden.snapshot.source, "android");
  EXPECT_EQ(hidden.snapshot.detail, std::nullopt);

  // The SSID is trimmed and securityDetail fills detail. The variant's toString leaves out ssid,
  // bssid and detail.
  const auto known = std::get<WiFiAvailable>(available({{"ssid", " Cafe "},
                                                        {"bssid", "aa:bb:cc:dd:ee:ff"},
                                                        {"security", "open"},
                                                        {"source", "nm"},
                                                        {"securityDetail", "owe"}}));
  EXPECT_EQ(known.snapshot, (WiFiSnapshot{"Cafe", "aa:bb:cc:dd:ee:ff", WiFiSecurity::open, "nm", "owe"}));
  EXPECT_EQ(toString(known), "WiFiInfo.available(WiFiSnapshot(security: open, source: nm))");

  // A non-map answer and a disabled state without "why" both give "no_wifi_info". When "why" is
  // present it becomes the reason.
  EXPECT_EQ(parseWiFi(QVariant("wifi")), WiFiInfo(WiFiUnavailable{"no_wifi_info"}));
  EXPECT_EQ(parseWiFi(QVariantMap{{"state", "disabled"}, {"why", "radio_off"}}), WiFiInfo(WiFiUnavailable{"radio_off"}));
  EXPECT_EQ(parseWiFi(QVariantMap{{"state", "disabled"}}), WiFiInfo(WiFiUnavailable{"no_wifi_info"}));

  // A missing answer fails as unavailable. A non-bool trusted or a missing chain is a bad reply. A
  // chain whose entries are all non-maps counts as empty.
  EXPECT_EQ(errorCode([] { parseTlsChain(std::nullopt); }), "tls_chain_unavailable");
  EXPECT_EQ(errorCode([] { parseTlsChain(QVariantMap{{"trusted", "true"}, {"chain", QVariantList{}}}); }),
            "tls_chain_bad_reply");
  EXPECT_EQ(errorCode([] { parseTlsChain(QVariantMap{{"trusted", true}}); }), "tls_chain_bad_reply");
  EXPECT_EQ(errorCode([] { parseTlsChain(QVariantMap{{"trusted", true}, {"chain", QVariantList{"x", 1}}}); }),
            "tls_chain_empty");
  // The non-map entry is skipped, a missing summary becomes "?" and a non-string pin becomes none.
  const auto chain = parseTlsChain(QVariantMap{
      {"trusted", false},
      {"trustError", "expired"},
      {"chain", QVariantList{QVariantMap{{"spkiSha256", "pin-a"}}, "skipped",
                             QVariantMap{{"summary", "CN=Root"}, {"spkiSha256", 7}}}}});
  EXPECT_EQ(chain, (TlsChainSnapshot{false, "expired", {{"?", "pin-a"}, {"CN=Root", std::nullopt}}}));
}

class NetworkFactsChannelTest : public testing::QtAppTest {
 protected:
  // Uninstalls the channel after each test, so no installed pointer refers to this fixture's
  // _channel once it is gone.
  void TearDown() override { installPluginChannel(kNetworkFactsChannel, nullptr); }

  // Installs _channel with fixed answers. The snapshot answer carries the path, one IPv6 global
  // and the Wi-Fi map together.
  void serve() {
    _channel.SetMethod("snapshot", [this](const QVariant&) {
      ++snapshots;
      return PluginResult::Value(QVariantMap{
          {"transport", "wifi"},
          {"ipv6Globals", QVariantList{"2001:db8::7"}},
          {"wifi", QVariantMap{{"state", "available"}, {"ssid", "Home"}, {"security", "personal"}}}});
    });
    _channel.SetMethod("tlsChain", [this](const QVariant& arguments) {
      tlsArguments = arguments;
      return PluginResult::Value(QVariantMap{{"trusted", true}, {"chain", QVariantList{QVariantMap{{"summary", "leaf"}}}}});
    });
    installPluginChannel(kNetworkFactsChannel, &_channel);
  }

  // Number of "snapshot" calls the channel has received.
  int snapshots = 0;
  // Arguments of the latest "tlsChain" call.
  QVariant tlsArguments;

 private:
  PluginChannel _channel;
};

// With no channel installed, the path, Wi-Fi and interface providers return empty answers rather
// than throwing. The TLS inspector instead throws "tls_chain_unavailable", and networkChanges is
// null.
TEST_F(NetworkFactsChannelTest, WithoutANativeSideEveryProviderKnowsNothing) {
  auto memo = std::make_shared<NetworkFactsMemo>();
  LivePathProvider path(memo);
  LiveWiFiProvider wifi(memo);
  LiveInterfaces interfaces(memo);
  PlatformTlsInspector inspector;
  EXPECT_EQ(awaitTask(path.currentPath()), std::nullopt);
  EXPECT_EQ(awaitTask(wifi.currentWiFi()), WiFiInfo(WiFiUnavailable{"no_wifi_info"}));
  EXPECT_TRUE(awaitTask(interfaces.globalIPv6Addresses()).isEmpty());
  EXPECT_EQ(errorCode([&] { awaitTask(inspector.inspect("api.example.net", 443, 5s)); }), "tls_chain_unavailable");
  EXPECT_EQ(MethodChannelCheckupPlatform().networkChanges(), nullptr);
}

TEST_F(NetworkFactsChannelTest, OneRefreshServesEveryProviderAndTheTlsRequestCarriesItsLimit) {
  serve();
  auto memo = std::make_shared<NetworkFactsMemo>();
  LivePathProvider path(memo);
  LiveWiFiProvider wifi(memo);
  LiveInterfaces interfaces(memo);
  // The path, Wi-Fi and IPv6 answers below all come from the single snapshot map served above.
  const auto snapshot = awaitTask(path.currentPath());
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->primary, InterfaceKind::wifi);
  const auto info = awaitTask(wifi.currentWiFi());
  EXPECT_EQ(std::get<WiFiAvailable>(info).snapshot.ssid, QString("Home"));
  EXPECT_EQ(awaitTask(interfaces.globalIPv6Addresses()), QStringList{"2001:db8::7"});
  // One channel call served all three providers through the shared memo.
  EXPECT_EQ(snapshots, 1);
  (void)awaitTask(path.currentPath());  // the path always asks again
  EXPECT_EQ(snapshots, 2);

  PlatformTlsInspector inspector;
  // The 5s limit travels as "timeoutMs" 5000, typed qlonglong, next to host and port.
  const auto chain = awaitTask(inspector.inspect("api.example.net", 443, 5s));
  EXPECT_TRUE(chain.trusted);
  EXPECT_EQ(tlsArguments.toMap(),
            (QVariantMap{{"host", "api.example.net"}, {"port", 443}, {"timeoutMs", qlonglong(5000)}}));
  EXPECT_EQ(tlsArguments.toMap().value("timeoutMs").toLongLong(), 5000);
}

// A list answer to "snapshot" and a platform error from "tlsChain" both come back from
// MethodChannelCheckupPlatform as nullopt rather than as an exception.
TEST_F(NetworkFactsChannelTest, AnswersThatAreNoMapAndPlatformErrorsYieldNothing) {
  PluginChannel channel;
  channel.SetMethod("snapshot", [](const QVariant&) { return PluginResult::Value(QVariantList{"wifi"}); });
  channel.SetMethod("tlsChain", [](const QVariant&) { return PluginResult::Error("denied", "no"); });
  installPluginChannel(kNetworkFactsChannel, &channel);
  MethodChannelCheckupPlatform platform;
  EXPECT_EQ(awaitTask(platform.snapshot()), std::nullopt);
  EXPECT_EQ(awaitTask(platform.tlsChain("h", 1, 1s)), std::nullopt);
}

}  // namespace
}  // namespace ostrel::ui
