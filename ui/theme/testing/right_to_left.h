// Test support: a window turned to Arabic, as the application root turns it
// when the language is set: the catalogue of its localisation scope (a new
// scope when it has none) and the right-to-left direction. Screens read their
// texts when built, so it comes before the screens.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QWidget>
#include <ostream>
#include <string>

#include "ui/l10n/app_localizations.h"
#include "ui/l10n/localization_scope.h"

namespace ostrel::ui::testing {

inline const AppLocalizations& arabic() { return lookupAppLocalizations(LocaleCode::fromName(u"ar")); }

// `root` under the catalogue of `code` and in its direction.
inline const AppLocalizations& showIn(QWidget* root, const char* code) {
  const AppLocalizations& texts = lookupAppLocalizations(LocaleCode::fromName(QString::fromLatin1(code)));
  if (LocalizationScope* scope = LocalizationScope::nearest(root)) {
    scope->setCatalogue(texts);
  } else {
    new LocalizationScope(root, texts);
  }
  root->setLayoutDirection(textDirection(texts));
  return texts;
}

inline const AppLocalizations& showInArabic(QWidget* root) { return showIn(root, "ar"); }

// A language a screenshot case is taken in: its catalogue's code and what
// its files' names end in.
struct ShotLanguage {
  const char* code;
  const char* suffix;
  QString named(const char* name) const { return QString::fromLatin1(name) + QString::fromLatin1(suffix); }
};
inline void PrintTo(const ShotLanguage& language, std::ostream* out) { *out << language.code; }
// Names a case of the table by its language ("Consent/ar").
inline std::string shotLanguageName(const ::testing::TestParamInfo<ShotLanguage>& info) { return info.param.code; }

// English, whose files carry the bare name, and Arabic, read right to left.
inline constexpr ShotLanguage kShotLanguages[] = {{"en", ""}, {"ar", "-ar"}};

}  // namespace ostrel::ui::testing
