/*
 * Picks the UI language: an override in AppLanguage wins, otherwise the system locale is used, and
 * either one is matched against the fixed list of supported languages. Any exception along that
 * path ends in "en".
 */
#include "ui/settings/app_locale.h"

#include <QLocale>

#include "ui/foundation/debug_log.h"
#include "ui/l10n/language.h"
#include "ui/settings/app_language.h"

namespace ostrel::ui {
namespace {

LocaleCode english() { return LocaleCode{QStringLiteral("en"), {}, {}}; }

}  // namespace

// QLocale::system().name() gives names such as "pt_BR", and LocaleCode::fromName splits them into
// their parts.
std::function<LocaleCode()> systemLocaleSource = [] { return LocaleCode::fromName(QLocale::system().name()); };

const QList<LocaleCode>& supportedAppLocales() {
  // Built once, in the order of kLanguages, with language codes only; resolveAppLocale returns the
  // first entry that matches, so this order decides ties.
  static const QList<LocaleCode> locales = [] {
    QList<LocaleCode> list;
    for (Language language : kLanguages) list.append(LocaleCode{languageCode(language), {}, {}});
    return list;
  }();
  return locales;
}

LocaleCode resolveAppLocale(const std::optional<LocaleCode>& wanted, const QList<LocaleCode>& supported) {
  // An absent locale gives English directly, without searching the list.
  if (!wanted) return english();
  const QString language = canonicalLanguageCode(wanted->language);
  const QString region = canonicalRegionCode(wanted->region);
  for (const LocaleCode& locale : supported) {
    if (canonicalLanguageCode(locale.language) == language && canonicalRegionCode(locale.region) == region) {
      return locale;
    }
  }
  // The second pass ignores the region, so {"pt", "BR"} falls back to the region-less "pt" entry.
  for (const LocaleCode& locale : supported) {
    if (canonicalLanguageCode(locale.language) == language) return locale;
  }
  return english();
}

QString appLanguageCode() {
  try {
    const std::optional<LocaleCode> chosen = AppLanguage::override.value();
    const LocaleCode wanted = chosen ? *chosen : systemLocaleSource();
    const QString code = canonicalLanguageCode(resolveAppLocale(wanted, supportedAppLocales()).language);
    // An empty code means nothing usable was resolved, so control falls through to the "en" below.
    if (!code.isEmpty()) return code;
  } catch (...) {
    debugLog("locale", "language unavailable: " + errorText(std::current_exception()));
  }
  return QStringLiteral("en");
}

}  // namespace ostrel::ui
