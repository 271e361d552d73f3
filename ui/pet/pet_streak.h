// The daily streak: the number of local calendar days in a row on which the
// VPN stayed connected for 300 seconds. Its figures live in the preferences
// store ("petStreakDays", "petStreakLastDay", "petStreakTodayKey",
// "petStreakTodaySec"); StreakModel is the ticking front the home screen uses.
#pragma once

#include <QDate>
#include <QTimeZone>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "ui/foundation/preferences.h"
#include "ui/foundation/time_source.h"

namespace ostrel::ui {

// A day as a key: year·10000 + month·100 + day (7 March 2025 is 20250307).
qint64 streakDayKey(QDate date);

// The instant from a TimeSource and its calendar date in a time zone.
struct StreakClock {
  TimeSource* time = &TimeSource::system();
  // None: the system's local time, as it is at each reading.
  std::optional<QTimeZone> zone;

  QDate today() const;
};

class PetStreak {
 public:
  // Seconds of connection that count a day.
  static constexpr int kSecondsPerDay = 300;

  // Obtains the preferences handle and rolls the day. Called once at start-up
  // before any other use.
  static QCoro::Task<void> init();

  // Adds one connected second to today; answers true when this second
  // completed the day (the day was counted just now).
  static QCoro::Task<bool> addConnectedSeconds();

  // "petStreakTodaySec" and "petStreakLastDay" (0 when absent or before init).
  static qint64 todaySec();
  static qint64 lastDay();
  // "petStreakDays" (0 when absent or before init).
  static qint64 streakDays();

  // The source of the current local date: the system's; tests set a virtual
  // time and a fixed zone.
  static StreakClock clock;

 private:
  friend class StreakModel;

  // Starts today afresh when the stored seconds belong to another day. Its
  // writes are not awaited: the store has them in its copy at once.
  static void _rollDayIfNeeded();

  static std::shared_ptr<Preferences> _p;
};

}  // namespace ostrel::ui
