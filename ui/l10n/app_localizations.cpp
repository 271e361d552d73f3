/*
 * Maps a locale to one of eleven catalogues that are built once and shared. lookupAppLocalizations
 * turns the locale's language into a Language through languageForCode and throws LocalizationError
 * when none matches. The delegate's isSupported and load both rest on that same lookup, so they
 * always agree. textDirection works the language out again from the catalogue's localeName.
 */
#include "ui/l10n/app_localizations.h"

#include "ui/l10n/catalogues.h"
#include "ui/l10n/text_table.h"

namespace ostrel::ui {
namespace {

// Function-local statics: all eleven are built on the first call, whatever language is asked for,
// and live until the program ends, so the references handed out stay valid.
const AppLocalizations& catalogueOf(Language language) {
  static const AppLocalizationsAr ar;
  static const AppLocalizationsDe de;
  static const AppLocalizationsEn en;
  static const AppLocalizationsEs es;
  static const AppLocalizationsFa fa;
  static const AppLocalizationsFr fr;
  static const AppLocalizationsId id;
  static const AppLocalizationsPt pt;
  static const AppLocalizationsRu ru;
  static const AppLocalizationsTr tr;
  static const AppLocalizationsVi vi;
  switch (language) {
    case Language::ar: return ar;
    case Language::de: return de;
    case Language::en: return en;
    case Language::es: return es;
    case Language::fa: return fa;
    case Language::fr: return fr;
    case Language::id: return id;
    case Language::pt: return pt;
    case Language::ru: return ru;
    case Language::tr: return tr;
    case Language::vi: return vi;
  }
  return en;  // unreachable: every language is listed above
}

}  // namespace

const AppLocalizationsDelegate AppLocalizations::delegate;

const QList<LocaleCode>& AppLocalizations::supportedLocales() {
  static const QList<LocaleCode> locales = [] {
    QList<LocaleCode> all;
    // Language codes alone, with empty script and region, in the order of kLanguages.
    for (Language language : kLanguages) all.append(LocaleCode{languageCode(language), {}, {}});
    return all;
  }();
  return locales;
}

// Used by every generated accessor that takes parameters; the pattern comes from the concrete
// catalogue's override.
QString AppLocalizations::filled(TextKey key, std::initializer_list<QString> args) const {
  return fillTextPattern(pattern(key), args);
}

const AppLocalizations& lookupAppLocalizations(const LocaleCode& locale) {
  // languageForCode lowers the code and replaces deprecated subtags, so "in_ID" and "EN" reach the
  // id and en catalogues; script and region never count.
  if (const auto language = languageForCode(locale.language)) return catalogueOf(*language);
  // The message quotes locale.name() as it was given, region and script included, and the tests
  // check its exact opening.
  throw LocalizationError(
      QStringLiteral("AppLocalizations.delegate failed to load unsupported locale \"%1\". This is likely "
                     "an issue with the localizations generation tool. Please file an issue with a "
                     "small reproducible sample and the configuration of the localizations generator.")
          .arg(locale.name()));
}

bool AppLocalizationsDelegate::isSupported(const LocaleCode& locale) const {
  return languageForCode(locale.language).has_value();
}

QCoro::Task<const AppLocalizations*> AppLocalizationsDelegate::load(LocaleCode locale) const {
  // A LocalizationError thrown by the lookup does not leave load itself; it is held in the
  // finished task and raised when that task is awaited.
  co_return &lookupAppLocalizations(locale);
}

Qt::LayoutDirection textDirection(const AppLocalizations& catalogue) {
  // A localeName that names none of the eleven falls back to left to right.
  const auto language = languageForCode(catalogue.localeName());
  return language ? layoutDirectionFor(*language) : Qt::LeftToRight;
}

}  // namespace ostrel::ui
