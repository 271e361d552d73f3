/*
 * Turns one VLESS share link and the user's current routing settings into the proxy core's JSON
 * document. readLink parses the link, applies defaults and sanitizes the tuning values into
 * VlessParams, and throws FormatException on the first rule it breaks. currentChoices reads the
 * settings and the account country afresh at each build. document then assembles fixed sections,
 * the proxy outbound from the params and the routing rules from both. BuildCoreConfig chains these
 * and compacts the result to one line, and buildFallbackCoreConfigs repeats it for each of the
 * account's other candidate links.
 */
#include "ui/connection/config_builder.h"

#include <QRegularExpression>
#include <QSet>
#include <QUrl>
#include <algorithm>

#include "ui/account/account.h"
#include "ui/connection/core_config_sections.h"
#include "ui/foundation/format_exception.h"
#include "ui/foundation/json.h"
#include "ui/records/deployment_settings.h"
#include "ui/records/share_link.h"
#include "ui/settings/settings.h"

namespace ostrel::ui {
namespace {

// Everything a link says, with the defaults of absent parameters.
struct VlessParams {
  // Taken from the link's user info; readLink rejects the link when it is empty.
  QString userId;
  QString host;
  // readLink always overwrites this with link.port, so the 443 here is not what reaches the
  // document.
  int port = 443;
  QString flow;
  QString security;
  QString serverName;
  QString fingerprint;
  QString publicKey;
  QString shortId;
  QString spiderX;
  QString network;
  QString path;
  QString mode;
  QString xhttpHost;
  // Matches the fallback of _xmuxMaxConnections, which readLink always assigns.
  int maxConnections = 2;
  QString reusableSecs;
  QString postsInterval;
  // True only when the qb parameter is exactly "1"; "true" or "0" leave it false.
  bool blockQuic = false;
};

// The user's routing choices, read afresh at each build.
struct RoutingChoices {
  bool blockTrackers = true;
  bool localDirect = false;  // splitLocalDirect, and the country has a preset
  QString country;
  QStringList splitDomains;
};

// Read and checked in the order the failure messages are defined: scheme,
// identity, then security with its transport.
VlessParams readLink(const QString& text) {
  // A link the parser rejects throws here, before the scheme is looked at.
  const ShareLink link = ShareLink::parse(text);
  if (link.scheme != QLatin1String("vless")) throw FormatException(QStringLiteral("unsupported VPN config"));
  VlessParams p;
  p.userId = link.userInfo;
  p.host = link.host;
  p.port = link.port;
  p.flow = link.param({"flow"}, QStringLiteral("xtls-rprx-vision"));
  // Lowercased so that "REALITY" or "TLS" matches the comparisons below; network is lowercased for
  // the same reason.
  p.security = link.param({"security"}, QStringLiteral("reality")).toLower();
  p.serverName = link.param({"sni", "serverName"}, QString(""));
  p.fingerprint = link.param({"fp", "fingerprint"}, QStringLiteral("chrome"));
  p.publicKey = link.param({"pbk", "publicKey", "password"}, QString(""));
  p.shortId = link.param({"sid", "shortId"}, QString(""));
  p.spiderX = link.param({"spx", "spiderX"}, QString(""));
  p.network = link.param({"type", "network"}, QStringLiteral("tcp")).toLower();
  p.path = link.param({"path"}, QStringLiteral("/"));
  p.mode = link.param({"mode"}, QStringLiteral("auto"));
  // Relies on serverName being read first: with no host parameter the XHTTP host falls back to the
  // SNI, and it is empty when both are missing.
  p.xhttpHost = link.param({"host"}, p.serverName);
  p.maxConnections = _xmuxMaxConnections(link.param({"xmc"}));
  // Sanitized here rather than in stream; for example xhr=10-99999 becomes "60-3600", and an
  // absent xhr becomes "300-600".
  p.reusableSecs = _rangeParam(link.param({"xhr"}), QStringLiteral("300-600"), 3600, 60);
  p.postsInterval = _rangeParam(link.param({"xpi"}), QStringLiteral("20-60"), 500, 0);
  p.blockQuic = link.param({"qb"}) == QStringLiteral("1");

  // Every parameter is read before any check, so the first failing check decides the message. An
  // empty host with no pbk reports "incomplete VLESS config", not the Reality message.
  if (p.userId.isEmpty() || p.host.isEmpty()) throw FormatException(QStringLiteral("incomplete VLESS config"));
  if (p.security == QLatin1String("reality")) {
    if (p.publicKey.isEmpty()) throw FormatException(QStringLiteral("incomplete VLESS Reality config"));
  } else if (p.security == QLatin1String("tls")) {
    // With TLS the only accepted transport is XHTTP; tcp or anything else throws here, even when
    // sni is present.
    if (p.network != QLatin1String("xhttp")) {
      throw FormatException(QStringLiteral("VLESS TLS requires XHTTP transport"));
    }
    if (p.serverName.isEmpty()) throw FormatException(QStringLiteral("incomplete VLESS TLS config"));
  } else {
    // Any other security value, such as "none", ends up here.
    throw FormatException(QStringLiteral("unsupported VLESS security"));
  }
  return p;
}

RoutingChoices currentChoices() {
  RoutingChoices choices;
  choices.blockTrackers = Settings::blockTrackers.value();
  choices.country = Account::country();
  // Turning the setting on has no effect when the country is "", "OTHER" or "other"; localDirect
  // then stays false.
  choices.localDirect = Settings::splitLocalDirect.value() && hasLocalDirectPreset(choices.country);
  choices.splitDomains = Settings::splitDomains.value();
  return choices;
}

Json textList(const QStringList& items) {
  Json list = Json::array();
  for (const QString& item : items) list.push_back(jsonText(item));
  return list;
}

Json stream(const VlessParams& p) {
  // Reality and TLS never both apply, because readLink accepts exactly one of them. Reality may
  // still be paired with any network, including xhttp.
  Json s{{"network", jsonText(p.network)}, {"security", jsonText(p.security)}};
  if (p.security == QLatin1String("reality")) {
    s["realitySettings"] = Json{{"serverName", jsonText(p.serverName)},
                                {"fingerprint", jsonText(p.fingerprint)},
                                {"publicKey", jsonText(p.publicKey)},
                                {"shortId", jsonText(p.shortId)},
                                {"spiderX", jsonText(p.spiderX)}};
  }
  if (p.security == QLatin1String("tls")) {
    s["tlsSettings"] = Json{{"serverName", jsonText(p.serverName)},
                            {"fingerprint", jsonText(p.fingerprint)},
                            {"allowInsecure", false},
                            {"alpn", Json::array({"h2"})}};
  }
  // Only XHTTP gets transport settings; a tcp stream has just network, security and the security
  // block.
  if (p.network == QLatin1String("xhttp")) {
    Json x{{"path", jsonText(p.path)}, {"mode", jsonText(p.mode)}};
    // The key is left out when neither a host nor an sni parameter was given.
    if (!p.xhttpHost.isEmpty()) x["host"] = jsonText(p.xhttpHost);
    // Padding, request count and keep-alive are fixed; only the posts interval, reusable seconds
    // and connection count come from the link.
    x["extra"] = Json{{"xPaddingBytes", "100-1000"},
                      {"scMinPostsIntervalMs", jsonText(p.postsInterval)},
                      {"xmux",
                       {{"maxConnections", p.maxConnections},
                        {"cMaxReuseTimes", 0},
                        {"hMaxRequestTimes", "600-900"},
                        {"hMaxReusableSecs", jsonText(p.reusableSecs)},
                        {"hKeepAlivePeriod", 0}}}};
    s["xhttpSettings"] = std::move(x);
  }
  return s;
}

Json proxyOutbound(const VlessParams& p) {
  Json user{{"id", jsonText(p.userId)}};
  // Flow applies only to tcp, so a flow given on an XHTTP link is dropped; an explicitly empty
  // flow also omits the key.
  if (p.network == QLatin1String("tcp") && !p.flow.isEmpty()) user["flow"] = jsonText(p.flow);
  user["encryption"] = "none";
  Json server{{"address", jsonText(p.host)}, {"port", p.port}, {"users", Json::array({user})}};
  return Json{{"protocol", "vless"},
              {"tag", "proxy"},
              {"settings", {{"vnext", Json::array({server})}}},
              {"streamSettings", stream(p)}};
}

// A host named after its IPv4 address under the wildcard-DNS suffix
// ("203.0.113.41.sslip.io"): its address, else none.
std::optional<QString> ipNamedAddress(const QString& host) {
  // The leading dot keeps "xwild.example" from matching "wild.example". A size below 2 means the
  // deployment suffix is empty, so no host can match.
  const QString suffix = QLatin1Char('.') + DeploymentSettings::current().wildcardDnsSuffix;
  if (suffix.size() < 2 || !host.endsWith(suffix, Qt::CaseInsensitive)) return std::nullopt;
  const QString address = host.left(host.size() - suffix.size());
  const QStringList groups = address.split(QLatin1Char('.'));
  if (groups.size() != 4) return std::nullopt;
  for (const QString& group : groups) {
    // Each group must have one to three ASCII digits; only the digit count is checked, not the
    // numeric value.
    if (group.isEmpty() || group.size() > 3) return std::nullopt;
    for (const QChar c : group) {
      if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
    }
  }
  return address;
}

// The backend's and the probe origins' hosts, which always go through the
// tunnel: rule 5's domains (each host once) and rule 6's addresses.
struct ServiceHosts {
  QStringList domains;
  QStringList addresses;
};

ServiceHosts serviceHosts() {
  const DeploymentSettings& deployment = DeploymentSettings::current();
  ServiceHosts hosts;
  // Deduplicates on the host as QUrl returns it. The tests show an upper-case "WILD" host coming
  // back lower-cased, so a repeat that differs only in case is still written once.
  QSet<QString> seen;
  auto add = [&](const QString& url, bool isApiBase) {
    const QString host = QUrl(url).host();
    if (host.isEmpty() || seen.contains(host)) return;
    seen.insert(host);
    hosts.domains.append(QStringLiteral("full:") + host);
    // Only API bases contribute /32 address rules; a probe origin named after an address is
    // matched by name alone.
    if (!isApiBase) return;
    if (const auto address = ipNamedAddress(host)) hosts.addresses.append(*address + QStringLiteral("/32"));
  };
  // API bases are added before probe URLs, so the domain list keeps that order, with the first
  // occurrence of a host kept.
  for (const QString& base : deployment.apiBases()) add(base, true);
  for (const QString& probe : deployment.payloadProbeUrls()) add(probe, false);
  return hosts;
}

// Rule order is part of the output and is pinned by the tests: metrics, health check, IPv6 block,
// trackers, service domains, service addresses, direct domains, direct addresses, then the QUIC
// block.
Json routing(const VlessParams& p, const RoutingChoices& choices) {
  Json rules = Json::array();
  auto add = [&rules](std::initializer_list<std::pair<const char*, Json>> members) {
    rules.push_back(core_config::fieldRule(members));
  };
  add({{"inboundTag", Json::array({"metrics_in"})}, {"outboundTag", "metrics_out"}});
  add({{"inboundTag", Json::array({"health_in"})}, {"outboundTag", "proxy"}});
  add({{"outboundTag", "block"}, {"ip", Json::array({"::/0"})}});  // all IPv6 is dropped
  if (choices.blockTrackers) {
    add({{"outboundTag", "block"}, {"domain", Json::array({"geosite:category-ads-all"})}});
  }

  const ServiceHosts hosts = serviceHosts();
  // Each service rule is written only when it has entries, so a deployment with no IP-named API
  // host has no address rule.
  if (!hosts.domains.isEmpty()) add({{"outboundTag", "proxy"}, {"domain", textList(hosts.domains)}});
  if (!hosts.addresses.isEmpty()) add({{"outboundTag", "proxy"}, {"ip", textList(hosts.addresses)}});

  QStringList direct;
  if (choices.localDirect) {
    // Only RU and IR have geosite lists; another preset country such as DE adds nothing here but
    // still gets its geoip entry below.
    for (const QString& name : localDirectGeosites(choices.country)) direct.append(QStringLiteral("geosite:") + name);
  }
  for (const QString& domain : choices.splitDomains) direct.append(QStringLiteral("domain:") + domain);
  if (!direct.isEmpty()) add({{"outboundTag", "direct"}, {"domain", textList(direct)}});

  // Starts with geoip:private, so this direct-address rule is always emitted; when there is no
  // QUIC rule it is the last one.
  QStringList directIps{QStringLiteral("geoip:private")};
  // "RU" becomes "geoip:ru".
  if (choices.localDirect) directIps.append(QStringLiteral("geoip:") + choices.country.toLower());
  add({{"outboundTag", "direct"}, {"ip", textList(directIps)}});

  // Appended last and only for qb=1; it blocks UDP to port 443.
  if (p.blockQuic) add({{"network", "udp"}, {"port", "443"}, {"outboundTag", "block"}});
  return Json{{"domainStrategy", "IPIfNonMatch"}, {"rules", std::move(rules)}};
}

Json document(const VlessParams& p, const RoutingChoices& choices, bool suppressRuntimeLogs) {
  // The TUN inbound gets its sniffing settings attached here. The metrics and health inbounds are
  // used as built, and their tags are the ones the first two routing rules match.
  Json tun = core_config::tunInbound();
  tun["sniffing"] = core_config::tunSniffing();
  return Json{
      {"log", {{"loglevel", suppressRuntimeLogs ? "none" : "warning"}}},
      {"dns",
       {{"servers", Json::array({"https://1.1.1.1/dns-query", "https://8.8.8.8/dns-query", "1.1.1.1"})},
        {"queryStrategy", "UseIPv4"}}},
      {"stats", core_config::statsSection()},
      {"policy", core_config::policySection()},
      {"metrics", core_config::metricsSection()},
      {"inbounds", Json::array({tun, core_config::metricsInbound(), core_config::healthInbound()})},
      {"outbounds",
       Json::array({proxyOutbound(p), core_config::directOutbound(), core_config::blockOutbound()})},
      {"routing", routing(p, choices)},
  };
}

}  // namespace

// The link is parsed and checked before the settings are read, so a bad link throws without
// touching them.
QString BuildCoreConfig::operator()(const QString& link, CoreConfigOptions options) const {
  const VlessParams params = readLink(link);
  return core_config::compact(document(params, currentChoices(), options.suppressRuntimeLogs));
}

QStringList buildFallbackCoreConfigs(const QString& link) {
  QStringList documents;
  // Each candidate is built with the default options, so logging stays on. The first throw ends
  // the loop, and no partial list is returned.
  for (const QString& candidate : Account::fallbackConfigs(link)) documents.append(buildCoreConfig(candidate));
  return documents;
}

QStringList localDirectGeosites(const QString& country) {
  const QString code = country.toUpper();
  // Matched after upper-casing, so "ru" and "Ru" give the same list.
  if (code == QLatin1String("RU")) return {QStringLiteral("category-ru"), QStringLiteral("category-gov-ru")};
  if (code == QLatin1String("IR")) return {QStringLiteral("category-ir"), QStringLiteral("category-gov-ir")};
  return {};
}

bool hasLocalDirectPreset(const QString& country) {
  const QString code = country.toUpper();
  // Any non-empty code other than OTHER counts; even "Xx" has a preset.
  return !code.isEmpty() && code != QLatin1String("OTHER");
}

QString _rangeParam(const std::optional<QString>& value, const QString& fallback, int upper, int lower) {
  // Absent, empty and whitespace-only values all give the fallback; surrounding spaces are
  // trimmed, so " 30-900 " is accepted.
  const QString text = value.value_or(QString()).trimmed();
  if (text.isEmpty()) return fallback;
  // Compiled once. [0-9] takes ASCII digits only, and the 9-digit limit keeps toInt within int
  // range; "-5", "1-2-3" and a 10-digit value do not match.
  static const QRegularExpression range(QStringLiteral(R"(^([0-9]{1,9})(?:-([0-9]{1,9}))?$)"));
  const QRegularExpressionMatch match = range.match(text);
  if (!match.hasMatch()) return fallback;
  // Each bound is clamped separately; with 60..3600, "1000" stays "1000" and "5-5" becomes
  // "60-60".
  const auto clamp = [&](int n) { return QString::number(std::clamp(n, lower, upper)); };
  const int first = match.captured(1).toInt();
  if (!match.hasCaptured(2)) return clamp(first);
  const int second = match.captured(2).toInt();
  // The descending check runs on the raw numbers, before clamping. "600-300" falls back, while
  // "10-99999" with 0..500 gives "10-500".
  if (second < first) return fallback;
  return clamp(first) + QLatin1Char('-') + clamp(second);
}

int _xmuxMaxConnections(const std::optional<QString>& value) {
  bool ok = false;
  // toInt fails on "", "x" and "3.0", so ok is false and the result is 2; "-3" and "4" parse but
  // are outside 1 to 3.
  const int n = value.value_or(QString()).toInt(&ok);
  return ok && n >= 1 && n <= 3 ? n : 2;
}

}  // namespace ostrel::ui
