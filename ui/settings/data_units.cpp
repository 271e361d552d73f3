/*
 * Formats byte counts in two styles: _account uses megabytes or gigabytes with trimmed decimals,
 * and _settings climbs from bytes up to terabytes. Both append a unit from label. Units are
 * binary, so 1 KB is 1024 bytes.
 */
#include "ui/settings/data_units.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace ostrel::ui {
namespace {

constexpr double kKiB = 1024.0;
constexpr double kMiB = kKiB * 1024.0;
constexpr double kGiB = kMiB * 1024.0;

// The enum order byte…tera doubles as the index into each five-entry table below.
int indexOf(DataUnit unit) { return static_cast<int>(unit); }

}  // namespace

QString toString(DataUnit unit) {
  static const std::array<const char*, 5> names = {"byte", "kilo", "mega", "giga", "tera"};
  return QStringLiteral("DataUnit.") + QString::fromLatin1(names[indexOf(unit)]);
}

QString DataUnits::label(const QString& language, DataUnit unit, bool smallKilo) {
  static const std::array<const char*, 5> ru = {"Б", "КБ", "МБ", "ГБ", "ТБ"};
  static const std::array<const char*, 5> fr = {"o", "ko", "Mo", "Go", "To"};
  static const std::array<const char*, 5> en = {"B", "KB", "MB", "GB", "TB"};
  // Only exact "ru" and "fr" get local labels; any other code, including "ru_RU", falls through to
  // English.
  if (language == u"ru") return QString::fromUtf8(ru[indexOf(unit)]);
  if (language == u"fr") return QString::fromUtf8(fr[indexOf(unit)]);
  if (unit == DataUnit::kilo && smallKilo) return QStringLiteral("kB");
  return QString::fromLatin1(en[indexOf(unit)]);
}

QString DataUnits::_account(qint64 bytes, const QString& language) {
  // Negative counts are clamped to 0, so -5 prints as "0 MB".
  const double count = static_cast<double>(std::max<qint64>(bytes, 0));
  const bool giga = count >= kGiB;
  const double value = count / (giga ? kGiB : kMiB);
  QString number;
  if (value >= 10) {
    // kGiB - 1 bytes gives 1023.999… MB here, which rounds to "1024 MB" rather than switching to
    // gigabytes.
    number = QString::number(std::round(value), 'f', 0);
  } else {
    number = QString::number(value, 'f', 1);
    // 9.97 MiB formats as "10.0" and is trimmed to "10", while 1.5 MiB stays "1.5".
    if (number.endsWith(u".0")) number.chop(2);
  }
  return number + u' ' + label(language, giga ? DataUnit::giga : DataUnit::mega);
}

QString DataUnits::_settings(qint64 bytes, const QString& language) {
  // Below one KiB the raw integer is shown, with no decimals.
  if (bytes < 1024) return QString::number(bytes) + u' ' + label(language, DataUnit::byte);
  constexpr DataUnit units[] = {DataUnit::kilo, DataUnit::mega, DataUnit::giga, DataUnit::tera};
  double value = static_cast<double>(bytes) / kKiB;
  int index = 0;
  // The index stops at 3 (tera), so 5000 TiB prints as "5000 TB" rather than climbing further.
  while (value >= 1024 && index < 3) {
    value /= 1024;
    ++index;
  }
  // Unlike _account, no ".0" is trimmed: 1024 bytes gives "1.0 KB", while 153600 bytes is exactly
  // 150 KB and prints as "150 KB".
  return QString::number(value, 'f', value >= 100 ? 0 : 1) + u' ' + label(language, units[index]);
}

}  // namespace ostrel::ui
