/*
 * Checks the canonical forms of language and region codes, the lookup and order of the eleven UI
 * languages with their layout directions, and LocaleCode parsing. The first two tests go through
 * the canonical functions. The LocaleCode test confirms the opposite rule: parsing keeps codes
 * exactly as given and rewrites nothing.
 */
#include "ui/l10n/language.h"

#include <gtest/gtest.h>

#include "ui/foundation/testing/qt_app.h"
#include "ui/l10n/locale_code.h"

namespace ostrel::ui {
namespace {

TEST(LanguageTest, CanonicalCodesReplaceDeprecatedSubtagsAndFixCase) {
  // Only the listed deprecated two-letter subtags are replaced. A three-letter code such as "ind"
  // passes through unchanged, and so does an empty code. Case is folded before the replacement
  // table is consulted, so "IN" still becomes "id".
  const std::pair<const char*, const char*> languages[] = {
      {"in", "id"}, {"IN", "id"}, {"iw", "he"}, {"ji", "yi"}, {"jw", "jv"}, {"mo", "ro"},
      {"pt", "pt"}, {"Ru", "ru"}, {"", ""},     {"ind", "ind"}};
  for (const auto& [given, canonical] : languages) {
    EXPECT_EQ(canonicalLanguageCode(QString::fromLatin1(given)), QLatin1String(canonical)) << given;
  }
  // Lower-case "bu" is upper-cased and then replaced, giving "MM". The numeric region "419" has no
  // case and no replacement, so it comes back as given.
  const std::pair<const char*, const char*> regions[] = {
      {"BU", "MM"}, {"bu", "MM"}, {"DD", "DE"}, {"ZR", "CD"}, {"TP", "TL"}, {"YD", "YE"}, {"FX", "FR"}, {"br", "BR"}, {"419", "419"}};
  for (const auto& [given, canonical] : regions) {
    EXPECT_EQ(canonicalRegionCode(QString::fromLatin1(given)), QLatin1String(canonical)) << given;
  }
}

TEST(LanguageTest, LanguagesMatchByCanonicalCodeAndOnlyArabicAndPersianAreRightToLeft) {
  // "in" is canonicalised to "id" before matching. "iw" becomes "he", which is not one of the
  // eleven languages, so the lookup yields none.
  ASSERT_EQ(languageForCode(u"in"), Language::id);
  EXPECT_EQ(languageForCode(u"PT"), Language::pt);
  EXPECT_EQ(languageForCode(u"zh"), std::nullopt);
  EXPECT_EQ(languageForCode(u"iw"), std::nullopt);
  EXPECT_EQ(languageForCode(u""), std::nullopt);
  QStringList codes;
  for (Language language : kLanguages) {
    codes << languageCode(language);
    const bool rtl = language == Language::ar || language == Language::fa;
    EXPECT_EQ(layoutDirectionFor(language), rtl ? Qt::RightToLeft : Qt::LeftToRight) << languageCode(language).toStdString();
  }
  // Collecting the codes in kLanguages order pins that order as well as the codes themselves.
  EXPECT_EQ(codes.join(u','), u"ar,de,en,es,fa,fr,id,pt,ru,tr,vi");
}

TEST(LocaleCodeTest, KeepsTheCodesAsGiven) {
  struct Case {
    const char* name;
    LocaleCode parsed;
    const char* text;
  };
  // "in_ID" keeps the deprecated "in" because fromName never canonicalises. "zh-Hant-TW" shows
  // that hyphens are read as separators but name() always joins with underscores.
  const Case cases[] = {
      {"pt_BR", {"pt", "", "BR"}, "pt_BR"},
      {"zh", {"zh", "", ""}, "zh"},
      {"zh-Hant-TW", {"zh", "Hant", "TW"}, "zh_Hant_TW"},
      {"sr_Latn", {"sr", "Latn", ""}, "sr_Latn"},
      {"es_419", {"es", "", "419"}, "es_419"},
      {"in_ID", {"in", "", "ID"}, "in_ID"},
  };
  for (const Case& c : cases) {
    const LocaleCode locale = LocaleCode::fromName(QString::fromLatin1(c.name));
    EXPECT_EQ(locale, c.parsed) << c.name;
    EXPECT_EQ(locale.name(), QLatin1String(c.text)) << c.name;
  }
}

}  // namespace
}  // namespace ostrel::ui
