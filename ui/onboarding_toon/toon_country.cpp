/*
 * Builds the localised, alphabetised country list from the English country table and narrows it
 * with a search that ignores case and common accents. all() pairs each table code with its
 * catalogue name and then sorts. filter() runs fold() on both the query and each name, so the two
 * sides always get the same folding.
 */
#include "ui/onboarding_toon/toon_country.h"

#include <QHash>
#include <algorithm>

#include "ui/settings/exit_country_names.h"
#include "ui/settings/i18n_labels.h"

namespace ostrel::ui {

QString ToonCountry::flag() const { return flagOf(code); }

bool ToonCountry::known(const std::optional<QString>& code) {
  if (!code) return false;
  // The code is upper-cased before the lookup, so "de" and "DE" give the same answer.
  return exitCountryNameTable().contains(code->toUpper());
}

QList<ToonCountry> ToonCountry::all(const AppLocalizations& texts) {
  QList<ToonCountry> countries;
  countries.reserve(englishCountryList().size());
  for (const auto& [code, english] : englishCountryList()) countries.append({code, countryName(texts, code), english});
  // stable_sort keeps the table's order for names that are equal once lower-cased; QString's <
  // compares code units rather than using locale collation.
  std::stable_sort(countries.begin(), countries.end(), [](const ToonCountry& a, const ToonCountry& b) {
    return a.name.toLower() < b.name.toLower();
  });
  return countries;
}

QString ToonCountry::fold(const QString& text) {
  // Built once, on the first call; every character in a row maps to that row's base letter.
  static const QHash<QChar, QChar> table = [] {
    QHash<QChar, QChar> folds;
    const std::pair<const char16_t*, char16_t> rows[] = {
        {u"àáâãäå", u'a'}, {u"ç", u'c'}, {u"èéêë", u'e'}, {u"ìíîïı", u'i'}, {u"ñ", u'n'},
        {u"òóôõö", u'o'},  {u"ùúûü", u'u'}, {u"ş", u's'},  {u"ğ", u'g'},
    };
    for (const auto& [from, to] : rows) {
      for (const char16_t* c = from; *c != 0; ++c) folds.insert(QChar(*c), QChar(to));
    }
    return folds;
  }();
  QString folded = text.toLower();
  // value(c, c) leaves characters outside the table as they are; lower-casing first means the
  // table needs rows only for lower-case forms.
  for (QChar& c : folded) c = table.value(c, c);
  return folded;
}

QList<ToonCountry> ToonCountry::filter(const QList<ToonCountry>& list, const QString& query) {
  const QString q = fold(query.trimmed());
  if (q.isEmpty()) return list;
  QList<ToonCountry> found;
  for (const ToonCountry& country : list) {
    // A code matches only the whole query: "de" finds Germany by its code, while "d" can match
    // only through names.
    if (fold(country.name).contains(q) || fold(country.englishName).contains(q) || country.code.toLower() == q) {
      found.append(country);
    }
  }
  return found;
}

}  // namespace ostrel::ui
