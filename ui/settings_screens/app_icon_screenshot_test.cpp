// Screenshots of the app-icon screen for review: Teal chosen, and while an
// apply runs.
#include <gtest/gtest.h>

#include "ui/account/testing/account_test_env.h"
#include "ui/foundation/testing/build_assets.h"
#include "ui/foundation/testing/find_by_key.h"
#include "ui/foundation/testing/reply_gate.h"
#include "ui/foundation/testing/run_loop_until.h"
#include "ui/foundation/testing/screenshot.h"
#include "ui/foundation/testing/test_navigator.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/localization_scope.h"
#include "ui/settings_screens/app_icon_screen.h"
#include "ui/theme/pet_theme.h"
#include "ui/settings/testing/scoped_app_language.h"

namespace ostrel::ui {
namespace {

// The fixture adds nothing; each test starts the environment and builds its own navigator.
class AppIconScreenshotTest : public testing::AccountTestEnv {};

TEST_F(AppIconScreenshotTest, TealChosenAndBusy) {
  start();
  testing::useBuildAssetFolder();
  testing::TestNavigator nav;
  applyPetTheme(&nav.navigator);
  testing::ScopedAppLanguage language(&nav.navigator, {"en", {}, {}});
  // A plain route under the screen, so the navigator holds two routes when it is captured.
  auto* first = new QWidget;
  first->setObjectName("profile");
  nav.navigator.push(first);
  nav.navigator.push(AppIconScreen::wrapped(language.texts()));
  auto* screen = nav.navigator.currentRoute()->content()->findChild<AppIconScreen*>();
  ASSERT_NE(screen, nullptr);
  // A fixed 30 ms wait, since the predicate never holds, so the stored choice is shown before the
  // capture.
  testing::runLoopUntil([] { return false; }, std::chrono::milliseconds(30));
  EXPECT_TRUE(testing::takeScreenshot(nav.navigator, "app_icon_teal"));
  testing::ReplyGate gate;
  gate.close();
  // While the gate is closed, the screen stays busy for the second capture; the answer is failed
  // once the gate opens.
  screen->apply = [&gate](AppIconOption) -> QCoro::Task<AppIconResult> {
    auto wait = gate.pass();
    co_await wait;
    co_return AppIconResult::failed;
  };
  QTest::mouseClick(testing::findByKey<QWidget>(screen, "app-icon-plum"), Qt::LeftButton);
  EXPECT_TRUE(screen->busy());
  EXPECT_TRUE(testing::takeScreenshot(nav.navigator, "app_icon_busy"));
  gate.open();
  // Letting the gated apply finish here keeps it from running after `gate` and `nav` leave scope.
  testing::runLoopUntil([&] { return !screen->busy(); });
}

TEST_F(AppIconScreenshotTest, InArabic) {
  start();
  testing::useBuildAssetFolder();
  testing::TestNavigator nav;
  applyPetTheme(&nav.navigator);
  // Arabic texts; the capture is named with an "-ar" suffix.
  testing::ScopedAppLanguage language(&nav.navigator, {"ar", {}, {}});
  const AppLocalizations& texts = language.texts();
  auto* first = new QWidget;
  first->setObjectName("profile");
  nav.navigator.push(first);
  nav.navigator.push(AppIconScreen::wrapped(texts));
  testing::runLoopUntil([] { return false; }, std::chrono::milliseconds(30));
  EXPECT_TRUE(testing::takeScreenshot(nav.navigator, "app_icon_teal-ar"));
}

}  // namespace
}  // namespace ostrel::ui
