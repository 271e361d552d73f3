/*
 * Supplies the version label and the legal page addresses from static state: initVersion copies
 * the package information into appVersion and appBuild, and versionLabel reads them back.
 * _packageInfo is a replaceable source, so callers can swap it before initVersion runs.
 */
#include "ui/settings/app_config.h"

#include "ui/foundation/debug_log.h"
#include "ui/records/deployment_settings.h"

namespace ostrel::ui {
namespace {

QString legalPage(const QString& languageCode, const char* page) {
  const QString prefix = languageCode == "ru" ? QStringLiteral("/ru/") : QStringLiteral("/");
  return "https://" + DeploymentSettings::current().webHost + prefix + page + "/";
}

}  // namespace

// The default source reads this build's compiled-in values; tests assign a lambda here and restore
// it afterwards.
std::function<PackageInfo()> AppConfig::_packageInfo = &AppConfig::builtPackageInfo;

PackageInfo AppConfig::builtPackageInfo() { return PackageInfo{OSTREL_APP_VERSION, OSTREL_APP_BUILD}; }

QCoro::Task<void> AppConfig::initVersion() {
  try {
    // Both fields are assigned only after the source returns, so a throwing source leaves both
    // untouched.
    const PackageInfo info = _packageInfo();
    appVersion = info.version;
    appBuild = info.buildNumber;
  } catch (...) {
    debugLog("app config", "package information unavailable: " + errorText(std::current_exception()));
  }
  // Without a co_await in the body, this co_return is what makes the function a coroutine
  // returning a Task.
  co_return;
}

QString AppConfig::versionLabel() {
  if (appBuild.isEmpty()) return appVersion;
  return appVersion + " (" + appBuild + ")";
}

QString AppConfig::privacyUrlFor(const QString& languageCode) { return legalPage(languageCode, "privacy"); }

QString AppConfig::termsUrlFor(const QString& languageCode) { return legalPage(languageCode, "terms"); }

}  // namespace ostrel::ui
