/*
 * Table-driven checks of how offered countries split into recent, recommended and other groups,
 * and of which city the location row shows. Country names come from the English name table or,
 * where the ordering itself is tested, from a small map of made-up names.
 */
#include "ui/connection/exit_location_picker.h"

#include <gtest/gtest.h>

#include "ui/settings/exit_country_names.h"

namespace ostrel::ui {
namespace {

using Status = ExitCountryStatus;

// An offered country with an ok status that is not recommended, unless the case says otherwise;
// the second member is left empty.
ExitCountry country(QString code, bool recommended = false, Status status = Status::ok) {
  return {std::move(code), std::nullopt, status, recommended};
}

// An enabled offer with a 60 s TTL; grouping never reads the TTL.
ExitLocations offered(QList<ExitCountry> countries) { return {true, std::move(countries), std::chrono::seconds(60)}; }

QStringList codes(const QList<ExitCountry>& countries) {
  QStringList out;
  for (const ExitCountry& c : countries) out.append(c.code);
  return out;
}

// Real English names, so in the second case the others sort as Netherlands before Spain.
QString english(const QString& code) { return exitCountryName(code, "en"); }

TEST(GroupExitCountriesTest, RecentRecommendedAndOthers) {
  struct Case {
    const char* what;
    QList<ExitCountry> countries;
    QStringList recents;
    QStringList recent, recommended, others;
  };
  // Case 1: FR is recent and so is not recommended again, DE is full, which leaves NL as the only
  // recommended country. Case 2: "XX" is not offered, and the limit of two is reached before "NL".
  // Case 4: AT is unavailable, and EE is cut off by the limit of three.
  const Case cases[] = {
      {"a recent recommended country is not repeated; a full one is not recommended",
       {country("FR", true), country("DE", true, Status::full), country("NL", true), country("IT")},
       {"FR"},
       {"FR"},
       {"NL"},
       {"DE", "IT"}},
      {"recents not offered are skipped, at most two taken",
       {country("NL"), country("FR"), country("DE"), country("ES")},
       {"de", "XX", "fr", "NL"},
       {"DE", "FR"},
       {},
       {"NL", "ES"}},  // Netherlands, Spain
      {"a repeated or invalid recent counts once",
       {country("NL"), country("FR")},
       {"nl", " NL ", "N1", "FR"},
       {"NL", "FR"},
       {},
       {}},
      {"at most three recommended, unavailable ones skipped, busy ones kept",
       {country("AT", true, Status::unavailable), country("BE", true, Status::busy), country("CH", true),
        country("DK", true), country("EE", true)},
       {},
       {},
       {"BE", "CH", "DK"},
       {"AT", "EE"}},
  };
  for (const Case& c : cases) {
    const ExitCountryGroups groups = groupExitCountries(offered(c.countries), english, c.recents);
    EXPECT_EQ(codes(groups.recent), c.recent) << c.what;
    EXPECT_EQ(codes(groups.recommended), c.recommended) << c.what;
    EXPECT_EQ(codes(groups.others), c.others) << c.what;
  }
}

TEST(GroupExitCountriesTest, OthersByLowerCasedNameThenCode) {
  // "alpha" and "Alpha" tie after lower-casing; the code breaks the tie.
  const QMap<QString, QString> names = {{"ZZ", "alpha"}, {"AA", "Alpha"}, {"MM", "beta"}, {"BB", "Gamma"}};
  const auto groups = groupExitCountries(offered({country("MM"), country("BB"), country("ZZ"), country("AA")}),
                                         [&](const QString& code) { return names.value(code); }, {});
  // Lower-cased, the names sort as alpha (AA), alpha (ZZ), beta, gamma. Without lower-casing,
  // "Gamma" would come before "alpha".
  EXPECT_EQ(codes(groups.others), (QStringList{"AA", "ZZ", "MM", "BB"}));
  // A disabled offer has no countries, so even a recent "DE" finds nothing and all three groups
  // stay empty.
  EXPECT_EQ(groupExitCountries(ExitLocations::disabled(), english, {"DE"}), ExitCountryGroups{});
}

TEST(ExitRowCityTest, CityOnlyWhereTheGeoLookupAgrees) {
  struct Case {
    QString code, city, geoCountry;
    bool busy;
    QString want;
  };
  // "…" wins over everything while busy. Automatic mode shows the geo city whatever the geo
  // country. A chosen country shows a city only when the geo code, once trimmed and upper-cased,
  // is that country.
  const Case cases[] = {
      {"DE", "Berlin", "DE", true, "…"},  {"", "Berlin", "DE", true, "…"},  {"DE", "Amsterdam", "NL", false, ""},
      {"", "Amsterdam", "NL", false, "Amsterdam"}, {"DE", "Berlin", " de ", false, "Berlin"},
      {"DE", "Berlin", "", false, ""},   {"", "", "", false, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(exitRowCity(c.code, c.city, c.geoCountry, c.busy), c.want)
        << c.code.toStdString() << "/" << c.geoCountry.toStdString() << "/" << c.busy;
  }
}

}  // namespace
}  // namespace ostrel::ui
