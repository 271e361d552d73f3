/*
 * Tests locale resolution through the replaceable systemLocaleSource and the AppLanguage override.
 * Both are global, so the fixture restores them after each test.
 */
#include "ui/settings/app_locale.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "ui/foundation/testing/qt_app.h"
#include "ui/settings/app_language.h"

namespace ostrel::ui {
namespace {

class AppLocaleTest : public ::testing::Test {
 protected:
  // Resets the override to none as well, since tests set it and other tests read it.
  void TearDown() override {
    systemLocaleSource = saved;
    AppLanguage::override.setValue(std::nullopt);
  }
  // Captured when the fixture is constructed, before the test body replaces the source, so
  // TearDown can restore the real one.
  const std::function<LocaleCode()> saved = systemLocaleSource;
};

TEST_F(AppLocaleTest, ResolvesSystemLocalesToTheElevenLanguages) {
  // "in" resolves to "id" through canonicalisation, while "iw" becomes "he", which is not
  // supported, so it ends in English. "" and "C" give no supported language, and "es_419" keeps
  // only its language through the second, region-free pass.
  const std::pair<const char*, const char*> cases[] = {
      {"pt_BR", "pt"}, {"he_IL", "en"}, {"zh_CN", "en"}, {"in", "id"}, {"in_ID", "id"}, {"iw", "en"},
      {"ru", "ru"},    {"FA_ir", "fa"}, {"de-AT", "de"}, {"", "en"},   {"C", "en"},     {"es_419", "es"},
  };
  for (const auto& [system, want] : cases) {
    systemLocaleSource = [system = system] { return LocaleCode::fromName(QString(system)); };
    EXPECT_EQ(appLanguageCode(), want) << system;
  }
}

TEST_F(AppLocaleTest, MatchesLanguageAndRegionFirstInCanonicalForm) {
  // "pt_PT" comes before plain "pt" so that the first pass must compare regions: {"pt", no region}
  // skips "PT" and matches the second entry exactly.
  const QList<LocaleCode> supported = {{"pt", {}, "PT"}, {"pt", {}, {}}, {"he", {}, {}}, {"my", {}, "MM"}};
  EXPECT_EQ(resolveAppLocale(LocaleCode{"pt", {}, {}}, supported).region, "");
  // The wanted region "pt" canonicalises to "PT", so the first pass returns the regional entry.
  EXPECT_EQ(resolveAppLocale(LocaleCode{"pt", {}, "pt"}, supported).region, "PT");
  EXPECT_EQ(resolveAppLocale(LocaleCode{"iw", {}, {}}, supported).language, "he");
  EXPECT_EQ(resolveAppLocale(LocaleCode{"my", {}, "BU"}, supported).region, "MM");
  EXPECT_EQ(resolveAppLocale(std::nullopt, supported).language, "en");
  EXPECT_EQ(resolveAppLocale(LocaleCode{"xx", {}, {}}, supported).language, "en");
}

TEST_F(AppLocaleTest, TheOverrideWinsAndAFailingSourceGivesEnglish) {
  systemLocaleSource = [] { return LocaleCode::fromName(u"ru_RU"); };
  AppLanguage::override.setValue(LocaleCode{"vi", {}, {}});
  EXPECT_EQ(appLanguageCode(), "vi");
  AppLanguage::override.setValue(std::nullopt);
  EXPECT_EQ(appLanguageCode(), "ru");
  // A throwing source goes through appLanguageCode's catch, which yields "en".
  systemLocaleSource = []() -> LocaleCode { throw std::runtime_error("no locale"); };
  EXPECT_EQ(appLanguageCode(), "en");
}

}  // namespace
}  // namespace ostrel::ui
