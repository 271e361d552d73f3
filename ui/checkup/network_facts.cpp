/*
 * Turns the loosely typed maps of the platform's answers into the checkup's snapshot types, and
 * gives those types hashes and text forms. The helpers at the top each read one value and accept
 * only the exact Qt type expected, so anything else counts as absent. Strings are trimmed, empty
 * text is treated as absent, and texts and lists are cut to fixed bounds. parsePath and parseWiFi
 * fall back to none or to an unavailable reason, while parseTlsChain throws. Every hash method
 * folds in each field that the defaulted operator== compares, so equal snapshots hash alike.
 */
#include "ui/checkup/network_facts.h"

#include <QRegularExpression>
#include <QVariantList>

#include "ui/checkup/checkup_error.h"
#include "ui/checkup/ip_address_math.h"

namespace ostrel::ui {

namespace {

// Bounds on what one answer may hold; the rest is ignored.
constexpr int kMaxListEntries = 64;
// Texts longer than this are cut rather than rejected.
constexpr int kMaxTextLength = 4096;

// A string with surrounding white space removed; none when not a string or empty.
std::optional<QString> textOf(const QVariant& value) {
  // A number or boolean is not converted to text here; it simply counts as absent.
  if (value.typeId() != QMetaType::QString) return std::nullopt;
  QString text = value.toString().trimmed();
  if (text.isEmpty()) return std::nullopt;
  // Truncation happens after trimming, so the 4096 characters are counted without surrounding
  // white space.
  if (text.size() > kMaxTextLength) text.truncate(kMaxTextLength);
  return text;
}

// True only for the boolean true.
bool flagOf(const QVariant& value) { return value.typeId() == QMetaType::Bool && value.toBool(); }

std::optional<bool> boolOf(const QVariant& value) {
  if (value.typeId() != QMetaType::Bool) return std::nullopt;
  return value.toBool();
}

// A QStringList also passes, and callers then read it through toList, which converts it.
bool isList(const QVariant& value) { return value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList; }

bool isMap(const QVariant& value) { return value.typeId() == QMetaType::QVariantMap || value.typeId() == QMetaType::QVariantHash; }

// Lets callers read a hash answer through the same QVariantMap lookups as a map answer.
QVariantMap mapOf(const QVariant& value) {
  if (value.typeId() == QMetaType::QVariantHash) {
    QVariantMap out;
    const QVariantHash hash = value.toHash();
    for (auto it = hash.begin(); it != hash.end(); ++it) out.insert(it.key(), it.value());
    return out;
  }
  return value.toMap();
}

InterfaceKind kindOf(const QString& transport) {
  if (transport == QLatin1String("wifi")) return InterfaceKind::wifi;
  if (transport == QLatin1String("cellular")) return InterfaceKind::cellular;
  if (transport == QLatin1String("ethernet")) return InterfaceKind::wired;
  // Any transport text that is not listed, including differently cased text, maps to other.
  return InterfaceKind::other;
}

bool isGlobalIPv6(const QString& text) {
  // Only IPv6 text inside 2000::/3 is kept, so link-local or unique-local addresses are dropped.
  return IPAddressMath::isIPv6(text) && IPAddressMath::contains(text, QStringLiteral("2000::/3"));
}

std::size_t combine(std::size_t seed, std::size_t value) {
  // Mixes value into seed with shifts of the seed itself, so the order of combine calls changes
  // the result.
  return seed ^ (value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2));
}

// None hashes to 0 and present text to its qHash plus one, keeping absence distinct from most
// texts.
std::size_t hashOf(const std::optional<QString>& text) { return text ? qHash(*text) + 1 : 0; }

}  // namespace

QString memberName(InterfaceKind kind) {
  switch (kind) {
    case InterfaceKind::wifi: return QStringLiteral("wifi");
    case InterfaceKind::cellular: return QStringLiteral("cellular");
    case InterfaceKind::wired: return QStringLiteral("wired");
    case InterfaceKind::other: return QStringLiteral("other");
  }
  // Reached only for a value outside the listed members; it yields an empty string.
  return {};
}

QString wireText(PortalSignIn signIn) {
  switch (signIn) {
    case PortalSignIn::wifiSettings: return QStringLiteral("wifi_settings");
    case PortalSignIn::internetPanel: return QStringLiteral("internet_panel");
    case PortalSignIn::browser: return QStringLiteral("browser");
  }
  return {};
}

QString memberName(WiFiSecurity security) {
  switch (security) {
    case WiFiSecurity::open: return QStringLiteral("open");
    case WiFiSecurity::wep: return QStringLiteral("wep");
    case WiFiSecurity::personal: return QStringLiteral("personal");
    case WiFiSecurity::enterprise: return QStringLiteral("enterprise");
    case WiFiSecurity::unknown: return QStringLiteral("unknown");
  }
  return {};
}

bool PathSnapshot::onWiFi() const {
  // A known primary decides alone, even when Wi-Fi is also among the interfaces.
  if (primary) return *primary == InterfaceKind::wifi;
  return std::find(interfaces.begin(), interfaces.end(), InterfaceKind::wifi) != interfaces.end();
}

std::size_t PathSnapshot::hash() const {
  // The seed starts at 0 or 1 from satisfied.
  std::size_t seed = satisfied;
  // Optional members add one, so none (0) differs from the first member: primary wifi gives 1,
  // cellular 2.
  seed = combine(seed, primary ? static_cast<std::size_t>(*primary) + 1 : 0);
  for (auto kind : interfaces) seed = combine(seed, static_cast<std::size_t>(kind));
  for (bool flag : {expensive, constrained, ipv4, ipv6, dns, vpn, captive, privateDnsActive}) seed = combine(seed, flag);
  seed = combine(seed, validated ? static_cast<std::size_t>(*validated) + 1 : 0);
  seed = combine(seed, hashOf(privateDnsServerName));
  seed = combine(seed, portalSignIn ? static_cast<std::size_t>(*portalSignIn) + 1 : 0);
  seed = combine(seed, hashOf(linkKey));
  // Addresses are folded in stored order, matching operator==, which also compares the list in
  // order.
  for (const QString& address : ipv6Globals) seed = combine(seed, qHash(address));
  return seed;
}

std::size_t WiFiSnapshot::hash() const {
  std::size_t seed = hashOf(ssid);
  seed = combine(seed, hashOf(bssid));
  seed = combine(seed, static_cast<std::size_t>(security));
  seed = combine(seed, qHash(source));
  return combine(seed, hashOf(detail));
}

std::size_t TlsChainSnapshot::hash() const {
  std::size_t seed = combine(trusted, hashOf(trustError));
  for (const auto& certificate : chain) {
    seed = combine(seed, qHash(certificate.summary));
    seed = combine(seed, hashOf(certificate.spkiSha256));
  }
  return seed;
}

QString PathSnapshot::toString() const {
  QStringList kinds;
  for (auto kind : interfaces) kinds << memberName(kind);
  const auto yes = [](bool flag) { return flag ? QStringLiteral("true") : QStringLiteral("false"); };
  // Only some fields are shown, so two different snapshots can print the same.
  return QStringLiteral("PathSnapshot(satisfied: %1, primary: %2, interfaces: [%3], vpn: %4, captive: %5)")
      .arg(yes(satisfied), primary ? memberName(*primary) : QStringLiteral("null"), kinds.join(QStringLiteral(", ")),
           yes(vpn), yes(captive));
}

QString WiFiSnapshot::toString() const {
  // Only the security and source are printed; ssid, bssid and detail are left out.
  return QStringLiteral("WiFiSnapshot(security: %1, source: %2)").arg(memberName(security), source);
}

QString toString(const WiFiInfo& info) {
  if (const auto* available = std::get_if<WiFiAvailable>(&info)) {
    return QStringLiteral("WiFiInfo.available(%1)").arg(available->snapshot.toString());
  }
  // With two alternatives, anything not available is WiFiUnavailable, so std::get cannot fail
  // here.
  return QStringLiteral("WiFiInfo.unavailable(%1)").arg(std::get<WiFiUnavailable>(info).why);
}

std::optional<PathSnapshot> parsePath(const QVariantMap& map) {
  const auto transport = textOf(map.value(QStringLiteral("transport")));
  bool available = true;
  // An explicit boolean available wins. Without one, a transport implies available; with neither,
  // the path is none. Example: {"transport":"wifi"} gives satisfied true, primary wifi and
  // interfaces [wifi], while {"available":false} gives satisfied false and no primary.
  if (const auto given = boolOf(map.value(QStringLiteral("available")))) {
    available = *given;
  } else if (!transport) {
    return std::nullopt;
  }

  PathSnapshot path;
  path.satisfied = available;
  const QVariant transports = map.value(QStringLiteral("transports"));
  if (isList(transports)) {
    const QVariantList list = transports.toList();
    // At most 64 entries are examined, not 64 kept; non-string entries still use up the budget.
    for (int i = 0; i < list.size() && i < kMaxListEntries; ++i) {
      if (list[i].typeId() != QMetaType::QString) continue;
      const InterfaceKind kind = kindOf(list[i].toString());
      // Duplicates are removed after mapping, so two unknown transports collapse into a single
      // other.
      if (std::find(path.interfaces.begin(), path.interfaces.end(), kind) == path.interfaces.end()) {
        path.interfaces.push_back(kind);
      }
    }
  }
  // An unavailable path keeps no primary, though its interfaces list may still be filled.
  if (available) {
    if (transport) {
      path.primary = kindOf(*transport);
    } else {
      // With no transport text, the first listed interface becomes primary, or other when the list
      // is empty.
      path.primary = path.interfaces.empty() ? InterfaceKind::other : path.interfaces.front();
    }
  }

  const QVariant globals = map.value(QStringLiteral("ipv6Globals"));
  if (isList(globals)) {
    const QVariantList list = globals.toList();
    for (int i = 0; i < list.size() && i < kMaxListEntries; ++i) {
      if (list[i].typeId() != QMetaType::QString) continue;
      const QString address = list[i].toString();
      if (isGlobalIPv6(address) && !path.ipv6Globals.contains(address)) path.ipv6Globals << address;
    }
  }
  // IPv6 also counts as present when any global address survived filtering, even without the
  // hasIpv6 flag.
  path.ipv6 = flagOf(map.value(QStringLiteral("hasIpv6"))) || !path.ipv6Globals.isEmpty();
  // Unlike the flags below, validated stays none when absent or not a boolean, so "not reported"
  // differs from false.
  path.validated = boolOf(map.value(QStringLiteral("validated")));
  path.expensive = flagOf(map.value(QStringLiteral("metered")));
  path.constrained = flagOf(map.value(QStringLiteral("constrained")));
  path.ipv4 = flagOf(map.value(QStringLiteral("hasIpv4")));
  path.dns = flagOf(map.value(QStringLiteral("hasDns")));
  path.vpn = flagOf(map.value(QStringLiteral("vpnActive")));
  path.captive = flagOf(map.value(QStringLiteral("captivePortal")));
  path.privateDnsActive = flagOf(map.value(QStringLiteral("privateDnsActive")));
  path.privateDnsServerName = textOf(map.value(QStringLiteral("privateDnsServerName")));

  const QVariant signIn = map.value(QStringLiteral("portalSignIn"));
  if (signIn.typeId() == QMetaType::QString) {
    for (auto member : {PortalSignIn::wifiSettings, PortalSignIn::internetPanel, PortalSignIn::browser}) {
      // Text that matches no member leaves portalSignIn as none.
      if (signIn.toString() == wireText(member)) path.portalSignIn = member;
    }
  }
  // The pattern is compiled once and requires exactly sixteen lowercase hex digits; uppercase keys
  // are dropped.
  static const QRegularExpression linkKeyPattern(QStringLiteral("^[0-9a-f]{16}$"));
  if (const auto key = textOf(map.value(QStringLiteral("linkKey"))); key && linkKeyPattern.match(*key).hasMatch()) {
    path.linkKey = key;
  }
  // Guarantees that a path with a primary always lists at least that interface.
  if (path.interfaces.empty() && path.primary) path.interfaces.push_back(*path.primary);
  return path;
}

WiFiInfo parseWiFi(const QVariant& value) {
  if (!isMap(value)) return WiFiUnavailable{QStringLiteral("no_wifi_info")};
  const QVariantMap map = mapOf(value);
  // The state must be exactly the string "available"; any other value, or none, makes the result
  // unavailable.
  if (map.value(QStringLiteral("state")) != QVariant(QStringLiteral("available"))) {
    // A missing or blank why falls back to the same reason used for a non-map value.
    return WiFiUnavailable{textOf(map.value(QStringLiteral("why"))).value_or(QStringLiteral("no_wifi_info"))};
  }
  WiFiSnapshot snapshot;
  snapshot.ssid = textOf(map.value(QStringLiteral("ssid")));
  // This placeholder SSID text is compared case-insensitively and treated as no SSID.
  if (snapshot.ssid && snapshot.ssid->compare(QLatin1String("<unknown ssid>"), Qt::CaseInsensitive) == 0) {
    snapshot.ssid.reset();
  }
  snapshot.bssid = textOf(map.value(QStringLiteral("bssid")));
  // The comparison holds only when bssid is present and equal to this text, which is then dropped.
  if (snapshot.bssid == QStringLiteral("02:00:00:00:00:00")) snapshot.bssid.reset();
  const QVariant security = map.value(QStringLiteral("security"));
  const QString securityText = security.typeId() == QMetaType::QString ? security.toString() : QString();
  snapshot.security = WiFiSecurity::unknown;
  // The loop skips unknown, so the text "unknown" and any unlisted text both leave the default.
  for (auto member : {WiFiSecurity::open, WiFiSecurity::wep, WiFiSecurity::personal, WiFiSecurity::enterprise}) {
    if (securityText == memberName(member)) snapshot.security = member;
  }
  // A missing or blank source is recorded as "android".
  snapshot.source = textOf(map.value(QStringLiteral("source"))).value_or(QStringLiteral("android"));
  // Only the exact detail "owe" is kept; every other value leaves detail as none.
  if (textOf(map.value(QStringLiteral("securityDetail"))) == QStringLiteral("owe")) snapshot.detail = QStringLiteral("owe");
  return WiFiAvailable{std::move(snapshot)};
}

NetworkFacts parseNetworkFacts(const QVariantMap& map) {
  // The Wi-Fi part is parsed even when the path is none, so one does not depend on the other.
  return NetworkFacts{parsePath(map), parseWiFi(map.value(QStringLiteral("wifi")))};
}

TlsChainSnapshot parseTlsChain(const std::optional<QVariantMap>& answer) {
  if (!answer) throw CheckupError(QStringLiteral("tls_chain_unavailable"));
  const QVariant trusted = answer->value(QStringLiteral("trusted"));
  const QVariant chain = answer->value(QStringLiteral("chain"));
  // Both fields are checked before anything is built, so a malformed answer throws without a
  // partial result.
  if (trusted.typeId() != QMetaType::Bool || !isList(chain)) throw CheckupError(QStringLiteral("tls_chain_bad_reply"));
  TlsChainSnapshot snapshot;
  snapshot.trusted = trusted.toBool();
  const QVariantList entries = chain.toList();
  for (int i = 0; i < entries.size() && i < kMaxListEntries; ++i) {
    // Non-map entries are skipped, so the chain can be shorter than the list.
    if (!isMap(entries[i])) continue;
    const QVariantMap entry = mapOf(entries[i]);
    // A missing summary becomes "?", while a missing fingerprint stays none.
    snapshot.chain.push_back(CertificateInfo{textOf(entry.value(QStringLiteral("summary"))).value_or(QStringLiteral("?")),
                                             textOf(entry.value(QStringLiteral("spkiSha256")))});
  }
  // Also thrown when the list held entries but none of the first 64 was a map.
  if (snapshot.chain.empty()) throw CheckupError(QStringLiteral("tls_chain_empty"));
  snapshot.trustError = textOf(answer->value(QStringLiteral("trustError")));
  return snapshot;
}

}  // namespace ostrel::ui
