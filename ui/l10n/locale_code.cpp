/*
 * Splits a locale name into language, script and region codes without normalising any of them, and
 * joins them back. fromName treats '-' and '_' alike and classifies subtags by shape. name()
 * rejoins only the non-empty codes with '_', so "zh-Hant-TW" comes back as "zh_Hant_TW".
 */
#include "ui/l10n/locale_code.h"

#include <QStringList>

namespace ostrel::ui {
namespace {

// Returns true for empty text. Otherwise it calls the given QChar predicate on each character and
// stops at the first one that fails.
bool allOf(QStringView text, bool (QChar::*test)() const) {
  for (QChar c : text) {
    if (!(c.*test)()) return false;
  }
  return true;
}

}  // namespace

LocaleCode LocaleCode::fromName(QStringView name) {
  LocaleCode locale;
  // Hyphens are turned into underscores first, so mixed forms such as "zh-Hant_TW" split the same
  // way.
  const QStringList subtags = name.toString().replace(u'-', u'_').split(u'_');
  locale.language = subtags.value(0);
  for (qsizetype i = 1; i < subtags.size(); ++i) {
    const QString& subtag = subtags[i];
    // A script is taken only once and only before any region. In "sr_RS_Latn" the trailing
    // four-letter subtag is therefore ignored.
    if (subtag.size() == 4 && locale.script.isEmpty() && locale.region.isEmpty() &&
        allOf(subtag, &QChar::isLetter)) {
      locale.script = subtag;
    } else if (locale.region.isEmpty() && ((subtag.size() == 2 && allOf(subtag, &QChar::isLetter)) ||
                                           (subtag.size() == 3 && allOf(subtag, &QChar::isDigit)))) {
      locale.region = subtag;
    }
  }
  return locale;
}

QString LocaleCode::name() const {
  QString text = language;
  for (const QString& code : {script, region}) {
    // Empty codes are skipped, so "zh" gets no trailing underscores.
    if (!code.isEmpty()) text += u'_' + code;
  }
  return text;
}

}  // namespace ostrel::ui
