// The TV privacy consent at a TV's 1280 × 720, in each language of the table.
#include <gtest/gtest.h>

#include <QTest>

#include "ui/first_run/testing/first_run_env.h"
#include "ui/foundation/testing/run_loop_until.h"
#include "ui/foundation/testing/screenshot.h"
#include "ui/tv/tv_button.h"
#include "ui/tv/tv_consent_screen.h"
#include "ui/settings/testing/scoped_app_language.h"
#include "ui/theme/testing/right_to_left.h"

namespace ostrel::ui {
namespace {

// Runs once for each entry of testing::kShotLanguages; FirstRunEnv supplies the navigator.
class TvConsentScreenshotTest : public testing::FirstRunEnv,
                                public ::testing::WithParamInterface<testing::ShotLanguage> {};

TEST_P(TvConsentScreenshotTest, Consent) {
  // Set before the screen is made, because build reads the catalogue once.
  testing::ScopedAppLanguage language(&nav.navigator, {GetParam().code, {}, {}});
  auto* screen = new TvConsentScreen([] {});
  (void)nav.navigator.push(screen);
  nav.navigator.resize(1280, 720);
  nav.navigator.show();
  nav.navigator.activateWindow();
  // Without an active window, Accept never receives the focus and the wait below would time out.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&nav.navigator));
  // "Accept" takes the focus first.
  ASSERT_TRUE(testing::runLoopUntil([&] { return screen->acceptButton()->focusProgress() == 1; }));
  // Taken only after the focus animation finishes, so every language shows the same lit state.
  EXPECT_TRUE(testing::takeScreenshot(nav.navigator, GetParam().named("tv-consent"), {1280, 720}));
}

// shotLanguageName names each instance after its language.
INSTANTIATE_TEST_SUITE_P(Languages, TvConsentScreenshotTest, ::testing::ValuesIn(testing::kShotLanguages),
                         testing::shotLanguageName);

}  // namespace
}  // namespace ostrel::ui
