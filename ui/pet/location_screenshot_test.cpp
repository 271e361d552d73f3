// Screenshots of the location row, the picker, the coach, the switch-limit
// sheet and the country picker, one per state, for review.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

#include "ui/foundation/testing/build_assets.h"
#include "ui/foundation/testing/screenshot.h"
#include "ui/pet/country_picker_screen.h"
#include "ui/pet/pet_connect_button.h"
#include "ui/pet/testing/location_home_env.h"
#include "ui/theme/pet_theme.h"

namespace ostrel::ui {
namespace {

using P = VudEdePhase;
using S = ExitCountryStatus;
using testing::geo;
using testing::offered;

class LocationScreenshotTest : public testing::LocationHomeEnv {
 protected:
  void SetUp() override {
    LocationHomeEnv::SetUp();
    testing::useBuildAssetFolder();
    applyPetTheme(&nav.navigator);
  }

  void arrange(const std::function<void(testing::FakeHomeController&)>& state) {
    set(state);
    offer({offered("DE", S::ok, true, "Frankfurt"), offered("NL", S::busy, true), offered("FI", S::ok, true),
           offered("FR", S::full), offered("PL", S::unavailable), offered("US", S::busy), offered("GB"),
           offered("SE", S::ok, false, "Stockholm")});
  }
  void shoot(const QString& name) {
    settle();
    QTest::qWait(PetConnectButton::kLookMs + 50);  // the looks' changes
    EXPECT_TRUE(testing::takeScreenshot(nav.navigator, name));
  }
};

TEST_F(LocationScreenshotTest, Rows) {
  open();
  arrange([](auto&) {});
  shoot("location_pick_auto");
  arrange([](auto& c) { c.exitCountryNow = "DE"; });
  shoot("location_pick_country");
  arrange([](auto& c) { c.phaseNow = P::connected, c.exit = geo("Berlin", "Germany", "DE"); });
  shoot("location_connected_auto");
  arrange([](auto& c) {
    c.phaseNow = P::connected, c.exitCountryNow = "DE", c.fallbackActive = true, c.exit = geo("Amsterdam", "Netherlands", "NL");
  });
  shoot("location_connected_fallback");
  settle();
  EXPECT_TRUE(testing::takeScreenshot(nav.navigator, "location_connected_fallback_short", QSize(420, 600)));
}

TEST_F(LocationScreenshotTest, Sheets) {
  testing::awaitTask(Settings::setExitCountry("FR"));
  testing::awaitTask(Settings::setExitCountry("SE"));
  open();
  pet(false, true);
  arrange([](auto& c) { c.phaseNow = P::connected, c.exit = geo("Berlin", "Germany", "DE"); });
  (void)page->_openLocationPicker();
  shoot("location_sheet_auto_connected");
  nav.navigator.pop();
  arrange([](auto& c) { c.exitCountryNow = "SE"; });
  (void)page->_openLocationPicker();
  shoot("location_sheet_country_disconnected");
  nav.navigator.pop();
  arrange([](auto& c) { c.phaseNow = P::connected, c.switchOutcome = ServerSwitchOutcome::limitReached; });
  (void)page->_onSwitchServer();
  shoot("location_switch_limit");
}

TEST_F(LocationScreenshotTest, Coach) {
  open();
  pet(false, true);
  arrange([](auto& c) { c.phaseNow = P::connected, c.exit = geo("Berlin", "Germany", "DE"); });
  ASSERT_TRUE(testing::runLoopUntil([&] { return !frames.callbacks.empty(); }));
  frames.endFrame();
  ASSERT_NE(page->location().coach(), nullptr);
  QTest::qWait(PetConnectButton::kLookMs + 50);
  EXPECT_TRUE(testing::takeScreenshot(nav.navigator, "location_coach"));
}

TEST_F(LocationScreenshotTest, CountryPicker) {
  auto* picker = new CountryPickerScreen({[] { return QString("tr"); }, [](QString) -> QCoro::Task<void> { co_return; }});
  (void)nav.navigator.push(picker);
  shoot("country_picker_empty");
  picker->searchField()->setText("de");
  shoot("country_picker_search");
}

}  // namespace
}  // namespace ostrel::ui
