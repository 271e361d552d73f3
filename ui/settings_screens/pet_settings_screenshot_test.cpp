// Screenshots of the settings screen for review: with the service answering
// and with it absent; the older settings screen with and without a country.
#include <gtest/gtest.h>

#include <QScrollArea>
#include <QScrollBar>

#include "ui/account/testing/account_test_env.h"
#include "ui/desktop/testing/stub_pipe_server.h"
#include "ui/desktop/windows_service_channel.h"
#include "ui/foundation/testing/build_assets.h"
#include "ui/foundation/testing/run_loop_until.h"
#include "ui/foundation/testing/screenshot.h"
#include "ui/foundation/testing/test_navigator.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/localization_scope.h"
#include "ui/settings/settings.h"
#include "ui/settings_screens/pet_settings_screen.h"
#include "ui/settings_screens/settings_screen.h"
#include "ui/shell/desktop_shell.h"
#include "ui/theme/pet_theme.h"
#include "ui/settings/testing/scoped_app_language.h"

namespace ostrel::ui {
namespace {

using testing::StubPipeServer;
using testing::awaitTask;

// A fixture for screenshots only: no answering threads or shared flags, and each test starts its
// own canned service if it wants one.
class PetSettingsScreenshotTest : public testing::AccountTestEnv {
 protected:
  static void SetUpTestSuite() {
    AccountTestEnv::SetUpTestSuite();
    testing::useTemporaryOstrelRoot();
  }
  void SetUp() override {
    testing::useBuildAssetFolder();
    AccountTestEnv::SetUp();
    start();
    awaitTask(Settings::init());
    signIn("acc-1", "tok", "A");
    DesktopShellDeps d;
    d.time = &time;
    d.launcher = launcher;
    d.isEngineRunning = []() -> QCoro::Task<bool> { co_return false; };
    d.stopEngine = []() -> QCoro::Task<void> { co_return; };
    shell = std::make_unique<DesktopShell>(d);
    // English with no script or region; a test can switch it later through set().
    language.emplace(&nav.navigator, LocaleCode{"en", {}, {}});
    applyPetTheme(&nav.navigator);
    nav.navigator.resize(testing::kScreenshotWindowSize);
    (void)nav.navigator.push(new QWidget);
  }
  void TearDown() override {
    // No release or join is needed here, since no answering threads were started.
    nav.navigator.popUntilFirst();
    QCoreApplication::processEvents();
    service.reset();
    shell.reset();
    Settings::_resetForTests();
    AccountTestEnv::TearDown();
  }
  PetSettingsScreen* open() {
    auto* screen = new PetSettingsScreen({.shell = shell.get()});
    (void)nav.navigator.push(screen);
    // A load that never finishes is recorded as a failure, but the screen is still returned so the
    // shots are taken.
    EXPECT_TRUE(testing::runLoopUntil([&] { return screen->state().launchAtStartup.has_value(); }));
    return screen;
  }
  void shoot(const QString& name) { EXPECT_TRUE(testing::takeScreenshot(nav.navigator, name)); }

  testing::TestNavigator nav;
  std::optional<testing::ScopedAppLanguage> language;  // ends before its window
  std::shared_ptr<platform::autostart::FakeLauncher> launcher = std::make_shared<platform::autostart::FakeLauncher>();
  std::unique_ptr<DesktopShell> shell;
  std::unique_ptr<StubPipeServer> service;
};

TEST_F(PetSettingsScreenshotTest, WithTheServiceAnswering) {
  service = std::make_unique<StubPipeServer>(windowsServicePipePath());
  // The canned reply reports the kill switch on and LAN off.
  service->serve(StubPipeServer::replying("{\"ok\":true,\"result\":{\"killSwitch\":true,\"allowLan\":false}}\n"));
  // The launch switch is photographed in its on state.
  launcher->enabled = true;
  PetSettingsScreen* screen = open();
  shoot("pet_settings_service");
  // The lower cards.
  screen->findChild<QScrollArea*>("pet-settings-scroll")->verticalScrollBar()->setValue(10000);
  shoot("pet_settings_service_lower");
}

TEST_F(PetSettingsScreenshotTest, WithoutTheService) {
  // No service is started here, so the shot shows the service-backed rows without values.
  PetSettingsScreen* screen = open();
  screen->findChild<QScrollArea*>("pet-settings-scroll")->verticalScrollBar()->setValue(10000);
  shoot("pet_settings_no_service_lower");
}

TEST_F(PetSettingsScreenshotTest, TheOlderSettingsWithAndWithoutACountry) {
  // A blocked-bytes count of 3,500,000 gives the older screen a figure to show.
  Settings::blockedBytes.setValue(3'500'000);
  (void)nav.navigator.push(new SettingsScreen);
  shoot("older_settings_no_country");
  nav.navigator.pop();
  // The country is set between the two shots, so only the second one shows it.
  awaitTask(Account::setCountry("RU"));
  (void)nav.navigator.push(new SettingsScreen);
  shoot("older_settings_country");
}

TEST_F(PetSettingsScreenshotTest, BothSettingsScreensInArabic) {
  // The language changes before the screen is built, so the whole page is laid out in Arabic.
  language->set({"ar", {}, {}});
  service = std::make_unique<StubPipeServer>(windowsServicePipePath());
  service->serve(StubPipeServer::replying("{\"ok\":true,\"result\":{\"killSwitch\":true,\"allowLan\":false}}\n"));
  launcher->enabled = true;
  PetSettingsScreen* screen = open();
  shoot("pet_settings_service-ar");
  screen->findChild<QScrollArea*>("pet-settings-scroll")->verticalScrollBar()->setValue(10000);
  shoot("pet_settings_service_lower-ar");
  awaitTask(Account::setCountry("RU"));
  (void)nav.navigator.push(new SettingsScreen);
  shoot("older_settings_country-ar");
}

}  // namespace
}  // namespace ostrel::ui
