// What the location picker and the home screen's location row show of the
// exit locations: the countries grouped, and the city beside the country.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

#include "ui/records/exit_locations.h"

namespace ostrel::ui {

struct ExitCountryGroups {
  QList<ExitCountry> others;       // the rest, by lower-cased name, then code
  QList<ExitCountry> recent;       // at most 2, in the order of the recents
  QList<ExitCountry> recommended;  // at most 3 usable recommended ones, in document order

  bool operator==(const ExitCountryGroups&) const = default;
};

// Groups the offered countries: recent ones first (recents not offered are
// skipped), then recommended ones that are neither full nor unavailable and not
// already recent, then all others sorted by `nameOf` of their code.
ExitCountryGroups groupExitCountries(const ExitLocations& locations, const std::function<QString(const QString&)>& nameOf,
                                     const QStringList& recentCodes);

// The city shown beside the exit country `code`: "…" while a switch runs; on
// automatic (""), the geo city; otherwise the geo city only when the geo
// country is that country, else "".
QString exitRowCity(const QString& code, const QString& city, const QString& geoCountryCode, bool busy);

}  // namespace ostrel::ui
