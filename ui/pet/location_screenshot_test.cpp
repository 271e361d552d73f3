// Screenshots of the location row, the picker, the coach, the switch-limit
// sheet and the country picker, one per state, for review.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "ui/foundation/testing/build_assets.h"
#include "ui/foundation/testing/screenshot.h"
#include "ui/settings/testing/scoped_app_language.h"
#include "ui/pet/country_picker_screen.h"
#include "ui/pet/pet_connect_button.h"
#include "ui/pet/switch_coach.h"
#include "ui/pet/testing/location_home_env.h"
#include "ui/theme/pet_theme.h"

namespace ostrel::ui {
namespace {

using P = VudEdePhase;
using S = ExitCountryStatus;
using testing::geo;
using testing::offered;

// Builds on testing::LocationHomeEnv, which supplies nav, page, frames and the helpers open, set,
// offer, settle and pet that every test here calls.
class LocationScreenshotTest : public testing::LocationHomeEnv {
 protected:
  // The base SetUp runs first so nav.navigator exists before the theme and the language scope are
  // applied to it; the scope starts in English with its other two parts left empty.
  void SetUp() override {
    LocationHomeEnv::SetUp();
    testing::useBuildAssetFolder();
    applyPetTheme(&nav.navigator);
    shown.emplace(&nav.navigator, LocaleCode{"en", {}, {}});
  }

  // Every state is followed by the same eight offered countries, so all screenshots show one list:
  // statuses ok, busy, full and unavailable, GB with no status given, and two entries carrying a
  // city.
  void arrange(const std::function<void(testing::FakeHomeController&)>& state) {
    set(state);
    offer({offered("DE", S::ok, true, "Frankfurt"), offered("NL", S::busy, true), offered("FI", S::ok, true),
           offered("FR", S::full), offered("PL", S::unavailable), offered("US", S::busy), offered("GB"),
           offered("SE", S::ok, false, "Stockholm")});
  }
  // settle() comes before the wait, and the wait runs 50 ms past PetConnectButton::kLookMs so a
  // look change started while settling has ended by the time the picture is taken.
  void shoot(const QString& name) {
    settle();
    QTest::qWait(PetConnectButton::kLookMs + 50);  // the looks' changes
    EXPECT_TRUE(testing::takeScreenshot(nav.navigator, name));
  }

  std::optional<testing::ScopedAppLanguage> shown;
};

// Four states of the location row: automatic, a picked country, connected on automatic, and
// connected on a fallback where DE was picked but the exit is NL.
TEST_F(LocationScreenshotTest, Rows) {
  open();
  arrange([](auto&) {});
  shoot("location_pick_auto");
  arrange([](auto& c) { c.exitCountryNow = "DE"; });
  shoot("location_pick_country");
  // The comma operator sets several fields of the fake controller in one expression statement.
  arrange([](auto& c) { c.phaseNow = P::connected, c.exit = geo("Berlin", "Germany", "DE"); });
  shoot("location_connected_auto");
  arrange([](auto& c) {
    c.phaseNow = P::connected, c.exitCountryNow = "DE", c.fallbackActive = true, c.exit = geo("Amsterdam", "Netherlands", "NL");
  });
  shoot("location_connected_fallback");
  settle();
  // Same fallback state as the shot above, taken again at 420 by 600 after another settle.
  EXPECT_TRUE(testing::takeScreenshot(nav.navigator, "location_connected_fallback_short", QSize(420, 600)));
}

// FR and then SE are stored as the exit country through Settings before the page opens, so the
// page starts from that stored state.
TEST_F(LocationScreenshotTest, Sheets) {
  testing::awaitTask(Settings::setExitCountry("FR"));
  testing::awaitTask(Settings::setExitCountry("SE"));
  open();
  pet(false, true);
  arrange([](auto& c) { c.phaseNow = P::connected, c.exit = geo("Berlin", "Germany", "DE"); });
  (void)page->_openLocationPicker();
  shoot("location_sheet_auto_connected");
  // Popping the sheet returns to the home page before the next state opens another one.
  nav.navigator.pop();
  arrange([](auto& c) { c.exitCountryNow = "SE"; });
  (void)page->_openLocationPicker();
  shoot("location_sheet_country_disconnected");
  nav.navigator.pop();
  // A connected switch whose outcome is limitReached brings up the switch-limit sheet.
  arrange([](auto& c) { c.phaseNow = P::connected, c.switchOutcome = ServerSwitchOutcome::limitReached; });
  (void)page->_onSwitchServer();
  shoot("location_switch_limit");
}

TEST_F(LocationScreenshotTest, SheetRightToLeft) {
  // Arabic is set before open() so the sheet is laid out right to left from the start.
  shown->set({"ar", {}, {}});
  testing::awaitTask(Settings::setExitCountry("FR"));
  open();
  pet(false, true);
  arrange([](auto& c) { c.phaseNow = P::connected, c.exitCountryNow = "DE", c.exit = geo("Frankfurt", "Germany", "DE"); });
  (void)page->_openLocationPicker();
  shoot("location_sheet_country_connected_ar");
}

class CoachScreenshotTest : public LocationScreenshotTest {
 protected:
  // The coach over the connected home screen in `language`.
  void shootCoach(const char* language, const QString& name) {
    shown->set(LocaleCode::fromName(QString::fromLatin1(language)));
    open();
    pet(false, true);
    arrange([](auto& c) { c.phaseNow = P::connected, c.exit = geo("Berlin", "Germany", "DE"); });
    // Runs the first pending frame callback by ending the frame; the coach is looked up only after
    // that.
    ASSERT_TRUE(testing::runLoopUntil([&] { return !frames.callbacks.empty(); }));
    frames.endFrame();
    SwitchCoach* coach = page->location().coach();
    ASSERT_NE(coach, nullptr);
    QTest::qWait(PetConnectButton::kLookMs + 50);
    // The bubble covers nothing of the panel and shows its every line.
    const QRect bubble(coach->mapTo(&nav.navigator, coach->bubbleRect().topLeft()), coach->bubbleRect().size());
    for (const char* key : {"pet-stat-rate", "pet-stat-session"}) {
      QWidget* card = page->findChild<QWidget*>(key);
      const QRect at(card->mapTo(&nav.navigator, QPoint(0, 0)), card->size());
      EXPECT_FALSE(bubble.intersects(at)) << key;
      // A bottom of at most height minus one keeps the whole card inside the window.
      EXPECT_LE(at.bottom(), nav.navigator.height() - 1) << key << " in view";
    }
    QLabel* text = coach->label();
    // A label at least as tall as heightForWidth at its width shows all its lines.
    EXPECT_GE(text->height(), text->heightForWidth(text->width()));
    EXPECT_TRUE(testing::takeScreenshot(nav.navigator, name));
  }
};

TEST_F(CoachScreenshotTest, English) { shootCoach("en", "location_coach"); }
TEST_F(CoachScreenshotTest, German) { shootCoach("de", "location_coach_de"); }
TEST_F(CoachScreenshotTest, Russian) { shootCoach("ru", "location_coach_ru"); }
TEST_F(CoachScreenshotTest, Arabic) { shootCoach("ar", "location_coach_ar"); }
TEST_F(CoachScreenshotTest, Persian) { shootCoach("fa", "location_coach_fa"); }

TEST_F(LocationScreenshotTest, CountryPicker) {
  // The picker is given a language function that answers "tr" and a selection callback that does
  // nothing.
  auto* picker = new CountryPickerScreen({[] { return QString("tr"); }, [](QString) -> QCoro::Task<void> { co_return; }});
  (void)nav.navigator.push(picker);
  shoot("country_picker_empty");
  // Typing "de" turns the empty list into a filtered one for the second shot.
  picker->searchField()->setText("de");
  shoot("country_picker_search");
}

}  // namespace
}  // namespace ostrel::ui
