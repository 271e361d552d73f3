/*
 * Turns country codes and priority keys into the texts of a catalogue, and lists the countries
 * whose names or code match a search. Six codes and six keys have texts of their own in the
 * catalogue. Any other country is named through exitCountryName in the catalogue's locale, and any
 * other priority key is shown as it stands.
 */
#include "ui/i18n_labels.h"

#include <algorithm>

#include "ui/exit_country_names.h"

namespace ostrel::ui {

QList<std::pair<QString, QString>> localizedCountries(const AppLocalizations& l10n, const QString& search) {
  // Trimmed and lowered first, so an empty or all-blank search keeps every country of the list.
  const QString needle = search.trimmed().toLower();
  QList<std::pair<QString, QString>> found;
  for (const auto& [code, englishName] : englishCountryList()) {
    const QString name = countryName(l10n, code);
    // Names match on any substring, in either language, but a code only as a whole: "tr" finds TR
    // by its code, not by codes that merely contain it.
    if (needle.isEmpty() || name.toLower().contains(needle) || englishName.toLower().contains(needle) ||
        code.toLower() == needle) {
      found.append({code, name});
    }
  }
  // Ordered by the lowered localized name, with the code breaking ties, so two countries with the
  // same shown name still come out in a fixed order.
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    const QString left = a.second.toLower(), right = b.second.toLower();
    return left != right ? left < right : a.first < b.first;
  });
  return found;
}

QString countryName(const AppLocalizations& l10n, const QString& code) {
  // The special codes are compared in upper case, so "ru" and "RU" both give countryRussia();
  // every other code is passed on unchanged.
  const QString key = code.toUpper();
  if (key == u"RU") return l10n.countryRussia();
  if (key == u"IR") return l10n.countryIran();
  if (key == u"TR") return l10n.countryTurkey();
  if (key == u"BY") return l10n.countryBelarus();
  if (key == u"KZ") return l10n.countryKazakhstan();
  if (key == u"OTHER") return l10n.countryOther();
  // An empty code gives the empty string without a lookup by name.
  if (code.isEmpty()) return code;
  return exitCountryName(code, l10n.localeName());
}

QString priorityName(const AppLocalizations& l10n, const QString& key) {
  if (key == u"PRIVACY") return l10n.priorityPrivacy();
  if (key == u"SOCIAL") return l10n.prioritySocial();
  if (key == u"RELIABILITY") return l10n.priorityReliability();
  if (key == u"WIFI") return l10n.priorityWifi();
  if (key == u"SPEED") return l10n.prioritySpeed();
  if (key == u"GAMING") return l10n.priorityGaming();
  return key;
}

}  // namespace ostrel::ui
