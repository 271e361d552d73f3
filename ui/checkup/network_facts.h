// What the platform tells the checkup about the network: the path, the Wi-Fi
// link and the TLS chain of a host, as parsed from the answers of the
// "ostrel/network_facts" channel. The parsers read outside input: every list
// they take is bounded, and nothing here throws but the TLS answer's parse.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstddef>
#include <optional>
#include <variant>
#include <vector>

namespace ostrel::ui {

enum class InterfaceKind { wifi, cellular, wired, other };
QString memberName(InterfaceKind kind);

enum class PortalSignIn { wifiSettings, internetPanel, browser };
QString wireText(PortalSignIn signIn);

struct PathSnapshot {
  bool satisfied = false;
  std::optional<InterfaceKind> primary;
  std::vector<InterfaceKind> interfaces;
  bool expensive = false;
  bool constrained = false;
  bool ipv4 = false;
  bool ipv6 = false;
  bool dns = false;
  bool vpn = false;
  std::optional<bool> validated;
  bool captive = false;
  bool privateDnsActive = false;
  std::optional<QString> privateDnsServerName;
  std::optional<PortalSignIn> portalSignIn;
  std::optional<QString> linkKey;
  QStringList ipv6Globals;

  // The primary is Wi-Fi, or there is none and Wi-Fi is among the interfaces.
  bool onWiFi() const;
  bool operator==(const PathSnapshot&) const = default;
  std::size_t hash() const;
  QString toString() const;
};

enum class WiFiSecurity { open, wep, personal, enterprise, unknown };
QString memberName(WiFiSecurity security);

struct WiFiSnapshot {
  std::optional<QString> ssid;
  std::optional<QString> bssid;
  WiFiSecurity security = WiFiSecurity::unknown;
  QString source;
  // "owe" for an opportunistic-encryption network.
  std::optional<QString> detail;

  bool operator==(const WiFiSnapshot&) const = default;
  std::size_t hash() const;
  QString toString() const;
};

struct WiFiAvailable {
  WiFiSnapshot snapshot;
  bool operator==(const WiFiAvailable&) const = default;
};
struct WiFiUnavailable {
  QString why;
  bool operator==(const WiFiUnavailable&) const = default;
};
using WiFiInfo = std::variant<WiFiAvailable, WiFiUnavailable>;
QString toString(const WiFiInfo& info);

struct NetworkFacts {
  std::optional<PathSnapshot> path;
  WiFiInfo wifi;
  bool operator==(const NetworkFacts&) const = default;
};

struct CertificateInfo {
  QString summary;
  std::optional<QString> spkiSha256;
  bool operator==(const CertificateInfo&) const = default;
};

struct TlsChainSnapshot {
  bool trusted = false;
  std::optional<QString> trustError;
  // Leaf first.
  std::vector<CertificateInfo> chain;
  bool operator==(const TlsChainSnapshot&) const = default;
  std::size_t hash() const;
};

// The "snapshot" answer's path; none when it names neither "available" nor "transport".
std::optional<PathSnapshot> parsePath(const QVariantMap& map);
// The "snapshot" answer's "wifi" value.
WiFiInfo parseWiFi(const QVariant& value);
// Both of one "snapshot" answer.
NetworkFacts parseNetworkFacts(const QVariantMap& map);
// The "tlsChain" answer (none when there was none); throws CheckupError
// "tls_chain_unavailable", "tls_chain_bad_reply" or "tls_chain_empty".
TlsChainSnapshot parseTlsChain(const std::optional<QVariantMap>& answer);

}  // namespace ostrel::ui

template <>
struct std::hash<ostrel::ui::PathSnapshot> {
  std::size_t operator()(const ostrel::ui::PathSnapshot& path) const { return path.hash(); }
};
template <>
struct std::hash<ostrel::ui::WiFiSnapshot> {
  std::size_t operator()(const ostrel::ui::WiFiSnapshot& wifi) const { return wifi.hash(); }
};
template <>
struct std::hash<ostrel::ui::TlsChainSnapshot> {
  std::size_t operator()(const ostrel::ui::TlsChainSnapshot& chain) const { return chain.hash(); }
};
