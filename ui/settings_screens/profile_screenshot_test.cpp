// Screenshots of the profile screen for review: a Telegram account and an
// e-mail account, the sign-out and deletion dialogs and the deletion's spinner.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include "ui/account/testing/account_test_env.h"
#include "ui/api/testing/api_loopback_fixture.h"
#include "ui/foundation/snack_host.h"
#include "ui/foundation/testing/build_assets.h"
#include "ui/foundation/testing/run_loop_until.h"
#include "ui/foundation/testing/screenshot.h"
#include "ui/foundation/testing/test_navigator.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/localization_scope.h"
#include "ui/settings/app_config.h"
#include "ui/settings_screens/profile_screen.h"
#include "ui/theme/pet_theme.h"
#include "ui/settings/testing/scoped_app_language.h"

namespace ostrel::ui {
namespace {

using testing::awaitTask;

class ProfileScreenshotTest : public testing::AccountTestEnvOn<testing::ApiLoopbackTest> {
 protected:
  void SetUp() override {
    // Points the tests at the build's asset folder before the environment starts.
    testing::useBuildAssetFolder();
    AccountTestEnvOn::SetUp();
    start();
    AppConfig::appVersion = "1.4.2";
    AppConfig::appBuild = "57";
    // The language sits in an optional, so it can be made once the navigator exists and switched
    // per test with set.
    language.emplace(&nav.navigator, LocaleCode{"en", {}, {}});
    applyPetTheme(&nav.navigator);
    nav.navigator.resize(testing::kScreenshotWindowSize);
    (void)nav.navigator.push(new QWidget);
  }
  void TearDown() override {
    // Pops back to the blank first page and runs events, so the profile and any dialog are gone
    // before the environment ends.
    nav.navigator.popUntilFirst();
    QCoreApplication::processEvents();
    AppConfig::appVersion.clear();
    AppConfig::appBuild.clear();
    AccountTestEnvOn::TearDown();
  }
  ProfileScreen* open() {
    auto* screen = new ProfileScreen;
    (void)nav.navigator.push(screen);
    QCoreApplication::processEvents();
    return screen;
  }
  void scrollDown(ProfileScreen* screen) {
    // A value beyond the bar's range settles at its maximum, which shows the screen's lower part.
    for (QScrollArea* area : screen->findChildren<QScrollArea*>()) area->verticalScrollBar()->setValue(10000);
  }
  void shoot(const QString& name) {
    EXPECT_TRUE(testing::takeScreenshot(nav.navigator, name));
    // The window is shown again after each shot and events are run, so the next click acts on a
    // shown window.
    nav.navigator.show();
    QCoreApplication::processEvents();
  }

  testing::TestNavigator nav;
  std::optional<testing::ScopedAppLanguage> language;  // ends before its window
};

TEST_F(ProfileScreenshotTest, TelegramAccountAndItsDialogs) {
  awaitTask(Account::login("acc-1", "A", false, 3, "pro", "telegram", "tok"));
  awaitTask(Account::setCountry("RU"));
  awaitTask(Account::setPriorities({"SPEED", "PRIVACY", "STREAMING"}));
  ProfileScreen* screen = open();
  shoot("profile_telegram");
  scrollDown(screen);
  shoot("profile_telegram_lower");
  screen->findChild<QPushButton*>("profile-logout")->click();
  shoot("profile_logout_dialog");
  // Closes the logout dialog and goes back to the profile.
  nav.navigator.pop();
  // The held 500 keeps the deletion pending long enough to shoot the spinner.
  auto gate = std::make_shared<testing::LoopbackGate>();
  testing::LoopbackReply held = testing::LoopbackReply::json(500, "{}");
  held.headGate = gate;
  primary.always("POST", "/api/account/delete", held);
  screen->findChild<QPushButton*>("profile-delete")->click();
  shoot("profile_delete_dialog");
  nav.navigator.currentRoute()->content()->findChild<QPushButton*>("profile-delete-confirm")->click();
  QCoreApplication::processEvents();
  shoot("profile_delete_spinner");
  gate->open();
  // The deletion ends here, not in the next test.
  EXPECT_TRUE(testing::runLoopUntil([&] { return nav.navigator.snackHost()->isShowing(); }));
}

TEST_F(ProfileScreenshotTest, EmailAccount) {
  awaitTask(Account::login("acc-1", "A", false, 3, "pro", "email", "tok"));
  open();
  shoot("profile_email");
}

TEST_F(ProfileScreenshotTest, GoogleAccountInArabic) {
  // An Arabic run that shoots the right-to-left layout.
  language->set({"ar", {}, {}});
  awaitTask(Account::login("acc-1", "A", false, 3, "pro", "google", "tok"));
  awaitTask(Account::setCountry("RU"));
  ProfileScreen* screen = open();
  shoot("profile_google-ar");
  scrollDown(screen);
  shoot("profile_google_lower-ar");
  screen->findChild<QPushButton*>("profile-logout")->click();
  shoot("profile_logout_dialog-ar");
  nav.navigator.pop();
}

}  // namespace
}  // namespace ostrel::ui
