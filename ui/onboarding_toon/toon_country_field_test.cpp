/*
 * Checks the country field's accessible reading, its sizing at each text scale and its
 * right-to-left mirroring, each time with a real catalogue from the build assets. Every test runs
 * inside the Qt app fixture, and SetUp points asset lookup at the build folder before any field is
 * made.
 */
#include "ui/onboarding_toon/toon_country_field.h"

#include <gtest/gtest.h>

#include <QAccessible>

#include "ui/foundation/testing/build_assets.h"
#include "ui/foundation/testing/input.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/l10n/app_localizations.h"

namespace ostrel::ui {
namespace {

// Looks up the catalogue by the language tag alone, with the other two parts left empty.
const AppLocalizations& catalogue(const char* language) { return lookupAppLocalizations({language, {}, {}}); }

class ToonCountryFieldTest : public testing::QtAppTest {
 protected:
  void SetUp() override { testing::useBuildAssetFolder(); }
};

TEST_F(ToonCountryFieldTest, ReadsAsOneButtonWithTheCountry) {
  int picks = 0;
  // The lower-case "de" checks that the constructor resolves codes whatever their case.
  ToonCountryField field(catalogue("en"), "de", ToonPalette(false), 1.0, [&] { ++picks; });
  EXPECT_EQ(field.objectName(), "toon-country");
  EXPECT_EQ(field.label(), QString::fromUtf8("I’m from:"));
  EXPECT_EQ(field.name(), "Germany");
  EXPECT_TRUE(field.hasFlag());
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&field);
  EXPECT_EQ(face->role(), QAccessible::Button);
  EXPECT_EQ(face->text(QAccessible::Name), QString::fromUtf8("I’m from: Germany"));
  EXPECT_EQ(face->text(QAccessible::Description), "Opens the list of countries with search");
  // No child interfaces: the label, flag and name are painted, not separate widgets.
  EXPECT_EQ(face->childCount(), 0);
  // Sized through heightForWidth so that the click lands inside a laid-out field.
  field.resize(380, field.heightForWidth(380));
  testing::click(&field);
  EXPECT_EQ(picks, 1);
}

TEST_F(ToonCountryFieldTest, NoCountryReadsChooseWithoutAFlag) {
  ToonCountryField field(catalogue("en"), "", ToonPalette(false), 1.0, {});
  EXPECT_EQ(field.name(), "Choose a country");
  EXPECT_FALSE(field.hasFlag());
  ToonCountryField russian(catalogue("ru"), "TR", ToonPalette(true), 1.0, {});
  EXPECT_EQ(russian.name(), catalogue("ru").countryTurkey());
}

TEST_F(ToonCountryFieldTest, NameSizeFollowsTheTextScale) {
  // Each case is t, the expected base and whether it stacks: 1.35 × 28 = 37.8 stays inline because
  // stacking needs t above 1.35, and 1.5 × 28 = 42 is capped at 40.
  const std::tuple<double, double, bool> cases[] = {{1.0, 28, false}, {1.35, 37.8, false}, {1.5, 40, true}, {2.0, 40, true}};
  for (const auto& [t, base, stacked] : cases) {
    ToonCountryField field(catalogue("en"), "DE", ToonPalette(false), t, {});
    EXPECT_DOUBLE_EQ(field.nameBase(), base) << t;
    EXPECT_EQ(field.stacked(), stacked) << t;
  }
  ToonCountryField one(catalogue("en"), "DE", ToonPalette(false), 1.0, {});
  ToonCountryField stacked(catalogue("en"), "DE", ToonPalette(false), 1.5, {});
  EXPECT_GT(stacked.heightForWidth(380), one.heightForWidth(380)) << "the label above and up to three lines of name";
}

// Right to left the field is mirrored: the chevron's disc at the left end,
// the label's ink at the right.
TEST_F(ToonCountryFieldTest, RightToLeftTheChevronIsAtTheLeft) {
  for (Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
    SCOPED_TRACE(direction == Qt::RightToLeft ? "right to left" : "left to right");
    // The Arabic catalogue is used in both passes, so only the direction changes between them.
    ToonCountryField field(catalogue("ar"), "de", ToonPalette(false), 1.0, {});
    field.setLayoutDirection(direction);
    field.resize(380, field.heightForWidth(380));
    const QImage image = field.grab().toImage();
    const QColor ink = ToonPalette(false).ink();
    // Inside the disc, below its white chevron.
    const int y = field.height() / 2 + ToonCountryField::kChevron / 2 - 4;
    // The disc's centre lies 16 + 17 = 33 px from the left edge; 379 − 33 = 346 lies inside the
    // disc at the right end of the 380-wide field.
    const int discStart = 16 + ToonCountryField::kChevron / 2, discEnd = 379 - discStart;
    const int disc = direction == Qt::LeftToRight ? discEnd : discStart;
    const int across = direction == Qt::LeftToRight ? discStart : discEnd;
    EXPECT_EQ(image.pixelColor(disc, y), ink);
    // The opposite end must not show disc ink.
    EXPECT_NE(image.pixelColor(across, y), ink);
  }
}

}  // namespace
}  // namespace ostrel::ui
