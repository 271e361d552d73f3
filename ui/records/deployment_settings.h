// Where this build reaches its provider: the one place for the hosts the UI
// talks to. The values are this deployment's own; tests point the API bases at
// loopback servers.
#pragma once

#include <QString>
#include <QStringList>

namespace ostrel::ui {

// The path the payload probe fetches on each of its origins.
inline constexpr char kPayloadProbePath[] = "/api/probe/bulk/v1";
// The path the cheap probe asks on each public connectivity-check host.
inline constexpr char kCheapProbePath[] = "/generate_204";

struct DeploymentSettings {
  // The primary API host, and the fallback API host: an IPv4 address followed
  // by a public wildcard-DNS suffix, so the fallback resolves even when the
  // provider's own domain does not.
  QString primaryApiHost = QStringLiteral("api.ostrel.app");
  QString fallbackApiHost = QStringLiteral("203.0.113.41.sslip.io");
  // The public wildcard-DNS suffix: "a.b.c.d." + suffix resolves to the
  // address a.b.c.d, which is how the fallback API host is named.
  QString wildcardDnsSuffix = QStringLiteral("sslip.io");
  // The provider's static probe origin, the first of the payload probe's two
  // origins (the primary API host is the second).
  QString staticProbeHost = QStringLiteral("probe.ostrel-static.net");
  // The two public connectivity-check hosts of the cheap tunnel probe, which
  // answer 204 to anyone.
  QString primaryConnectivityCheckHost = QStringLiteral("connectivitycheck.gstatic.com");
  QString secondaryConnectivityCheckHost = QStringLiteral("cp.cloudflare.com");
  // The network checkup's zone for a name that cannot exist (the primary API
  // host's domain), and the prefixes of the provider's own servers, where a DNS
  // answer for the API host may lie without a reference to compare it with.
  QString checkupNxZone = QStringLiteral("ostrel.app");
  QStringList checkupExpectedNetworks{QStringLiteral("203.0.113.0/24")};
  // The provider's web host: legal pages and web links.
  QString webHost = QStringLiteral("ostrel.app");
  // The application's own package identifier, which lists of other
  // applications' packages never keep.
  QString packageId = QStringLiteral("app.ostrel.client");
  // The host of Telegram's public links, and the account name of the
  // provider's recovery bot there: a recovery-bot link must point at exactly
  // "https://" + host + "/" + name.
  QString telegramLinkHost = QStringLiteral("t.me");
  QString recoveryBotName = QStringLiteral("OstrelRecoveryBot");
  // The support e-mail address shown when no mail program could be opened.
  QString supportEmail = QStringLiteral("support@ostrel.app");
  // Full base URLs that stand in for "https://" + the hosts above; empty in
  // production, set by tests (loopback servers with their ports).
  QStringList apiBaseOverride;
  // Full URLs that stand in for the two payload probe URLs; empty in
  // production, set by tests.
  QStringList payloadProbeOverride;
  // Full URLs that stand in for the two cheap probe URLs; empty in
  // production, set by tests.
  QStringList cheapProbeOverride;
  // Full URLs that stand in for the update manifest's built-in addresses (the
  // web host's and the API hosts'); empty in production, set by a run on
  // stand-ins, whose manifest comes from its backend, port and all.
  QStringList updateManifestOverride;
  // Full URLs that stand in for the network checkup's public endpoints (its
  // two DNS-over-HTTPS resolvers, its two captive-portal checks, its IPv6
  // trace page); empty in production, set by a run on stand-ins.
  QStringList checkupDohOverride;
  QStringList checkupCaptiveOverride;
  QString checkupIpv6TraceOverride;
  // A resolver in the same JSON form that stands in for the machine's own
  // resolver in the checkup's DNS check, whose made-up name would otherwise
  // go to the machine's DNS servers; empty in production, set by a run on
  // stand-ins.
  QString checkupSystemResolverOverride;

  // The two API bases in their fixed order: primary first, then fallback.
  QStringList apiBases() const;
  // The payload probe's two URLs in their fixed order: the static probe
  // origin first, then the primary API host, each with kPayloadProbePath.
  QStringList payloadProbeUrls() const;
  // The cheap probe's two URLs: each connectivity-check host over HTTPS with
  // kCheapProbePath.
  QStringList cheapProbeUrls() const;

  // The settings in force: the built-in values unless a test replaced them.
  static const DeploymentSettings& current();
  static void overrideForTests(DeploymentSettings settings);
  // Replaces the settings in force for a run on stand-ins (its deployment file).
  static void putInForce(DeploymentSettings settings);
  static void restoreDefaults();
};

}  // namespace ostrel::ui
