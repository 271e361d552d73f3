// Screenshots of the home screen, one per status kind, and of its
// device-limit dialog, for review.
#include <gtest/gtest.h>

#include "ui/foundation/snack_host.h"
#include "ui/foundation/testing/build_assets.h"
#include "ui/foundation/testing/fake_frames.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/foundation/testing/screenshot.h"
#include "ui/settings/testing/scoped_app_language.h"
#include "ui/foundation/testing/test_navigator.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/localization_scope.h"
#include "ui/pet/pet_connect_button.h"
#include "ui/pet/pet_home_page.h"
#include "ui/pet/streak_model.h"
#include "ui/pet/testing/home_test_deps.h"
#include "ui/theme/pet_theme.h"

namespace ostrel::ui {
namespace {

using P = VudEdePhase;
using testing::FakeHomeController;

class HomeScreenshotTest : public testing::QtAppTest {
 protected:
  void SetUp() override {
    // Screenshots use the built asset folder, so real images show in them.
    testing::useBuildAssetFolder();
    applyPetTheme(&nav.navigator);
    language.emplace(&nav.navigator, LocaleCode{"en", {}, {}});
    // `fakeHomeDeps` fills in `controller`, which every shot below then arranges.
    PetHomeDeps deps = testing::fakeHomeDeps(nav, frames, streak, controller, &log);
    // The device counts as blocked with a limit of 3, which the second test's tap needs to open
    // its dialog.
    deps.deviceBlocked = [] { return true; };
    deps.deviceLimit = [] { return qint64(3); };
    deps.streakDays = [] { return qint64(3); };
    page = new PetHomePage(std::move(deps));
    nav.navigator.push(page);
  }
  // The page is deleted before the fixture's navigator and language are torn down.
  void TearDown() override { delete page; }

  // One picture at the runner's size and one at its smallest height.
  void shoot(const QString& name, std::function<void(FakeHomeController&)> arrange,
             const QString& snack = QString()) {
    // Each scene is taken twice: at the runner's full height and at the window's smallest height.
    for (const int height : {testing::kScreenshotWindowSize.height(), kSmallestHeight}) {
      const QSize size(testing::kScreenshotWindowSize.width(), height);
      nav.navigator.setFixedSize(size);
      // The fake controller is reset before each picture, so no field set for one scene leaks into
      // the next.
      controller->reset();
      arrange(*controller);
      // One notification makes the page read the arranged state.
      controller->notify();
      if (!snack.isEmpty()) nav.navigator.snackHost()->showSnack(snack);
      // The wait covers the connect button's change of look, plus a 50 ms margin, so the picture
      // shows its final state.
      QTest::qWait(PetConnectButton::kLookMs + 50);  // the button's change of look
      // The short-window picture gets the "_short" suffix so the two files don't overwrite each
      // other.
      const QString file = height == kSmallestHeight ? name + "_short" : name;
      EXPECT_TRUE(testing::takeScreenshot(nav.navigator, file, size));
    }
  }
  static constexpr int kSmallestHeight = 600;  // the window's minimum height

  testing::TestNavigator nav;
  std::optional<testing::ScopedAppLanguage> language;  // ends before its window
  testing::FakeFrames frames;
  StreakModel streak{nav.time};
  QStringList log;
  // Points into the fake that `fakeHomeDeps` made; it stays null until SetUp runs.
  FakeHomeController* controller = nullptr;
  QPointer<PetHomePage> page;
};

// Fills city, country name and code, and leaves the last field empty.
GeoLocation place(QString city, QString country, QString code) { return {city, country, code, QString()}; }

TEST_F(HomeScreenshotTest, EveryStatusKind) {
  // The comma operator chains the assignments into one expression, so each scene fits in a single
  // lambda.
  shoot("home_switching", [](auto& c) { c.phaseNow = P::connecting, c.switchingNow = true; });
  shoot("home_blocked", [](auto& c) { c.phaseNow = P::blocked; });
  shoot("home_connecting", [](auto& c) { c.phaseNow = P::connecting; });
  shoot("home_braked", [](auto& c) {
    // A braked connection at a rate of 125000 with 65 seconds of session time.
    c.phaseNow = P::connected, c.braked = true, c.rate = 125000, c.sessionNow = std::chrono::seconds(65);
  });
  shoot("home_saved_route", [](auto& c) {
    c.phaseNow = P::connected, c.savedRoute = true, c.rate = 425000, c.sessionNow = std::chrono::seconds(7503);
  });
  shoot("home_on", [](auto& c) {
    c.phaseNow = P::connected, c.exit = place("Berlin", "Germany", "DE"), c.rate = 425000,
    c.sessionNow = std::chrono::seconds(425);
  });
  shoot("home_disconnecting", [](auto& c) { c.phaseNow = P::disconnecting; });
  shoot("home_off", [](auto& c) { c.detected = place("Riga", "Latvia", "LV"); });
  // The same detected place as "home_off", but with the service marked gone.
  shoot("home_service_gone", [](auto& c) { c.detected = place("Riga", "Latvia", "LV"), c.serviceGone = true; });
  // Connected with no exit location set, to picture how an unknown exit looks.
  shoot("home_connected_unknown_exit", [](auto& c) { c.phaseNow = P::connected; });
  // The snack text includes markup and a long sentence, to show how the snack host renders and
  // wraps them.
  shoot("home_off_snack", [](auto& c) { c.detected = place("Riga", "Latvia", "LV"); },
        "Error: <b>boom</b> — couldn't connect, check the config or the network and try again");
}

TEST_F(HomeScreenshotTest, DeviceLimitDialog) {
  // The page reads the controller state once before the tap, which opens the device-limit dialog
  // set up in SetUp.
  controller->notify();
  page->_onTap();
  EXPECT_TRUE(testing::takeScreenshot(nav.navigator, "home_device_limit"));
}

}  // namespace
}  // namespace ostrel::ui
