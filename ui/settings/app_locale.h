// Which of the eleven languages the application speaks.
#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "ui/l10n/locale_code.h"

namespace ostrel::ui {

// The supported locales in matching order: ar, de, en, es, fa, fr, id, pt, ru,
// tr, vi (languages only, no region).
const QList<LocaleCode>& supportedAppLocales();

// The supported locale for a wanted one, codes compared in canonical form
// (in → id, iw → he, BU → MM): language and region first, then language
// alone, else English. No wanted locale gives English.
LocaleCode resolveAppLocale(const std::optional<LocaleCode>& wanted, const QList<LocaleCode>& supported);

// The two-letter code of the UI's language: the override, else the system
// locale, resolved against the supported languages; "en" on any failure.
QString appLanguageCode();

// Where the system locale is read from; tests replace it.
extern std::function<LocaleCode()> systemLocaleSource;

}  // namespace ostrel::ui
