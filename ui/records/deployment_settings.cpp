#include "ui/records/deployment_settings.h"

namespace ostrel::ui {
namespace {

// The function-local static is built on first use, so the defaults exist before any caller reads
// or replaces them.
DeploymentSettings& inForce() {
  static DeploymentSettings settings;
  return settings;
}

}  // namespace

QStringList DeploymentSettings::apiBases() const {
  if (!apiBaseOverride.isEmpty()) return apiBaseOverride;
  return {QStringLiteral("https://") + primaryApiHost, QStringLiteral("https://") + fallbackApiHost};
}

QStringList DeploymentSettings::payloadProbeUrls() const {
  if (!payloadProbeOverride.isEmpty()) return payloadProbeOverride;
  const QString path = QLatin1String(kPayloadProbePath);
  return {QStringLiteral("https://") + staticProbeHost + path, QStringLiteral("https://") + primaryApiHost + path};
}

QStringList DeploymentSettings::cheapProbeUrls() const {
  if (!cheapProbeOverride.isEmpty()) return cheapProbeOverride;
  const QString path = QLatin1String(kCheapProbePath);
  return {QStringLiteral("https://") + primaryConnectivityCheckHost + path,
          QStringLiteral("https://") + secondaryConnectivityCheckHost + path};
}

const DeploymentSettings& DeploymentSettings::current() { return inForce(); }

void DeploymentSettings::overrideForTests(DeploymentSettings settings) { inForce() = std::move(settings); }

void DeploymentSettings::putInForce(DeploymentSettings settings) { inForce() = std::move(settings); }

void DeploymentSettings::restoreDefaults() { inForce() = DeploymentSettings{}; }

}  // namespace ostrel::ui
