/*
 * Checks AppConfig's version label, its compiled-in package information and its legal page
 * addresses. AppConfig keeps everything in statics, so the fixture resets them around each test.
 */
#include "ui/settings/app_config.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <stdexcept>

#include "ui/foundation/testing/qt_app.h"
#include "ui/records/deployment_settings.h"

namespace ostrel::ui {
namespace {

// Runs inside the shared Qt application fixture, which provides the event loop that awaitTask
// waits on.
class AppConfigTest : public testing::QtAppTest {
 protected:
  // Other tests of this program may have read the version first.
  void SetUp() override { TearDown(); }
  // Puts back the default source and empties both fields, so the next test starts as if
  // initVersion had never run.
  void TearDown() override {
    AppConfig::_packageInfo = &AppConfig::builtPackageInfo;
    AppConfig::appVersion.clear();
    AppConfig::appBuild.clear();
  }
};

TEST_F(AppConfigTest, VersionLabelAddsTheBuildWhenThereIsOne) {
  // Both fields are empty here, and with an empty build versionLabel returns appVersion, which is
  // "".
  EXPECT_EQ(AppConfig::versionLabel(), "");  // before initVersion
  AppConfig::_packageInfo = [] { return PackageInfo{"1.4.2", "57"}; };
  testing::awaitTask(AppConfig::initVersion());
  EXPECT_EQ(AppConfig::versionLabel(), "1.4.2 (57)");
  AppConfig::_packageInfo = [] { return PackageInfo{"1.4.2", ""}; };
  testing::awaitTask(AppConfig::initVersion());
  EXPECT_EQ(AppConfig::versionLabel(), "1.4.2");

  // The lambda names PackageInfo as its return type because a body that only throws could not
  // deduce it.
  AppConfig::_packageInfo = []() -> PackageInfo { throw std::runtime_error("no package information"); };
  testing::awaitTask(AppConfig::initVersion());
  // The failed call left the "1.4.2" from the run before in place, which shows that initVersion
  // keeps old values on failure rather than clearing them.
  EXPECT_EQ(AppConfig::appVersion, "1.4.2");  // kept
}

TEST_F(AppConfigTest, ThisBuildReportsItsOwnVersion) {
  const PackageInfo built = AppConfig::builtPackageInfo();
  EXPECT_TRUE(QRegularExpression(QRegularExpression::anchoredPattern("\\d+\\.\\d+\\.\\d+")).match(built.version).hasMatch())
      << built.version.toStdString();
  // The test build must define a non-empty build number, even though PackageInfo allows an empty
  // one.
  EXPECT_FALSE(built.buildNumber.isEmpty());
}

// Reads the host from the same deployment settings that legalPage uses, so the test holds for any
// deployment.
TEST_F(AppConfigTest, LegalPagesLiveOnTheWebHostWithARussianEdition) {
  const QString host = DeploymentSettings::current().webHost;
  EXPECT_EQ(AppConfig::privacyUrlFor("ru"), "https://" + host + "/ru/privacy/");
  EXPECT_EQ(AppConfig::privacyUrlFor("de"), "https://" + host + "/privacy/");
  EXPECT_EQ(AppConfig::termsUrlFor("ru"), "https://" + host + "/ru/terms/");
  EXPECT_EQ(AppConfig::termsUrlFor("en"), "https://" + host + "/terms/");
}

}  // namespace
}  // namespace ostrel::ui
