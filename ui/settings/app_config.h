// The application's version and build number, and its legal page addresses.
#pragma once

#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

namespace ostrel::ui {

// What the platform's package-information service reports.
struct PackageInfo {
  QString version;      // x.y.z
  QString buildNumber;  // may be empty
};

class AppConfig {
 public:
  // Empty until initVersion has run.
  static inline QString appVersion;
  static inline QString appBuild;

  // The package-information service; by default this build's version and build.
  static std::function<PackageInfo()> _packageInfo;

  // Takes version and build number from the package information; on any
  // failure both keep their values.
  static QCoro::Task<void> initVersion();
  // "1.4.2 (57)", or "1.4.2" without a build number.
  static QString versionLabel();
  // The privacy and terms pages on the provider's web host; Russian has its own.
  static QString privacyUrlFor(const QString& languageCode);
  static QString termsUrlFor(const QString& languageCode);

  // The version and build number this program was built with.
  static PackageInfo builtPackageInfo();
};

}  // namespace ostrel::ui
