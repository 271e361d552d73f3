// A locale as its caller gave it: language, script and region codes, kept as
// given (QLocale would fill in a likely script and territory and rewrite
// deprecated codes, losing what was asked for).
#pragma once

#include <QString>
#include <QStringView>

namespace ostrel::ui {

struct LocaleCode {
  QString language;
  QString script;
  QString region;

  // "pt_BR", "zh-Hant-TW", "in": the first subtag is the language, a
  // four-letter one the script, a two-letter or three-digit one the region.
  static LocaleCode fromName(QStringView name);

  // The codes joined by underscores as far as present: "pt_BR", "zh".
  QString name() const;

  bool operator==(const LocaleCode&) const = default;
};

}  // namespace ostrel::ui
