/*
 * Builds screen labels from a catalogue. countryName prefers the catalogue's own text for its six
 * keys and otherwise asks exitCountryName in the catalogue's locale. priorityName maps six exact
 * keys to catalogue texts. localizedCountries filters the English list through countryName and
 * sorts the result.
 */
#include "ui/settings/i18n_labels.h"

#include <algorithm>

#include "ui/settings/exit_country_names.h"

namespace ostrel::ui {
namespace {

using CatalogueText = QString (AppLocalizations::*)() const;

// The countries and priorities that the catalogue names itself.
constexpr std::pair<const char*, CatalogueText> kCountryTexts[] = {
    {"RU", &AppLocalizations::countryRussia},  {"IR", &AppLocalizations::countryIran},
    {"TR", &AppLocalizations::countryTurkey},  {"BY", &AppLocalizations::countryBelarus},
    {"KZ", &AppLocalizations::countryKazakhstan}, {"OTHER", &AppLocalizations::countryOther},
};
// These keys match case-sensitively, unlike the country keys, which countryName upper-cases first.
constexpr std::pair<const char*, CatalogueText> kPriorityTexts[] = {
    {"PRIVACY", &AppLocalizations::priorityPrivacy}, {"SOCIAL", &AppLocalizations::prioritySocial},
    {"RELIABILITY", &AppLocalizations::priorityReliability}, {"WIFI", &AppLocalizations::priorityWifi},
    {"SPEED", &AppLocalizations::prioritySpeed}, {"GAMING", &AppLocalizations::priorityGaming},
};

}  // namespace

QList<std::pair<QString, QString>> localizedCountries(const AppLocalizations& l10n, const QString& search) {
  const QString needle = search.trimmed().toLower();
  QList<std::pair<QString, QString>> found;
  for (const auto& [code, englishName] : englishCountryList()) {
    // Names come through countryName, so RU, IR, TR, BY and KZ show the catalogue's texts and are
    // searched by those texts as well as by their English names.
    const QString name = countryName(l10n, code);
    if (needle.isEmpty() || name.toLower().contains(needle) || englishName.toLower().contains(needle) ||
        code.toLower() == needle) {
      found.append({code, name});
    }
  }
  // Equal lower-cased names are ordered by code, so the order never rests on the list's own order.
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    const QString left = a.second.toLower(), right = b.second.toLower();
    return left != right ? left < right : a.first < b.first;
  });
  return found;
}

QString countryName(const AppLocalizations& l10n, const QString& code) {
  const QString key = code.toUpper();
  for (const auto& [listed, text] : kCountryTexts) {
    if (key == QLatin1String(listed)) return (l10n.*text)();
  }
  // The original code is passed on, not the upper-cased key; exitCountryName trims and upper-cases
  // it itself.
  if (code.isEmpty()) return code;
  return exitCountryName(code, l10n.localeName());
}

QString priorityName(const AppLocalizations& l10n, const QString& key) {
  for (const auto& [listed, text] : kPriorityTexts) {
    if (key == QLatin1String(listed)) return (l10n.*text)();
  }
  return key;
}

}  // namespace ostrel::ui
