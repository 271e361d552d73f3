// Country names in the UI's eleven languages and flag symbols, for the exit
// countries and every other country the screens name.
#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <utility>

namespace ostrel::ui {

// The columns of the name table, in order.
const QStringList& exitCountryNameLanguages();

// The 115 countries as (code, English short name), sorted by English name.
const QList<std::pair<QString, QString>>& englishCountryList();

// Code → the country's names in the columns of exitCountryNameLanguages();
// the same 115 codes as englishCountryList().
const QMap<QString, QStringList>& exitCountryNameTable();

// The name of `code` (trimmed, upper-cased) in the language of `locale` (the
// part before the first "_" or "-"); a language outside the table reads the
// English column, a code outside it countryNameByCode. "" for an empty code.
QString exitCountryName(const QString& code, const QString& locale);

// exitCountryName as the object of "via …": in Russian a name ending in "ия"
// ends in "ию", else one ending in "а" ends in "у".
QString exitCountryNameVia(const QString& code, const QString& locale);

// The English name of `code` as given; the code itself when it is not listed.
QString countryNameByCode(const QString& code);

// The two regional indicator symbols of a two-character code; "🌍" otherwise.
QString flagOf(const QString& code);

// The flag of a valid code (trimmed, upper-cased, two letters A … Z); "🌐" otherwise.
QString exitCountryFlag(const QString& code);

}  // namespace ostrel::ui
