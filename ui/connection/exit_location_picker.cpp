/*
 * Sorts the offered exit countries into three disjoint lists for the picker, and picks the city
 * text for the location row. A shared `taken` set is filled first by the recents, then by the
 * recommended ones, so each country lands in the first group that accepts it and all the rest go
 * to `others`.
 */
#include "ui/connection/exit_location_picker.h"

#include <QSet>
#include <algorithm>

namespace ostrel::ui {
namespace {

constexpr qsizetype kMaxRecent = 2;
constexpr qsizetype kMaxRecommended = 3;

}  // namespace

ExitCountryGroups groupExitCountries(const ExitLocations& locations, const std::function<QString(const QString&)>& nameOf,
                                     const QStringList& recentCodes) {
  ExitCountryGroups groups;
  QSet<QString> taken;
  for (const QString& recentCode : recentCodes) {
    // The cap is checked before each recent is looked at, so the loop stops as soon as two are
    // taken.
    if (groups.recent.size() >= kMaxRecent) break;
    const QString code = normalizeExitCountryCode(recentCode);
    const auto country = std::find_if(locations.countries.cbegin(), locations.countries.cend(),
                                      [&](const ExitCountry& c) { return c.code == code; });
    // Recents are normalised first, so "de" or " NL " match the offered "DE" or "NL"; unknown,
    // invalid or repeated codes are skipped without using up a place.
    if (code.isEmpty() || country == locations.countries.cend() || taken.contains(code)) continue;
    groups.recent.append(*country);
    taken.insert(code);
  }
  for (const ExitCountry& country : locations.countries) {
    if (groups.recommended.size() >= kMaxRecommended) break;
    // Busy countries still count as usable here.
    const bool usable = country.status != ExitCountryStatus::unavailable && country.status != ExitCountryStatus::full;
    if (!country.recommended || !usable || taken.contains(country.code)) continue;
    groups.recommended.append(country);
    taken.insert(country.code);
  }
  QList<std::pair<QString, ExitCountry>> named;
  for (const ExitCountry& country : locations.countries) {
    if (!taken.contains(country.code)) named.append({nameOf(country.code).toLower(), country});
  }
  // Names are lower-cased once above, so "Alpha" and "alpha" tie and the code decides.
  std::stable_sort(named.begin(), named.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first < b.first : a.second.code < b.second.code;
  });
  for (const auto& [name, country] : named) groups.others.append(country);
  return groups;
}

QString exitRowCity(const QString& code, const QString& city, const QString& geoCountryCode, bool busy) {
  if (busy) return QStringLiteral("…");
  if (code.isEmpty()) return city;
  // `code` is compared as given, while the geo code is normalised, so " de " matches "DE".
  return normalizeExitCountryCode(geoCountryCode) == code ? city : QString("");
}

}  // namespace ostrel::ui
