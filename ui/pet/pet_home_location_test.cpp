/*
 * Checks the location row's builders and the card that draws them. pickLocation and
 * connectedLocation are fed LocationFacts built by facts() and compared field by field against
 * English strings, with onTap checked only for presence. locationRowKind and switchEnabled are
 * checked together for each phase and flag, while fallbackVia and geoCountryName are checked
 * against direct values, one of them in Russian. The card test calls setLocation twice on one
 * LocationCard, first with a placeholder row and then with a full one, and clicks the card after
 * each call.
 */
#include "ui/pet/pet_home_location.h"

#include <gtest/gtest.h>

#include <QLabel>

#include "ui/foundation/testing/input.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/l10n/app_localizations.h"
#include "ui/pet/testing/location_home_env.h"
#include "ui/theme/testing/style_pixel_size.h"

namespace ostrel::ui {
namespace {

using P = VudEdePhase;
using testing::geo;

// Catalogues looked up by locale name; the row builders read their strings and localeName() from
// them.
const AppLocalizations& english() { return lookupAppLocalizations(LocaleCode::fromName(u"en")); }
const AppLocalizations& russian() { return lookupAppLocalizations(LocaleCode::fromName(u"ru")); }

// Base facts for a case: the picker is available and every other field keeps its default, so a
// case sets only the flags it tests.
LocationFacts facts(P phase, QString code, std::optional<GeoLocation> exit = std::nullopt) {
  LocationFacts f;
  f.phase = phase;
  f.pickerAvailable = true;
  f.code = std::move(code);
  f.exit = std::move(exit);
  return f;
}

struct RowCase {
  const char* name;
  LocationFacts facts;
  QString flag, title, subtitle;
  bool autoBadge, tappable;
};

// onTap is compared only by presence, because one std::function cannot be compared with another.
void expectRow(const PetHomeLocation& row, const RowCase& c) {
  EXPECT_EQ(row.flag, c.flag);
  EXPECT_EQ(row.title, c.title);
  EXPECT_EQ(row.subtitle, c.subtitle);
  EXPECT_EQ(row.autoBadge, c.autoBadge);
  EXPECT_EQ(static_cast<bool>(row.onTap), c.tappable);
}

TEST(PetHomeLocationRows, PickRow) {
  auto inAir = facts(P::disconnected, "");
  inAir.inAir = true;
  // A pick row is tappable unless the phase is connecting or disconnecting or the pet is in the
  // air. The blocked phase still opens the picker, and no pick row carries the Auto badge.
  const RowCase cases[] = {
      {"auto", facts(P::disconnected, ""), "⚡", "Auto", "The most reliable connection", false, true},
      {"a country", facts(P::disconnected, "DE"), "🇩🇪", "Germany", "choose country", false, true},
      {"connecting", facts(P::connecting, "DE"), "🇩🇪", "Germany", "choose country", false, false},
      {"disconnecting", facts(P::disconnecting, ""), "⚡", "Auto", "The most reliable connection", false, false},
      {"pet in the air", inAir, "⚡", "Auto", "The most reliable connection", false, false},
      {"blocked", facts(P::blocked, "NL"), "🇳🇱", "Netherlands", "choose country", false, true},
  };
  for (const RowCase& c : cases) {
    SCOPED_TRACE(c.name);
    const PetHomeLocation row = pickLocation(c.facts, english(), [] {});
    EXPECT_EQ(row.key, "pet-location-pick-row");
    expectRow(row, c);
  }
}

TEST(PetHomeLocationRows, ConnectedRow) {
  // The chosen country is DE while the exit is in NL, so the subtitle names the fallback through
  // the exit's country.
  auto fallback = facts(P::connected, "DE", geo("Amsterdam", "Netherlands", "NL"));
  fallback.fallbackActive = true;
  auto fallbackServedOnly = facts(P::connected, "DE");
  fallbackServedOnly.fallbackActive = true;
  fallbackServedOnly.fallbackServed = "nl";
  auto fallbackUnknown = facts(P::connected, "DE");
  fallbackUnknown.fallbackActive = true;
  // Switching while the phase is connecting: the connected row still applies, but it takes no
  // taps.
  auto switching = facts(P::connecting, "", geo("Berlin", "Germany", "DE"));
  switching.switching = true;
  auto switchingInFallback = fallback;
  switchingInFallback.phase = P::connecting;
  switchingInFallback.switching = true;
  auto noPicker = facts(P::connected, "", geo("Berlin", "Germany", "DE"));
  noPicker.pickerAvailable = false;
  // The city shows only when the exit's code matches the chosen one, whatever its letter case
  // ("de" against DE). Switching turns the detail into "…" and removes the tap, and a city equal
  // to the title is dropped.
  const RowCase cases[] = {
      {"country, exit there", facts(P::connected, "DE", geo("Berlin", "Germany", "de")), "🇩🇪", "Germany",
       "Berlin · choose country", false, true},
      {"country, exit elsewhere", facts(P::connected, "DE", geo("Riga", "Latvia", "LV")), "🇩🇪", "Germany",
       "choose country", false, true},
      {"fallback via the exit", fallback, "🇩🇪", "Germany", "temporarily via 🇳🇱 Netherlands · choose country", false,
       true},
      {"fallback via the served code", fallbackServedOnly, "🇩🇪", "Germany",
       "temporarily via 🇳🇱 Netherlands · choose country", false, true},
      {"fallback, nothing known", fallbackUnknown, "🇩🇪", "Germany", "temporarily via … · choose country", false, true},
      {"switching in a fallback", switchingInFallback, "🇩🇪", "Germany", "… · choose country", false, false},
      {"auto in Berlin", facts(P::connected, "", geo("Berlin", "Germany", "DE")), "🇩🇪", "Germany",
       "Berlin · choose country", true, true},
      {"auto, city is the country", facts(P::connected, "", geo("Singapore", "Singapore", "SG")), "🇸🇬", "Singapore",
       "choose country", true, true},
      {"auto, no code", facts(P::connected, "", geo("", "Atlantis", "")), "", "Atlantis", "choose country", true, true},
      {"auto, no exit yet", facts(P::connected, ""), "", "", "choose country", true, true},
      {"switching", switching, "🇩🇪", "Germany", "… · choose country", true, false},
      {"no picker", noPicker, "🇩🇪", "Germany", "Berlin", true, false},
  };
  for (const RowCase& c : cases) {
    SCOPED_TRACE(c.name);
    const PetHomeLocation row = connectedLocation(c.facts, english(), [] {});
    EXPECT_EQ(row.key, "pet-location-row");
    expectRow(row, c);
  }
}

// With a locale, fallbackVia names the country through exitCountryNameVia. The Russian fallback
// sentence must contain that same form.
TEST(PetHomeLocationRows, ViaLabelUsesTheCaseAfterVia) {
  auto f = facts(P::connected, "DE");
  f.fallbackServed = "RU";
  EXPECT_EQ(fallbackVia(f, "ru"), "🇷🇺 Россию");
  EXPECT_EQ(russian().petLocationFallbackSub(fallbackVia(f, "ru")).contains("Россию"), true);
}

TEST(PetHomeLocationRows, WhichRowAndWhetherTheRingTakesTaps) {
  struct Case {
    const char* name;
    P phase;
    bool switching, picker, inAir, cooling;
    LocationRowKind kind;
    bool ring;
  };
  // A switch from the connecting phase shows the connected row but no ring. The ring needs the
  // connected phase, the pet on the ground and no cooldown, whatever the picker's state.
  const Case cases[] = {
      {"connected", P::connected, false, true, false, false, LocationRowKind::connected, true},
      {"connected without picker", P::connected, false, false, false, false, LocationRowKind::connected, true},
      {"cooling down", P::connected, false, true, false, true, LocationRowKind::connected, false},
      {"pet in the air", P::connected, false, true, true, false, LocationRowKind::connected, false},
      {"switching", P::connecting, true, true, false, false, LocationRowKind::connected, false},
      {"connecting", P::connecting, false, true, false, false, LocationRowKind::pick, false},
      {"disconnected", P::disconnected, false, true, false, false, LocationRowKind::pick, false},
      {"disconnected without picker", P::disconnected, false, false, false, false, LocationRowKind::none, false},
      {"blocked", P::blocked, false, false, false, false, LocationRowKind::none, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LocationFacts f = facts(c.phase, "");
    f.switching = c.switching;
    f.pickerAvailable = c.picker;
    f.inAir = c.inAir;
    f.coolingDown = c.cooling;
    EXPECT_EQ(locationRowKind(f), c.kind);
    EXPECT_EQ(switchEnabled(f), c.ring);
  }
}

TEST(PetHomeLocationRows, GeoCountryName) {
  // A two-letter code in either case wins over the country text. A three-letter code does not
  // normalise to two letters, so the text is used instead. With neither, the short label gives the
  // city, and an empty location gives an empty name.
  EXPECT_EQ(geoCountryName(geo("Berlin", "Deutschland", "de"), "en"), "Germany");
  EXPECT_EQ(geoCountryName(geo("Berlin", "Deutschland", "DEU"), "en"), "Deutschland");
  EXPECT_EQ(geoCountryName(geo("Berlin", "", ""), "en"), "Berlin");
  EXPECT_EQ(geoCountryName(geo("", "", ""), "en"), "");
}

// Card tests need the running application that QtAppTest provides.
class LocationCardTest : public testing::QtAppTest {};

TEST_F(LocationCardTest, DrawsTheRowAndTakesTapsOnlyWithAnAction) {
  LocationCard card;
  int taps = 0;
  // Empty title and flag: the card shows the globe and the grey resolving text. It hides the badge
  // even though autoBadge is set, hides the empty subtitle, and a click with no action does
  // nothing.
  card.setLocation({"pet-location-row", "", "", true, "", nullptr}, english());
  EXPECT_EQ(card.objectName(), "pet-location-row");
  EXPECT_EQ(card.findChild<QLabel*>("flag")->text(), "🌐");
  EXPECT_EQ(card.findChild<QLabel*>("title")->text(), "Detecting server location…");
  EXPECT_TRUE(card.findChild<QLabel*>("title")->styleSheet().contains("#7A8C99"));
  EXPECT_TRUE(card.findChild<QLabel*>("badge")->isHidden()) << "no badge beside the grey placeholder";
  EXPECT_TRUE(card.findChild<QLabel*>("subtitle")->isHidden());
  testing::click(&card);
  EXPECT_FALSE(card.tappable());

  // A full row with an action: the badge shows with colours written by QColor::name() in
  // lowercase, and one click runs the action once.
  card.setLocation({"pet-location-row", "🇩🇪", "Germany", true, "Berlin · choose country", [&] { ++taps; }}, english());
  EXPECT_EQ(card.findChild<QLabel*>("flag")->text(), "🇩🇪");
  EXPECT_TRUE(card.findChild<QLabel*>("title")->styleSheet().contains("font-weight:800"));
  EXPECT_FALSE(card.findChild<QLabel*>("badge")->isHidden());
  EXPECT_EQ(card.findChild<QLabel*>("badge")->text(), "⚡ Auto");
  EXPECT_TRUE(card.findChild<QLabel*>("badge")->styleSheet().contains("color:#0e8f73;background:#e3f6f0"));
  EXPECT_EQ(card.findChild<QLabel*>("subtitle")->text(), "Berlin · choose country");
  // 12.5 pixels is the font size that the subtitle's stylesheet resolves to.
  EXPECT_NEAR(testing::stylePixelSize(card.findChild<QLabel*>("subtitle")), 12.5, 0.01);
  testing::click(&card);
  EXPECT_EQ(taps, 1);
}

}  // namespace
}  // namespace ostrel::ui
