/*
 * Table-driven checks of the two byte formats and of the unit labels, mostly at the boundaries
 * where rounding, unit changes or decimal rules switch.
 */
#include "ui/settings/data_units.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace ostrel::ui {
namespace {

// kMiB is a product of ints that fits easily; kGiB and kTiB are qint64 because kMiB is, so 5000 *
// kTiB does not overflow.
constexpr qint64 kMiB = 1024 * 1024;
constexpr qint64 kGiB = 1024 * kMiB;
constexpr qint64 kTiB = 1024 * kGiB;

// One input with the language it is formatted for and the exact text expected.
struct Case {
  qint64 bytes;
  QString language;
  QString want;
};

TEST(DataUnitsTest, AccountTextsInMegaAndGigabytes) {
  const Case cases[] = {
      {0, "en", "0 MB"},
      {static_cast<qint64>(10.4 * kMiB), "en", "10 MB"},
      {static_cast<qint64>(1.5 * kMiB), "en", "1.5 MB"},
      {static_cast<qint64>(1.5 * kGiB), "en", "1.5 GB"},
      {2 * kGiB, "en", "2 GB"},
      {-5, "en", "0 MB"},
      {kGiB - 1, "en", "1024 MB"},
      {static_cast<qint64>(10.5 * kMiB), "en", "11 MB"},
      {static_cast<qint64>(9.97 * kMiB), "en", "10 MB"},
      {3 * kMiB, "ru", "3 МБ"},
      {3 * kGiB, "fr", "3 Go"},
      {3 * kGiB, "de", "3 GB"},
  };
  // The byte count is streamed on failure because the language and expected text are already
  // visible in the comparison.
  for (const Case& c : cases) EXPECT_EQ(DataUnits::_account(c.bytes, c.language), c.want) << c.bytes;
}

TEST(DataUnitsTest, SettingsTextsUpToTerabytes) {
  const Case cases[] = {
      {1023, "en", "1023 B"},      {1024, "en", "1.0 KB"},          {153600, "en", "150 KB"},
      {5 * kTiB, "en", "5.0 TB"},  {5000 * kTiB, "en", "5000 TB"},  {0, "en", "0 B"},
      {1024 * 1023, "en", "1023 KB"}, {kMiB, "en", "1.0 MB"},       {99 * kGiB + kGiB / 2, "en", "99.5 GB"},
      {500, "ru", "500 Б"},        {2048, "fr", "2.0 ko"},
  };
  for (const Case& c : cases) EXPECT_EQ(DataUnits::_settings(c.bytes, c.language), c.want) << c.bytes;
}

TEST(DataUnitsTest, LabelsForRussianFrenchAndTheRest) {
  const DataUnit units[] = {DataUnit::byte, DataUnit::kilo, DataUnit::mega, DataUnit::giga, DataUnit::tera};
  const QStringList ru = {"Б", "КБ", "МБ", "ГБ", "ТБ"}, fr = {"o", "ko", "Mo", "Go", "To"},
                    en = {"B", "KB", "MB", "GB", "TB"};
  for (int i = 0; i < 5; ++i) {
    // smallKilo is passed for Russian to show that it changes only the English kilo label.
    EXPECT_EQ(DataUnits::label("ru", units[i], true), ru[i]);
    EXPECT_EQ(DataUnits::label("fr", units[i]), fr[i]);
    EXPECT_EQ(DataUnits::label("en", units[i]), en[i]);
    EXPECT_EQ(DataUnits::label("ru_RU", units[i]), en[i]);  // compared exactly
  }
  EXPECT_EQ(DataUnits::label("en", DataUnit::kilo, true), "kB");
  // French keeps "ko" even when smallKilo is set.
  EXPECT_EQ(DataUnits::label("fr", DataUnit::kilo, true), "ko");
  EXPECT_EQ(toString(DataUnit::giga), "DataUnit.giga");
}

}  // namespace
}  // namespace ostrel::ui
