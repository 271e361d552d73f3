// The known countries of the cartoon onboarding's "Where are you from?" step
// and its search rule. The list is the one table of the 115 countries that
// the country names come from (ui/settings).
#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace ostrel::ui {

class AppLocalizations;

struct ToonCountry {
  QString code;         // two capital letters
  QString name;         // in the user's language
  QString englishName;

  // The flag: two regional-indicator symbols.
  QString flag() const;
  bool operator==(const ToonCountry&) const = default;

  // Whether `code`, in capitals, is one of the 115; none is not.
  static bool known(const std::optional<QString>& code);
  // All 115, named in the catalogue's language, sorted by the lower-cased
  // localised name.
  static QList<ToonCountry> all(const AppLocalizations& texts);
  // The countries of `list`, in its order, whose folded localised or English
  // name contains the folded, trimmed query, or whose lower-cased code equals
  // it; `list` itself for an empty query.
  static QList<ToonCountry> filter(const QList<ToonCountry>& list, const QString& query);
  // `text` in lower case with the accents of the folding table taken off
  // (à → a, ç → c, ı → i, ş → s, ğ → g and kin); other characters stay.
  static QString fold(const QString& text);
};

}  // namespace ostrel::ui
