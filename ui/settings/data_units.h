// Byte counts as texts: the account status's traffic and the settings
// screen's blocked traffic, with unit labels in English, Russian and French.
#pragma once

#include <QString>
#include <QtGlobal>

namespace ostrel::ui {

enum class DataUnit { byte, kilo, mega, giga, tera };

// "DataUnit.kilo".
QString toString(DataUnit unit);

class DataUnits {
 public:
  DataUnits() = delete;

  // The unit's label for "ru" and "fr" (compared exactly), else in English;
  // `smallKilo` gives "kB" in English only.
  static QString label(const QString& language, DataUnit unit, bool smallKilo = false);

  // Megabytes below 1 GiB, else gigabytes: a whole number from 10 on, else one
  // decimal without a trailing ".0"; a negative count counts as 0.
  static QString _account(qint64 bytes, const QString& language);

  // Bytes below 1024, else the largest unit up to tera that keeps the value
  // below 1024 (tera for anything larger): no decimals from 100 on, else one.
  static QString _settings(qint64 bytes, const QString& language);
};

}  // namespace ostrel::ui
