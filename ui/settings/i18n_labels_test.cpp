/*
 * Tests for the label functions. Most use KeyNameCatalogue, whose texts are their key names, so a
 * result shows whether countryName or priorityName took a catalogue text or the name table. A
 * second group uses the real catalogues to check that the catalogue's own country texts match the
 * table in every table language, and that search and sorting hold over all 115 countries.
 */
#include "ui/settings/i18n_labels.h"

#include <gtest/gtest.h>

#include "ui/l10n/text_key.h"
#include "ui/settings/exit_country_names.h"

namespace ostrel::ui {
namespace {

// A catalogue that answers each key by its name, so a label shows which text it asked for.
class KeyNameCatalogue final : public AppLocalizations {
 public:
  explicit KeyNameCatalogue(QString localeName) : AppLocalizations(std::move(localeName)) {}

 protected:
  QString pattern(TextKey key) const override { return QString::fromLatin1(textKeyInfo(key).name); }
};

const AppLocalizations& catalogue(const char* language) {
  return lookupAppLocalizations(LocaleCode::fromName(QString::fromLatin1(language)));
}

QStringList codesOf(const QList<std::pair<QString, QString>>& countries) {
  QStringList codes;
  for (const auto& [code, name] : countries) codes.append(code);
  return codes;
}

TEST(CountryNameTest, CatalogueTextsForItsOwnCountriesAndTheTableForTheRest) {
  const KeyNameCatalogue en("en");
  // " ru" misses the catalogue keys because countryName only upper-cases the code; exitCountryName
  // then trims it and finds the table's English name. "DE" is no catalogue key and reads the table
  // in English.
  const std::pair<QString, QString> cases[] = {
      {"tr", "countryTurkey"}, {"TR", "countryTurkey"}, {"ru", "countryRussia"},   {"IR", "countryIran"},
      {"by", "countryBelarus"}, {"KZ", "countryKazakhstan"}, {"other", "countryOther"}, {"", ""},
      {"DE", "Germany"},       {"xx", "XX"},             {" ru", "Russia"},
  };
  for (const auto& [code, want] : cases) EXPECT_EQ(countryName(en, code), want) << code.toStdString();
  // The catalogue's locale "de" selects the German column, and a lower-case code still finds its
  // row.
  EXPECT_EQ(countryName(KeyNameCatalogue("de"), "de"), "Deutschland");
}

TEST(CountryNameTest, RealCataloguesAndTheNameTableAgree) {
  EXPECT_EQ(countryName(catalogue("en"), "ru"), "Russia");
  EXPECT_EQ(countryName(catalogue("de"), "ru"), catalogue("de").countryRussia());
  EXPECT_EQ(countryName(catalogue("de"), "DE"), "Deutschland");
  EXPECT_EQ(priorityName(catalogue("en"), "GAMING"), "Gaming");
  // The countries the catalogue names itself carry the same names in the table.
  for (const QString& language : exitCountryNameLanguages()) {
    const AppLocalizations& l10n = catalogue(language.toLatin1().constData());
    const std::pair<QString, QString> own[] = {{"RU", l10n.countryRussia()},   {"IR", l10n.countryIran()},
                                               {"TR", l10n.countryTurkey()},   {"BY", l10n.countryBelarus()},
                                               {"KZ", l10n.countryKazakhstan()}};
    for (const auto& [code, name] : own) {
      EXPECT_EQ(exitCountryName(code, language), name) << code.toStdString() << "/" << language.toStdString();
    }
  }
}

TEST(PriorityNameTest, KnownKeysExactlyElseUnchanged) {
  const KeyNameCatalogue en("en");
  // "privacy" and " SPEED" come back unchanged because priority keys are compared exactly, without
  // trimming or case folding.
  const std::pair<QString, QString> cases[] = {
      {"PRIVACY", "priorityPrivacy"}, {"SOCIAL", "prioritySocial"}, {"RELIABILITY", "priorityReliability"},
      {"WIFI", "priorityWifi"},       {"SPEED", "prioritySpeed"},   {"GAMING", "priorityGaming"},
      {"privacy", "privacy"},         {" SPEED", " SPEED"},         {"", ""},
  };
  for (const auto& [key, want] : cases) EXPECT_EQ(priorityName(en, key), want) << key.toStdString();
}

TEST(LocalizedCountriesTest, SearchesLocalisedAndEnglishNamesAndCodes) {
  const KeyNameCatalogue en("en");
  // " De " becomes "de", which matches Germany by its code and Bangladesh by its English name;
  // neither name of France contains it.
  const QStringList de = codesOf(localizedCountries(en, " De "));
  EXPECT_TRUE(de.contains("DE"));
  EXPECT_TRUE(de.contains("BD"));  // Bangladesh
  EXPECT_FALSE(de.contains("FR"));
  // Russia is "countryRussia" in this catalogue and still found by its English name.
  EXPECT_EQ(codesOf(localizedCountries(en, "russ")), QStringList{"RU"});
  // Only the five catalogue countries have names starting with "country" here, and they sort by
  // those names: Belarus, Iran, Kazakhstan, Russia, Turkey.
  EXPECT_EQ(codesOf(localizedCountries(en, "country")), (QStringList{"BY", "IR", "KZ", "RU", "TR"}));
  // The United States is found only by its code, since neither "United States" nor its table name
  // contains "us".
  EXPECT_EQ(codesOf(localizedCountries(en, "us")).first(), "AU");  // Australia, by name; US by its code
  EXPECT_TRUE(codesOf(localizedCountries(en, "us")).contains("US"));
  EXPECT_TRUE(localizedCountries(en, "nowhere").isEmpty());
}

TEST(LocalizedCountriesTest, AllCountriesSortedByLocalisedName) {
  const auto all = localizedCountries(catalogue("de"), "");
  // An empty search returns all 115 rows; the loop checks only the non-decreasing order of names,
  // not the code tie-break.
  ASSERT_EQ(all.size(), 115);
  for (qsizetype i = 1; i < all.size(); ++i) {
    EXPECT_LE(all[i - 1].second.toLower(), all[i].second.toLower()) << all[i].first.toStdString();
  }
  EXPECT_EQ(all.first(), (std::pair<QString, QString>{"AF", "Afghanistan"}));
  // "deutsch" is lower-case already and matches only the German name of DE.
  const auto german = localizedCountries(catalogue("de"), "deutsch");
  EXPECT_EQ(german, (QList<std::pair<QString, QString>>{{"DE", "Deutschland"}}));
}

}  // namespace
}  // namespace ostrel::ui
