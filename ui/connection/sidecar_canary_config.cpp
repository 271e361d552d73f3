#include "ui/connection/sidecar_canary_config.h"

#include <QRegularExpression>
#include <QStringList>

#include "ui/connection/core_config_sections.h"
#include "ui/foundation/format_exception.h"
#include "ui/foundation/json.h"

namespace ostrel::ui {
namespace {

// Marked noreturn so each check can stop at its first failure with no further branch; the message
// is "invalid " followed by the field name.
[[noreturn]] void invalid(const QString& name) { throw FormatException(QStringLiteral("invalid ") + name); }

// The server's address and port appear only in the rule that routes the sidecar's own TCP
// connection direct.
Json coreConfig(const QString& serverIp, int serverPort) {
  Json servers = Json::array();
  for (const char* address : {"https://1.1.1.1/dns-query", "https://8.8.8.8/dns-query"}) {
    servers.push_back(Json{{"address", address}, {"tag", "sidecar-doh"}});
  }
  using core_config::fieldRule;
  // Each fieldRule comes out with an added "type":"field" key, as the expected text in the tests
  // shows.
  const Json rules = Json::array({
      fieldRule({{"inboundTag", Json::array({"metrics_in"})}, {"outboundTag", "metrics_out"}}),
      fieldRule({{"inboundTag", Json::array({"health_in"})}, {"outboundTag", "proxy"}}),
      // The sidecar's own connection to its server leaves the tunnel directly.
      fieldRule({{"inboundTag", Json::array({"tun-in"})},
            {"network", "tcp"},
            {"ip", Json::array({jsonText(serverIp)})},
            {"port", serverPort},
            {"outboundTag", "direct"}}),
      // DNS from the tunnel goes to the core's resolver, whose DNS-over-HTTPS
      // goes through the sidecar.
      fieldRule({{"inboundTag", Json::array({"tun-in"})}, {"network", "tcp,udp"}, {"port", 53}, {"outboundTag", "dns-out"}}),
      fieldRule({{"inboundTag", Json::array({"sidecar-doh"})}, {"network", "tcp"}, {"outboundTag", "proxy"}}),
      fieldRule({{"network", "udp"}, {"outboundTag", "block"}}),
  });
  return Json{
      {"log", {{"loglevel", "warning"}}},
      {"dns", {{"servers", servers}, {"queryStrategy", "UseIPv4"}}},
      {"stats", core_config::statsSection()},
      {"policy", core_config::policySection()},
      {"metrics", core_config::metricsSection()},
      {"inbounds", Json::array({core_config::tunInbound(), core_config::metricsInbound(), core_config::healthInbound()})},
      {"outbounds",
       Json::array({Json{{"protocol", "socks"},
                         {"tag", "proxy"},
                         {"settings",
                          {{"servers", Json::array({Json{{"address", "127.0.0.1"}, {"port", kSidecarLocalSocksPort}}})}}}},
                    core_config::directOutbound(),
                    Json{{"protocol", "dns"}, {"tag", "dns-out"}, {"settings", Json::object()}},
                    core_config::blockOutbound()})},
      {"routing", {{"domainStrategy", "AsIs"}, {"rules", rules}}},
  };
}

// Empty text is refused even though the loop finds nothing wrong, so an empty part such as the one
// in "1.2..4" fails. Digits outside '0' to '9' fail too.
bool isAsciiDigits(const QString& text) {
  for (const QChar c : text) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
  }
  return !text.isEmpty();
}

}  // namespace

// Outer whitespace and a trailing dot are checked on the raw text before lower-casing; then come
// total length, alphabet, label count and each label. The lower-case form is returned, so
// "Edge.Example.NET" becomes "edge.example.net".
QString _validateServerHost(const QString& host) {
  static const QString name = QStringLiteral("serverHost");
  if (host.isEmpty() || host != host.trimmed() || host.endsWith(QLatin1Char('.'))) invalid(name);
  const QString lower = host.toLower();
  static const QRegularExpression allowed(QStringLiteral("^[a-z0-9.-]+$"));
  // 253 bounds the whole name: a 250-letter label plus ".bcd" makes 254 and fails here, before any
  // label is looked at.
  if (lower.size() > 253 || !allowed.match(lower).hasMatch()) invalid(name);
  const QStringList labels = lower.split(QLatin1Char('.'));
  // A single label such as "a" is refused, so at least one dot is needed.
  if (labels.size() < 2) invalid(name);
  // A label starts and ends with a letter or digit, with hyphens only inside, so "-a" and "a-"
  // fail; "a..b" fails on its empty label.
  static const QRegularExpression label(QStringLiteral("^[a-z0-9](?:[a-z0-9-]*[a-z0-9])?$"));
  for (const QString& part : labels) {
    if (part.isEmpty() || part.size() > 63 || !label.match(part).hasMatch()) invalid(name);
  }
  return lower;
}

QString _validatePublicIpv4(const QString& address) {
  static const QString name = QStringLiteral("serverIp");
  if (address.isEmpty() || address != address.trimmed()) invalid(name);
  // split keeps empty parts, so "1.2..4" still has four parts and fails on the empty one in the
  // loop.
  const QStringList parts = address.split(QLatin1Char('.'));
  if (parts.size() != 4) invalid(name);
  int octets[4];
  for (int i = 0; i < 4; i++) {
    const QString& part = parts[i];
    // Plain decimal digits only: a sign or a leading zero is not an address.
    if (part.size() > 3 || !isAsciiDigits(part) || (part.size() > 1 && part.startsWith(QLatin1Char('0')))) {
      invalid(name);
    }
    // At most three digits reach this point, so toInt cannot overflow, and 256 to 999 are refused
    // just below.
    octets[i] = part.toInt();
    if (octets[i] > 255) invalid(name);
  }
  const int a = octets[0];
  const int b = octets[1];
  const bool reserved = a == 0 || a == 10 || a == 127 || (a == 169 && b == 254) || (a == 172 && b >= 16 && b <= 31) ||
                        (a == 192 && b == 168) || a >= 224;
  if (reserved) invalid(name);
  // After these checks the text has no sign, leading zero or whitespace, so it is returned
  // unchanged.
  return address;
}

void _validatePort(int port, const QString& name, int lowest) {
  // `lowest` sets the bottom of the range; the builder passes 1, so port 0 fails.
  if (port < lowest || port > 65535) invalid(name);
}

void _validateCredential(const QString& text, const QString& name) {
  // size() counts UTF-16 code units, so a character outside the Basic Multilingual Plane uses two
  // of the 256.
  if (text.isEmpty() || text.size() > 256) invalid(name);
  for (const QChar unit : text) {
    // Refuses code units below 32, tab and newline among them, and 127; everything else, non-ASCII
    // included, passes.
    if (unit.unicode() < 32 || unit.unicode() == 127) invalid(name);
  }
}

QString buildSidecarCanaryRuntimeEnvelope(const QString& serverHost, const QString& serverIp, int serverPort,
                                          const QString& username, const QString& password) {
  // Each check throws on failure, so a later check runs only after the earlier ones passed; the
  // lower-cased host is what gets written.
  const QString host = _validateServerHost(serverHost);
  const QString ip = _validatePublicIpv4(serverIp);
  _validatePort(serverPort, QStringLiteral("serverPort"), 1);
  _validateCredential(username, QStringLiteral("username"));
  _validateCredential(password, QStringLiteral("password"));
  // core_config is serialised to compact text first and stored as a string value, so it appears
  // escaped inside the envelope rather than as a nested object.
  const Json envelope{
      {"ostrel_runtime", 1},
      {"engine", "core_sidecar"},
      {"core_config", jsonText(core_config::compact(coreConfig(ip, serverPort)))},
      {"sidecar",
       {{"server_host", jsonText(host)},
        {"server_ip", jsonText(ip)},
        {"server_port", serverPort},
        {"username", jsonText(username)},
        {"password", jsonText(password)},
        {"local_socks_port", kSidecarLocalSocksPort}}},
  };
  return core_config::compact(envelope);
}

QString buildRuntimeEnvelope(const SidecarOffer& offer) {
  return buildSidecarCanaryRuntimeEnvelope(offer.serverHost, offer.serverIp, offer.serverPort, offer.username,
                                           offer.password);
}

bool isSidecarRuntimeEnvelope(const QString& text) {
  // Anything that is not a JSON object, an array around an envelope included, answers false.
  const Json value = parseJsonOrDiscarded(text.toStdString());
  if (!value.is_object()) return false;
  const auto runtime = value.find("ostrel_runtime");
  const auto engine = value.find("engine");
  // ostrel_runtime must be a number equal to 1, so 2, "1" and true all fail, and engine must be
  // exactly "core_sidecar"; other keys are ignored.
  return runtime != value.end() && runtime->is_number() && *runtime == Json(1) && engine != value.end() &&
         *engine == Json("core_sidecar");
}

}  // namespace ostrel::ui
