/*
 * Fills the checks' settings from the deployment's settings. It uses built-in public endpoints
 * wherever the deployment gives no override, and derives the API host, the port, the public IP URL
 * and each check's time budget. Every default reads DeploymentSettings::current() when called, so
 * a config reflects the settings at the moment it is constructed.
 */
#include "ui/checkup/checkup_config.h"

#include <algorithm>

#include "ui/records/deployment_settings.h"

namespace ostrel::ui {

namespace {
constexpr std::chrono::milliseconds kCheckBudget{6000};
}

// The IPv6 trace URL and the system resolver both take the deployment's overrides. Only the trace
// URL has a built-in fallback, so an empty resolver override leaves systemResolverUrl empty.
CheckupConfig::CheckupConfig()
    : apiBase(DeploymentSettings::current().apiBases().value(0)),
      nxZone(DeploymentSettings::current().checkupNxZone),
      expectedNetworks(DeploymentSettings::current().checkupExpectedNetworks),
      dohEndpoints(defaultDoHEndpoints()),
      captiveEndpoints(defaultCaptiveEndpoints()),
      pinnedRoots(defaultPinnedRoots()),
      ipv6TraceUrl(DeploymentSettings::current().checkupIpv6TraceOverride.isEmpty()
                       ? QStringLiteral("https://[2606:4700:4700::1111]/cdn-cgi/trace")
                       : DeploymentSettings::current().checkupIpv6TraceOverride),
      systemResolverUrl(DeploymentSettings::current().checkupSystemResolverOverride) {}

// A non-empty override replaces both built-in resolvers entirely, and each of its strings becomes
// a QUrl.
std::vector<QUrl> CheckupConfig::defaultDoHEndpoints() {
  const QStringList& urls = DeploymentSettings::current().checkupDohOverride;
  if (!urls.isEmpty()) return {urls.begin(), urls.end()};
  return {QUrl(QStringLiteral("https://1.1.1.1/dns-query")), QUrl(QStringLiteral("https://8.8.8.8/resolve"))};
}

// An override supplies the first two entries of its list, each expecting 204. Otherwise both
// endpoints are built over plain HTTP from the primary and secondary connectivity hosts plus
// kCheapProbePath.
std::vector<CaptiveEndpoint> CheckupConfig::defaultCaptiveEndpoints() {
  const auto& settings = DeploymentSettings::current();
  if (!settings.checkupCaptiveOverride.isEmpty()) {
    return {CaptiveEndpoint{QUrl(settings.checkupCaptiveOverride.value(0)), 204},
            CaptiveEndpoint{QUrl(settings.checkupCaptiveOverride.value(1)), 204}};
  }
  const QString path = QLatin1String(kCheapProbePath);
  return {CaptiveEndpoint{QUrl(QStringLiteral("http://") + settings.primaryConnectivityCheckHost + path), 204},
          CaptiveEndpoint{QUrl(QStringLiteral("http://") + settings.secondaryConnectivityCheckHost + path), 204}};
}

// A fixed table with no deployment override, unlike the endpoints above.
TextMap CheckupConfig::defaultPinnedRoots() {
  return {
      {QStringLiteral("C5+lpZ7tcVwmwQIMcRtPbsQtWLABXhQzejna0wHFr8M="), QStringLiteral("ISRG Root X1")},
      {QStringLiteral("diGVwiVYbubAI3RW4hB9xU8e/CH2GnkuvVFZE8zmgzI="), QStringLiteral("ISRG Root X2")},
      {QStringLiteral("sCkq5UWXjg+7mKu9lMhhYF5bGLsy7VI/UNW3tccdR7w="), QStringLiteral("ISRG Root YE")},
      {QStringLiteral("fk6IOKit1ild5647BH06ujSIq5XbCgqlbYl6ANhhi88="), QStringLiteral("ISRG Root YR")},
      {QStringLiteral("hxqRlPTu1bMS/0DITB1SSu0vd4u/8l8TjPgfaAp63Gc="), QStringLiteral("GTS Root R1")},
      {QStringLiteral("Vfd95BwDeSQo+NUYxVEEIlvkOlWY2SalKK1lPhzOx78="), QStringLiteral("GTS Root R2")},
      {QStringLiteral("QXnt2YHvdHR3tJYmQIr0Paosp6t/nggsEGD4QJZ3Q0g="), QStringLiteral("GTS Root R3")},
      {QStringLiteral("mEflZT5enoR1FuXLgYYGqnVEoZvmf9c2bVBpiOjYQ0c="), QStringLiteral("GTS Root R4")},
  };
}

QString CheckupConfig::apiHost() const {
  const QString host = apiBase.host();
  return host.isEmpty() ? DeploymentSettings::current().primaryApiHost : host;
}

int CheckupConfig::apiPort() const { return apiBase.port(443); }

// Example: a base path "/v1//" is trimmed to "/v1" and becomes "/v1/api/tools/ip". port() gives -1
// when the base names none, and setPort(-1) leaves the URL without a port.
QUrl CheckupConfig::publicIPUrl() const {
  QString path = apiBase.path();
  while (path.endsWith(QLatin1Char('/'))) path.chop(1);
  QUrl url;
  url.setScheme(apiBase.scheme());
  url.setHost(apiBase.host());
  url.setPort(apiBase.port());
  url.setPath(path + QStringLiteral("/api/tools/ip"));
  return url;
}

// Example: reserve 1000 ms with floor 2000 ms gives max(5000, 2000) = 5000 ms. Reserve 5000 ms
// gives 1000 ms, which is raised to the 2000 ms floor. Being static, it reads the 6 s constant
// rather than any instance's checkBudget.
std::chrono::milliseconds CheckupConfig::budget(std::chrono::milliseconds reserve, std::chrono::milliseconds floor) {
  return std::max(kCheckBudget - reserve, floor);
}

}  // namespace ostrel::ui
