/*
 * Tests for the app-icon screen and AppIcons, run in an account test environment with a themed,
 * English navigator and a capturing debug-log sink. Each test opens the screen as a route, taps
 * tiles by their keys, and reads the tiles' "chosen" property, the snack text and the stored
 * preferences. The cases cover the option table, the default facility failing every switch, a
 * replaced facility that switches and stores, and a gated apply that keeps the screen busy and
 * ignores further taps.
 */
#include "ui/settings_screens/app_icon_screen.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTest>

#include "ui/account/testing/account_test_env.h"
#include "ui/foundation/assets.h"
#include "ui/foundation/debug_log.h"
#include "ui/foundation/snack_host.h"
#include "ui/foundation/testing/build_assets.h"
#include "ui/foundation/testing/find_by_key.h"
#include "ui/foundation/testing/reply_gate.h"
#include "ui/foundation/testing/run_loop_until.h"
#include "ui/foundation/testing/test_navigator.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/localization_scope.h"
#include "ui/theme/pet_theme.h"

namespace ostrel::ui {
namespace {

using testing::awaitTask;
using testing::findByKey;
using testing::runLoopUntil;

class AppIconScreenTest : public testing::AccountTestEnv {
 protected:
  void SetUp() override {
    AccountTestEnv::SetUp();
    start();
    testing::useBuildAssetFolder();
    applyPetTheme(&navigator);
    // The screen's snack texts come from this English catalogue; the exact strings asserted below
    // depend on it.
    new LocalizationScope(&navigator, lookupAppLocalizations(LocaleCode::fromName(u"en")));
    navigator.resize(420, 720);
    navigator.show();
    // Every debug line goes into `log`; the previous sink is kept so TearDown can restore it.
    previousSink = setDebugLogSink([this](const QString& line) { log << line; });
  }
  void TearDown() override {
    setDebugLogSink(previousSink);
    // The facility is static and shared by all tests, so one test's replacement must not reach the
    // next.
    AppIcons::facility = AlternateIconFacility::unsupported();
    while (navigator.depth() > 0) navigator.removeRoute(navigator.currentRoute());
    AccountTestEnv::TearDown();
  }

  AppIconScreen* open() {
    navigator.push(AppIconScreen::wrapped(lookupAppLocalizations(LocaleCode::fromName(u"en"))));
    screen = navigator.currentRoute()->content()->findChild<AppIconScreen*>();
    // The predicate never holds, so this always waits the full 30 ms.
    runLoopUntil([] { return false; }, std::chrono::milliseconds(30));  // the stored choice is read
    return screen;
  }
  void tap(const char* id) {
    // Tiles are keyed "app-icon-<id>", e.g. "app-icon-plum".
    QWidget* tile = findByKey<QWidget>(screen, QString("app-icon-") + id);
    ASSERT_NE(tile, nullptr);
    QTest::mouseClick(tile, Qt::LeftButton);
  }
  bool chosen(const char* id) {
    return findByKey<QWidget>(screen, QString("app-icon-") + id)->property("chosen").toBool();
  }
  // An empty string stands for "no snack showing", so callers test isEmpty().
  QString snack() const { return navigator.snackHost()->isShowing() ? navigator.snackHost()->text() : QString(); }

  testing::TestNavigator nav;
  Navigator& navigator = nav.navigator;
  AppIconScreen* screen = nullptr;
  QStringList log;
  DebugLogSink previousSink;
};

// Checks the option order, that each preview path loads from the build assets, that only the
// default lacks an alternate name, and toString's "AppIconResult.<name>" form.
TEST_F(AppIconScreenTest, TheSixOptionsAndTheirPreviews) {
  const QStringList ids{"tealbold", "tiffany", "plum", "deepteal", "indigo", "midnight"};
  const QStringList labels{"Teal", "Tiffany", "Plum", "Deep Teal", "Indigo", "Midnight"};
  const auto& options = AppIcons::options();
  ASSERT_EQ(options.size(), 6u);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(options[i].id, ids[i]);
    EXPECT_EQ(options[i].label, labels[i]);
    EXPECT_EQ(options[i].preview(), "assets/app_icons/" + ids[i] + ".png");
    EXPECT_FALSE(QImage(assetPath(options[i].preview())).isNull()) << options[i].preview().toStdString();
  }
  EXPECT_FALSE(options[0].alternateIconName);
  EXPECT_EQ(options[0].aliasName, "AppIconTeal");
  EXPECT_EQ(options[3].alternateIconName, "AppIconDeepTeal");
  EXPECT_EQ(toString(AppIconResult::pending), "AppIconResult.pending");
  EXPECT_EQ(toString(AppIconResult::applied), "AppIconResult.applied");
}

// Under the default facility, tapping the applied tile starts nothing, while any other tile ends
// in the failure snack, leaves Teal marked, stores nothing and logs the failure.
TEST_F(AppIconScreenTest, ThisBuildFailsEveryChoiceAndKeepsTeal) {
  open();
  EXPECT_TRUE(chosen("tealbold"));
  tap("tealbold");  // the chosen one: nothing
  EXPECT_FALSE(screen->busy());
  EXPECT_TRUE(snack().isEmpty());
  tap("plum");
  ASSERT_TRUE(runLoopUntil([&] { return !snack().isEmpty(); }));
  EXPECT_EQ(snack(), "Couldn't change the app icon");
  EXPECT_TRUE(chosen("tealbold"));
  EXPECT_FALSE(chosen("plum"));
  EXPECT_FALSE(storedKey("app_icon_id"));
  ASSERT_FALSE(log.isEmpty());
  EXPECT_TRUE(log.last().startsWith("app icon switch failed: ")) << log.last().toStdString();
}

// This facility answers supported and records each name it is asked to switch to.
TEST_F(AppIconScreenTest, AFacilityThatSwitchesAppliesAndRemembers) {
  QStringList switched;
  AppIcons::facility = {[]() -> QCoro::Task<bool> { co_return true; },
                        [&switched](QString name) -> QCoro::Task<void> {
                          switched << name;
                          co_return;
                        }};
  open();
  tap("plum");
  ASSERT_TRUE(runLoopUntil([&] { return !snack().isEmpty(); }));
  EXPECT_EQ(snack(), "App icon updated");
  EXPECT_TRUE(chosen("plum"));
  EXPECT_FALSE(chosen("tealbold"));
  // The facility receives the option's aliasName, not its id.
  EXPECT_EQ(switched, QStringList{"AppIconPlum"});
  EXPECT_EQ(storedPrefs().at("app_icon_id"), platform::prefs::Value(QString("plum")));
  EXPECT_EQ(awaitTask(AppIcons::currentId()), "plum");
  // Applying the icon in place does no switch.
  EXPECT_EQ(awaitTask(AppIcons::apply(AppIcons::options()[2])), AppIconResult::applied);
  EXPECT_EQ(switched.size(), 1);
  // A switch that fails is logged and remembered nowhere.
  AppIcons::facility.switchTo = [](QString) -> QCoro::Task<void> {
    throw std::runtime_error("no such icon");
    co_return;
  };
  // A throwing switchTo answers failed; its message follows the log prefix, and the stored id
  // stays "plum".
  EXPECT_EQ(awaitTask(AppIcons::apply(AppIcons::options()[4])), AppIconResult::failed);
  EXPECT_EQ(log.last(), "app icon switch failed: no such icon");
  EXPECT_EQ(awaitTask(AppIcons::currentId()), "plum");
}

// The replaced apply waits on a closed gate, so the screen stays busy while later taps arrive.
TEST_F(AppIconScreenTest, APendingAnswerMarksTheTileAndTapsWaitMeanwhile) {
  open();
  testing::ReplyGate gate;
  gate.close();
  QList<QString> asked;
  screen->apply = [&](AppIconOption option) -> QCoro::Task<AppIconResult> {
    asked << option.id;
    auto wait = gate.pass();
    co_await wait;
    co_return AppIconResult::pending;
  };
  tap("midnight");
  EXPECT_TRUE(screen->busy());
  tap("indigo");
  tap("plum");
  // Only the first tap reached apply; taps while busy are dropped.
  EXPECT_EQ(asked, QList<QString>{"midnight"});
  gate.open();
  ASSERT_TRUE(runLoopUntil([&] { return !screen->busy(); }));
  // A pending answer still marks the tapped tile as chosen.
  EXPECT_EQ(snack(), "The icon will change once you leave the app.");
  EXPECT_TRUE(chosen("midnight"));
}

}  // namespace
}  // namespace ostrel::ui
