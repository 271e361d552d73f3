/*
 * Tests for the country name tables and their lookups. The English list and the name table are
 * checked for the same codes, list order and eleven non-blank, trimmed names per row, and two rows
 * are compared word for word. exitCountryName, exitCountryNameVia, flagOf and exitCountryFlag are
 * then driven with codes and locales in mixed case, padded, empty and unknown forms. The tests
 * read only the public functions, so they hold whatever storage the tables use.
 */
#include "ui/settings/exit_country_names.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace ostrel::ui {
namespace {

// The codes are in the order of englishCountryList, which is sorted by English name, not by code:
// CH follows SE, and GB and US come after AE.
const QStringList kListCodes = QString(
    "AF AL DZ AR AM AU AT AZ BH BD BY BE BO BA BR BG KH CM CA CL CN CO CR HR CY CZ DK DO EC EG EE ET FI FR GE DE "
    "GH GR GT HK HU IS IN ID IR IQ IE IL IT JM JP JO KZ KE KW KG LA LV LB LY LT LU MY MT MX MD MN ME MA MM NP NL "
    "NZ NG MK NO OM PK PS PA PY PE PH PL PT QA RO RU SA RS SG SK SI ZA KR ES LK SE CH TW TJ TZ TH TN TR TM UA AE "
    "GB US UY UZ VE VN YE").split(' ');

// Each listed English name must equal column 0 of its table row, which ties the list to the
// English column.
TEST(CountryTablesTest, ListAndTableHoldTheSame115CodesWithElevenNamesEach) {
  ASSERT_EQ(kListCodes.size(), 115);
  QStringList listed;
  for (const auto& [code, name] : englishCountryList()) {
    listed.append(code);
    EXPECT_FALSE(name.isEmpty()) << code.toStdString();
    EXPECT_EQ(exitCountryNameTable().value(code).value(0), name) << code.toStdString();
  }
  EXPECT_EQ(listed, kListCodes);

  // QMap returns its keys sorted, so the table is compared with the list codes after sorting them.
  QStringList sorted = kListCodes;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(exitCountryNameTable().keys(), sorted);
  // The rows hold their names in this column order, so adding a language means a new name in every
  // row.
  EXPECT_EQ(exitCountryNameLanguages(), QString("en ar de es fa fr id pt ru tr vi").split(' '));
  for (auto row = exitCountryNameTable().cbegin(); row != exitCountryNameTable().cend(); ++row) {
    // A row of the wrong length stops the test here, since the per-name checks below would then
    // run against misaligned columns.
    ASSERT_EQ(row->size(), 11) << row.key().toStdString();
    for (const QString& name : *row) {
      EXPECT_FALSE(name.trimmed().isEmpty()) << row.key().toStdString();
      // A name must carry no outer spaces: exitCountryName trims the code it is given, never the
      // name it returns.
      EXPECT_EQ(name, name.trimmed()) << row.key().toStdString();
    }
  }
}

TEST(CountryTablesTest, RowsGivenWordForWordAndTheFixedEnglishNames) {
  EXPECT_EQ(exitCountryNameTable().value("AE"),
            (QStringList{"United Arab Emirates", "الإمارات", "Vereinigte Arabische Emirate", "Emiratos Árabes Unidos",
                         "امارات", "Émirats arabes unis", "Uni Emirat Arab", "Emirados Árabes Unidos", "ОАЭ", "BAE",
                         "UAE"}));
  EXPECT_EQ(exitCountryNameTable().value("AT"),
            (QStringList{"Austria", "النمسا", "Österreich", "Austria", "اتریش", "Autriche", "Austria", "Áustria",
                         "Австрия", "Avusturya", "Áo"}));
  // countryNameByCode returns the English name as stored, so these pin the spelling for each code;
  // for example, TR reads Türkiye.
  const std::pair<QString, QString> fixed[] = {
      {"BA", "Bosnia and Herzegovina"}, {"CZ", "Czechia"},       {"DO", "Dominican Republic"},
      {"HK", "Hong Kong"},              {"LA", "Laos"},          {"MD", "Moldova"},
      {"MK", "North Macedonia"},        {"PS", "Palestine"},     {"RU", "Russia"},
      {"KR", "South Korea"},            {"TW", "Taiwan"},        {"TZ", "Tanzania"},
      {"TR", "Türkiye"},                {"AE", "United Arab Emirates"}, {"GB", "United Kingdom"},
      {"US", "United States"},          {"VN", "Vietnam"},
  };
  for (const auto& [code, name] : fixed) EXPECT_EQ(countryNameByCode(code), name) << code.toStdString();
}

struct NameCase {
  QString code, locale, want;
};

TEST(ExitCountryNameTest, PicksTheColumnOfTheLocalesLanguage) {
  // "it" is outside the table and reads English; "de-AT" splits at "-"; " at " with "VI" shows the
  // code is trimmed and upper-cased and the language matched in any case; "xx" and "ZZZ" fall
  // through to the code itself; "  " trims to empty and gives "".
  const NameCase cases[] = {
      {"DE", "pt_BR", "Alemanha"},   {"DE", "it", "Germany"},     {"de", "de-AT", "Deutschland"},
      {" at ", "VI", "Áo"},          {"AE", "ru_RU", "ОАЭ"},      {"AT", "", "Austria"},
      {"xx", "de", "XX"},            {"", "de", ""},              {"  ", "de", ""},
      {"FR", "fa_IR", "فرانسه"},     {"JP", "tr", "Japonya"},     {"ZZZ", "en", "ZZZ"},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(exitCountryName(c.code, c.locale), c.want) << c.code.toStdString() << " " << c.locale.toStdString();
  }
}

TEST(ExitCountryNameTest, ViaInRussianTakesTheAccusativeEnding) {
  // Only Russian changes: Россия becomes Россию and Литва becomes Литву; Китай and ОАЭ have
  // neither ending and stay as they are. "uk" is outside the table and reads English.
  const NameCase cases[] = {
      {"RU", "ru", "Россию"},      {"DE", "ru_RU", "Германию"}, {"CN", "ru", "Китай"},     {"LT", "ru", "Литву"},
      {"AE", "ru", "ОАЭ"},         {"RU", "en", "Russia"},      {"LT", "uk", "Lithuania"}, {"XX", "ru", "XX"},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(exitCountryNameVia(c.code, c.locale), c.want) << c.code.toStdString() << " " << c.locale.toStdString();
  }
}

TEST(FlagTest, RegionalIndicatorsForTwoCharactersElseGlobes) {
  // flagOf checks only the length, whereas exitCountryFlag also trims and requires letters, so
  // "D1" fails there; the two globes show which function rejected the code.
  EXPECT_EQ(flagOf("DE"), "🇩🇪");
  EXPECT_EQ(flagOf("D"), "🌍");
  EXPECT_EQ(flagOf("DEU"), "🌍");
  EXPECT_EQ(flagOf(""), "🌍");
  EXPECT_EQ(exitCountryFlag(" nl "), "🇳🇱");
  EXPECT_EQ(exitCountryFlag("D1"), "🌐");
  EXPECT_EQ(exitCountryFlag(""), "🌐");
  EXPECT_EQ(exitCountryFlag("DEU"), "🌐");
}

}  // namespace
}  // namespace ostrel::ui
