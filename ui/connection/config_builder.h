// The proxy configuration builder: one VLESS share link, with the user's
// routing choices folded in, becomes the one-line JSON document the service
// checks against its allow-list and hands to the proxy core. Pure apart from
// reading the settings and the account's country at each call; no caching.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace ostrel::ui {

struct CoreConfigOptions {
  // Writes the log level "none" in place of "warning".
  bool suppressRuntimeLogs = false;
};

// `buildCoreConfig(link)` or `buildCoreConfig(link, {.suppressRuntimeLogs = true})`:
// the document as compact JSON on one line. Every failure is a
// FormatException with one of the builder's messages ("unsupported VPN config",
// "incomplete VLESS config", "unsupported VLESS security", "VLESS TLS requires
// XHTTP transport", "incomplete VLESS TLS config", "incomplete VLESS Reality
// config") or the URI parser's message; no partial document is ever returned.
// A function object, so that it also passes as a callback of the link alone.
struct BuildCoreConfig {
  QString operator()(const QString& link, CoreConfigOptions options = {}) const;
};
inline constexpr BuildCoreConfig buildCoreConfig{};

using CoreConfigBuilder = std::function<QString(const QString& link)>;

// The documents of the account's other candidate links for `link`, in the
// order they are tried; empty with fewer than two candidates. The first
// candidate that fails to build fails the call with its FormatException.
QStringList buildFallbackCoreConfigs(const QString& link);

// The geosites sent direct for a country with a local-network preset.
QStringList localDirectGeosites(const QString& country);
// Whether the country has a local-network preset (any country but "OTHER").
bool hasLocalDirectPreset(const QString& country);

// A range parameter ("a" or "a-b", 1 to 9 digits each) clamped to
// lower … upper; `fallback` when absent, malformed or descending.
QString _rangeParam(const std::optional<QString>& value, const QString& fallback, int upper, int lower);
// The XMUX connection count: 1, 2 or 3, else 2.
int _xmuxMaxConnections(const std::optional<QString>& value);

}  // namespace ostrel::ui
