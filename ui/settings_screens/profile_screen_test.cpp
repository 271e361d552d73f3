/*
 * Drives the profile screen inside a test navigator, on top of a page named "settings", with the
 * account store and the API answered by a loopback server. Each test signs in or sets account
 * values, opens the screen, then finds widgets by object name or clicks through its dialogs. It
 * then checks the route stack, the snack text, the server hits and the account state. Coroutines
 * are awaited with awaitTask, and outcomes that come later are polled with runLoopUntil. The
 * version, build and onboarding route are process-wide statics, so SetUp sets them and TearDown
 * clears them again.
 */
#include "ui/settings_screens/profile_screen.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "ui/account/testing/account_test_env.h"
#include "ui/api/testing/api_loopback_fixture.h"
#include "ui/foundation/snack_host.h"
#include "ui/foundation/testing/find_by_key.h"
#include "ui/foundation/testing/input.h"
#include "ui/foundation/testing/run_loop_until.h"
#include "ui/foundation/testing/test_navigator.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/localization_scope.h"
#include "ui/settings/app_config.h"
#include "ui/theme/pet_theme.h"

namespace ostrel::ui {
namespace {

using testing::LoopbackReply;
using testing::awaitTask;
using testing::findByKey;
using testing::hasKey;
using testing::runLoopUntil;

class ProfileScreenTest : public testing::AccountTestEnvOn<testing::ApiLoopbackTest> {
 protected:
  void SetUp() override {
    AccountTestEnvOn::SetUp();
    start();
    // The footer check expects "v1.4.2 (57)", which is made from these two values.
    AppConfig::appVersion = "1.4.2";
    AppConfig::appBuild = "57";
    // Sign-out and deletion both end on this page; the stack checks look for its object name
    // "sign-in".
    AppRouting::onboarding = [](QWidget*) {
      auto* page = new QWidget;
      page->setObjectName("sign-in");
      return page;
    };
    // The scope is parented to the navigator, so it lives as long as the window and gives each
    // pushed screen English texts.
    new LocalizationScope(&nav.navigator, lookupAppLocalizations(LocaleCode::fromName(u"en")));
    applyPetTheme(&nav.navigator);
    nav.navigator.resize(420, 720);
    nav.navigator.show();
    auto* opener = new QWidget;
    // The stack starts as {"settings"}, so an opened profile makes it {"settings", "profile"}.
    opener->setObjectName("settings");
    (void)nav.navigator.push(opener);
  }
  void TearDown() override {
    AppRouting::onboarding = nullptr;
    AppConfig::appVersion.clear();
    AppConfig::appBuild.clear();
    AccountTestEnvOn::TearDown();
  }

  ProfileScreen& open() {
    screen = new ProfileScreen;
    (void)nav.navigator.push(screen);
    // Pending events are run before returning, so the lookups that follow see the screen's
    // widgets.
    QCoreApplication::processEvents();
    return *screen;
  }
  QString textOf(const QString& tile) {
    // Returns an empty string when the tile is missing; a tile that exists must hold a
    // "profile-tile-value" label.
    QWidget* t = findByKey<QWidget>(screen, "profile-tile-" + tile);
    return t ? t->findChild<QLabel*>("profile-tile-value")->text() : QString();
  }
  // The content of the top route, which is the dialog while one is open.
  QWidget* dialog() { return nav.navigator.currentRoute()->content(); }

  testing::TestNavigator nav;
  // A QPointer, so a screen that was popped and deleted reads as null rather than dangling.
  QPointer<ProfileScreen> screen;
};

TEST_F(ProfileScreenTest, TheAccountAsItWasSignedIn) {
  struct Case {
    QString method;
    bool signedIn;
    QStringList priorities;
    QString via;
    Icon icon;
    QString shownPriorities;
    bool recovery;
  };
  // The empty method shows "—" and the person icon, and an unknown priority code is shown as it
  // stands. The last case signs out and then writes the method back into preferences: the via line
  // still names Telegram, but the recovery row is absent because no one is signed in.
  const Case cases[] = {
      {"email", true, {"SPEED", "PRIVACY"}, "Signed in via Email", Icon::mail, "Speed, Privacy and security", false},
      {"telegram", true, {}, "Signed in via Telegram", Icon::send, "—", true},
      {"google", true, {}, "Signed in via Google", Icon::accountCircle, "—", false},
      {"", true, {"STREAMING"}, "Signed in via —", Icon::person, "STREAMING", false},
      {"telegram", false, {}, "Signed in via Telegram", Icon::send, "—", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method.toStdString());
    // Each case logs in afresh, which replaces the previous case's account and priorities.
    awaitTask(Account::login("acc-1", "A", false, 3, "pro", c.method, "tok"));
    if (!c.signedIn) {
      awaitTask(Account::logout());
      awaitTask(Preferences::instance())->setString("authMethod", c.method);
    }
    awaitTask(Account::setPriorities(c.priorities));
    open();
    EXPECT_EQ(findByKey<QLabel>(screen, "profile-via")->text(), c.via);
    EXPECT_EQ(findByKey<QWidget>(screen, "profile-badge")->property("icon").toInt(), int(c.icon));
    EXPECT_EQ(textOf("priorities"), c.shownPriorities);
    EXPECT_EQ(hasKey(screen, "profile-row-recovery"), c.recovery);
    EXPECT_EQ(findByKey<QLabel>(screen, "profile-footer")->text(), "Ostrel · v1.4.2 (57)");
    EXPECT_FALSE(hasKey(screen, "profile-tile-app-icon"));
    // Popping returns to {"settings"}, so the next case pushes a fresh screen that reads the
    // account anew.
    nav.navigator.pop();
  }
}

TEST_F(ProfileScreenTest, TheCountryTileFollowsTheHomeCountry) {
  signIn();
  open();
  EXPECT_EQ(textOf("country"), "—");
  // The screen is already open; the tile changes from "—" to the country's name without being
  // built again.
  awaitTask(Account::setCountry("RU"));
  EXPECT_EQ(textOf("country"), "Russia");
}

TEST_F(ProfileScreenTest, SignOutAsksFirstAndEndsOnTheSignInPage) {
  signIn();
  // The logout endpoint answers 200 to every call, so the hit count below proves the screen posted
  // exactly once.
  primary.always("POST", "/api/auth/logout", LoopbackReply::json(200, R"({"ok":true})"));
  open();
  findByKey<QPushButton>(screen, "profile-logout")->click();
  EXPECT_EQ(dialog()->objectName(), "profile-logout-dialog");
  findByKey<QPushButton>(dialog(), "profile-logout-cancel")->click();
  QCoreApplication::processEvents();
  // Cancelling closes only the dialog and keeps the user signed in.
  EXPECT_EQ(nav.stack(), (QStringList{"settings", "profile"}));
  EXPECT_TRUE(Account::loggedIn());

  findByKey<QPushButton>(screen, "profile-logout")->click();
  findByKey<QPushButton>(dialog(), "profile-logout-confirm")->click();
  // Confirming replaces the whole stack with the sign-in page and also sends the tunnel engine a
  // stop call.
  ASSERT_TRUE(runLoopUntil([&] { return nav.stack() == QStringList{"sign-in"}; }));
  EXPECT_EQ(primary.hits("POST", "/api/auth/logout"), 1);
  EXPECT_TRUE(engine->calls.contains("stop"));
  EXPECT_FALSE(Account::loggedIn());
}

TEST_F(ProfileScreenTest, AFailedDeletionClosesOnlyTheSpinnerAndTellsIt) {
  signIn();
  // The gate holds the primary server's 500 reply until it is opened, so the deletion stays
  // pending while the spinner is checked. The fallback fails too, so the deletion fails whichever
  // server answers.
  auto gate = std::make_shared<testing::LoopbackGate>();
  LoopbackReply held = LoopbackReply::json(500, R"({"error":"boom"})");
  held.headGate = gate;
  primary.always("POST", "/api/account/delete", held);
  fallback.always("POST", "/api/account/delete", LoopbackReply::json(500, R"({"error":"boom"})"));
  open();
  findByKey<QPushButton>(screen, "profile-delete")->click();
  findByKey<QPushButton>(dialog(), "profile-delete-cancel")->click();
  QCoreApplication::processEvents();
  EXPECT_EQ(nav.stack(), (QStringList{"settings", "profile"}));

  findByKey<QPushButton>(screen, "profile-delete")->click();
  findByKey<QPushButton>(dialog(), "profile-delete-confirm")->click();
  QCoreApplication::processEvents();
  ASSERT_EQ(nav.stack(), (QStringList{"settings", "profile", "profile-delete-spinner"}));
  // Neither Escape nor a click outside closes the spinner.
  testing::pressKey(nav.navigator.currentRoute(), Qt::Key_Escape);
  testing::click(nav.navigator.currentRoute(), QPoint(4, 4));
  EXPECT_EQ(nav.stack(), (QStringList{"settings", "profile", "profile-delete-spinner"}));
  // Releasing the reply lets the deletion fail: only the spinner route is removed, and a snack
  // tells of the failure.
  gate->open();
  ASSERT_TRUE(runLoopUntil([&] { return nav.navigator.snackHost()->isShowing(); }));
  EXPECT_EQ(nav.stack(), (QStringList{"settings", "profile"}));
  EXPECT_EQ(nav.navigator.snackHost()->text(), "Couldn't delete the account. Try again or contact support.");
}

TEST_F(ProfileScreenTest, AConfirmedDeletionEndsOnTheSignInPage) {
  signIn();
  primary.always("POST", "/api/account/delete", LoopbackReply::json(200, R"({"ok":true})"));
  open();
  findByKey<QPushButton>(screen, "profile-delete")->click();
  findByKey<QPushButton>(dialog(), "profile-delete-confirm")->click();
  ASSERT_TRUE(runLoopUntil([&] { return nav.stack() == QStringList{"sign-in"}; }));
}

TEST_F(ProfileScreenTest, SupportAndRecoveryFailuresAreTold) {
  awaitTask(Account::login("acc-1", "A", false, 3, "pro", "telegram", "tok"));
  open();
  // The screen is built without deps, so contactSupport is unbound, which counts as a failure; the
  // snack then names the support address.
  testing::click(findByKey<QWidget>(screen, "profile-row-support"));
  ASSERT_TRUE(runLoopUntil([&] { return nav.navigator.snackHost()->isShowing(); }));
  EXPECT_EQ(nav.navigator.snackHost()->text(), "Support: support@ostrel.app");
  // Both servers fail the recovery start with 500, yet the snack shows the connection message
  // rather than a server error text.
  primary.always("POST", "/api/recovery/start", LoopbackReply::json(500, "{}"));
  fallback.always("POST", "/api/recovery/start", LoopbackReply::json(500, "{}"));
  testing::click(findByKey<QWidget>(screen, "profile-row-recovery"));
  ASSERT_TRUE(runLoopUntil(
      [&] { return nav.navigator.snackHost()->text() == "No internet connection. Check your network and try again."; }));
}

}  // namespace
}  // namespace ostrel::ui

namespace ostrel::ui {
namespace {

// The app-icon tile exists only where the application offers alternate icons.
TEST_F(ProfileScreenTest, TheAppIconTileComesWithAlternateIconsAndOpensItsScreen) {
  open();
  // By default offersAlternateIcons is false, so the tile is absent.
  EXPECT_FALSE(testing::hasKey(screen, "profile-tile-app-icon"));
  // Removes the first profile route, so the second screen opens straight on top of {"settings"}.
  nav.navigator.removeRoute(nav.navigator.currentRoute());
  ProfileScreen::offersAlternateIcons = true;
  open();
  // The tile is still found after the reset, so the flag is read only while the screen builds;
  // resetting it keeps the static false for later tests.
  ProfileScreen::offersAlternateIcons = false;
  QWidget* tile = findByKey<QWidget>(screen, "profile-tile-app-icon");
  ASSERT_NE(tile, nullptr);
  EXPECT_EQ(tile->findChild<QLabel*>("profile-tile-title")->text(), "App icon");
  EXPECT_EQ(tile->findChild<QLabel*>("profile-tile-value")->text(), "Change the home-screen icon");
  QTest::mouseClick(tile, Qt::LeftButton);
  // A click on the tile pushes a route named "appIconThemed" on top of the profile.
  EXPECT_EQ(nav.stack(), (QStringList{"settings", "profile", "appIconThemed"}));
}

}  // namespace
}  // namespace ostrel::ui
