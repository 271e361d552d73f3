// Labels that screens build from the catalogue: localised country names, the
// country search, and the onboarding's priority names.
#pragma once

#include <QList>
#include <QString>
#include <utility>

#include "ui/l10n/app_localizations.h"

namespace ostrel::ui {

// Every country of the English country list whose localised or English name
// contains the trimmed, lower-cased search text, or whose lower-cased code
// equals it (all of them for an empty search), as (code, localised name),
// sorted by the lower-cased localised name, then the code.
QList<std::pair<QString, QString>> localizedCountries(const AppLocalizations& l10n, const QString& search);

// RU, IR, TR, BY, KZ and OTHER (any case) by the catalogue's own country
// texts; "" unchanged; any other code by the exit-country names in the
// catalogue's language.
QString countryName(const AppLocalizations& l10n, const QString& code);

// PRIVACY, SOCIAL, RELIABILITY, WIFI, SPEED and GAMING (exactly so) by the
// catalogue's priority texts; any other key unchanged.
QString priorityName(const AppLocalizations& l10n, const QString& key);

}  // namespace ostrel::ui
