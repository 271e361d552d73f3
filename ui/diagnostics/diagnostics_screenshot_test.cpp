// Screenshots of the diagnostics page, for review: loading, the report, the
// failed collection, a refresh over a report, and the notice after a copy.
#include <gtest/gtest.h>

#include "ui/diagnostics/support_diagnostics.h"
#include "ui/diagnostics/testing/diagnostics_screen_env.h"
#include "ui/foundation/testing/build_assets.h"
#include "ui/foundation/testing/input.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/foundation/testing/screenshot.h"
#include "ui/settings/testing/scoped_app_language.h"

namespace ostrel::ui {
namespace {

// The report of the reference machine, as collect builds it.
QString referenceReport() {
  // Every field is filled with fixed values so each screenshot shows a full report that stays the
  // same between runs.
  SupportDiagnosticSnapshot s;
  s.capturedUtc = "2026-03-01T09:30:00.000Z";
  s.accountId = "acc_42";
  s.accountEmail = "name@example.com";
  s.authMethod = "email";
  s.appVersion = "1.4.2";
  s.appBuild = "57";
  s.operatingSystem = "Windows 11 Pro 23H2 (build 22631)";
  // fromUtf8 keeps the middle dot as one character, the same separator windowsDeviceDescription
  // writes.
  s.deviceModel = QString::fromUtf8("PC \u00B7 Professional");
  s.vpnRunning = true;
  s.physicalNetwork = "wifi";
  s.networkGeneration = 3;
  s.deviceTier = "free";
  s.deviceLimit = 3;
  s.configAvailable = true;
  s.configCandidates = 2;
  // report() passes each field through the same cleaning as a live collection before joining the
  // lines.
  return s.report();
}

class DiagnosticsScreenshotTest : public testing::QtAppTest {
 protected:
  void SetUp() override {
    testing::useBuildAssetFolder();
    env.open();
  }
  void shoot(const char* name) { EXPECT_TRUE(testing::takeScreenshot(env.nav.navigator, name)); }

  testing::DiagnosticsScreenEnv env;
  // Declared after env, so the language scope is built once the navigator exists and is destroyed
  // before it.
  testing::ScopedAppLanguage language{&env.nav.navigator, {"en", {}, {}}};
};

// Nothing is completed, so the first collection is still pending and the spinner is what gets
// shot.
TEST_F(DiagnosticsScreenshotTest, Loading) { shoot("diagnostics_loading"); }

TEST_F(DiagnosticsScreenshotTest, Report) {
  env.completeCollection(referenceReport());
  shoot("diagnostics_report");
}

TEST_F(DiagnosticsScreenshotTest, Unavailable) {
  env.failCollection();
  shoot("diagnostics_unavailable");
}

// The refresh leaves the earlier report in place while the new collection runs, which this shot
// records.
TEST_F(DiagnosticsScreenshotTest, RefreshingOverAReport) {
  env.completeCollection(referenceReport());
  testing::click(env.refreshButton());
  shoot("diagnostics_refreshing");
}

TEST_F(DiagnosticsScreenshotTest, Copied) {
  env.completeCollection(referenceReport());
  testing::click(env.copyButton());
  shoot("diagnostics_copied");
}

TEST_F(DiagnosticsScreenshotTest, RefreshingOverAReportInArabic) {
  // The page is closed and reopened so it is built under Arabic rather than the English it was
  // opened with in SetUp.
  env.nav.navigator.pop();
  language.set({"ar", {}, {}});
  env.open();
  env.completeCollection(referenceReport());
  shoot("diagnostics_report-ar");
  testing::click(env.refreshButton());
  shoot("diagnostics_refreshing-ar");
}

}  // namespace
}  // namespace ostrel::ui
