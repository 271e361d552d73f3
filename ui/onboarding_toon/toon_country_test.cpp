#include "ui/onboarding_toon/toon_country.h"

#include <gtest/gtest.h>

#include <QSet>

#include "ui/foundation/testing/qt_app.h"
#include "ui/l10n/app_localizations.h"

namespace ostrel::ui {
namespace {

const AppLocalizations& catalogue(const char* language) { return lookupAppLocalizations({language, {}, {}}); }

QStringList names(const QList<ToonCountry>& countries) {
  QStringList shown;
  for (const ToonCountry& country : countries) shown << country.name;
  return shown;
}

TEST(ToonCountryTest, KnownCodesInAnyCase) {
  const std::pair<std::optional<QString>, bool> cases[] = {
      {QString("de"), true}, {QString("DE"), true}, {QString("Tr"), true},  {QString("XX"), false},
      {QString(""), false},  {std::nullopt, false}, {QString("DEU"), false}, {QString(" DE"), false},
  };
  for (const auto& [code, known] : cases) EXPECT_EQ(ToonCountry::known(code), known) << code.value_or("none").toStdString();
}

TEST(ToonCountryTest, AllHoldsTheOneTableSortedByLocalisedName) {
  const QList<ToonCountry> english = ToonCountry::all(catalogue("en"));
  ASSERT_EQ(english.size(), 115);
  QSet<QString> codes;
  for (int i = 0; i < english.size(); ++i) {
    codes.insert(english[i].code);
    if (i > 0) {
      EXPECT_LE(english[i - 1].name.toLower(), english[i].name.toLower()) << i;
    }
  }
  EXPECT_EQ(codes.size(), 115);
  const auto germany = std::find_if(english.begin(), english.end(), [](const ToonCountry& c) { return c.code == "DE"; });
  ASSERT_NE(germany, english.end());
  EXPECT_EQ(germany->name, "Germany");
  EXPECT_EQ(germany->englishName, "Germany");
  EXPECT_EQ(germany->flag(), QString::fromUtf8("🇩🇪"));

  const QList<ToonCountry> german = ToonCountry::all(catalogue("de"));
  const auto deutschland = std::find_if(german.begin(), german.end(), [](const ToonCountry& c) { return c.code == "DE"; });
  ASSERT_NE(deutschland, german.end());
  EXPECT_EQ(deutschland->name, "Deutschland");
  EXPECT_EQ(deutschland->englishName, "Germany");
}

TEST(ToonCountryTest, FilterMatchesNamesFoldedAndCodesWhole) {
  const QList<ToonCountry> english = ToonCountry::all(catalogue("en"));
  const std::pair<const char*, QStringList> cases[] = {
      {"TR", {"Australia", "Austria", QString::fromUtf8("Türkiye")}},
      {"us", {"Australia", "Austria", "Belarus", "Cyprus", "Russia", "United States"}},
      {"turkiye", {QString::fromUtf8("Türkiye")}},
      {"türkiye", {QString::fromUtf8("Türkiye")}},
      {"  GERM ", {"Germany"}},
      {"zz", {}},
  };
  for (const auto& [query, expected] : cases) EXPECT_EQ(names(ToonCountry::filter(english, query)), expected) << query;
  EXPECT_EQ(ToonCountry::filter(english, "   "), english) << "a blank query answers the list itself";

  // The Russian names are searched too, and the English ones still are.
  const QList<ToonCountry> russian = ToonCountry::all(catalogue("ru"));
  EXPECT_EQ(names(ToonCountry::filter(russian, QString::fromUtf8("герм"))), QStringList{QString::fromUtf8("Германия")});
  EXPECT_EQ(names(ToonCountry::filter(russian, "germ")), QStringList{QString::fromUtf8("Германия")});
}

TEST(ToonCountryTest, FoldTakesOffTheTablesAccentsOnly) {
  const std::pair<const char*, const char*> cases[] = {
      {"ÀÁÂÃÄÅ", "aaaaaa"}, {"Çeşme", "cesme"}, {"ÈÉÊË", "eeee"}, {"ìíîïı", "iiiii"}, {"España", "espana"},
      {"ÒÓÔÕÖ", "ooooo"},   {"ÙÚÛÜ", "uuuu"},   {"Ağrı", "agri"}, {"Łódź", "łodź"},   {"Straße", "straße"},
  };
  for (const auto& [text, folded] : cases) {
    EXPECT_EQ(ToonCountry::fold(QString::fromUtf8(text)), QString::fromUtf8(folded)) << text;
  }
}

}  // namespace
}  // namespace ostrel::ui
