#include "ui/pet/pet_streak.h"

#include <QDateTime>

#include "ui/foundation/debug_log.h"
#include "ui/foundation/platform_exception.h"
#include "ui/foundation/preference_keys.h"

namespace ostrel::ui {
namespace {

namespace keys = prefkeys;
using keys::name;

constexpr char kComponent[] = "streak";

// A write whose failure is only logged: the store's copy holds the value
// either way, and the next write of the key persists it again.
QCoro::Task<void> logged(QCoro::Task<void> write) {
  try {
    co_await write;
  } catch (...) {
    debugLog(kComponent, "not stored: " + errorText(std::current_exception()));
  }
}

void setWithoutWaiting(Preferences& p, const keys::IntKey& key, qint64 value) {
  auto write = logged(p.setInt(name(key), value));
}

}  // namespace

StreakClock PetStreak::clock;
std::shared_ptr<Preferences> PetStreak::_p;

qint64 streakDayKey(QDate date) { return qint64(date.year()) * 10000 + date.month() * 100 + date.day(); }

QDate StreakClock::today() const {
  const qint64 ms = time->nowMs();
  return (zone ? QDateTime::fromMSecsSinceEpoch(ms, *zone) : QDateTime::fromMSecsSinceEpoch(ms)).date();
}

QCoro::Task<void> PetStreak::init() {
  auto open = Preferences::instance();
  _p = co_await open;
  _rollDayIfNeeded();
}

qint64 PetStreak::todaySec() { return _p ? *keys::read(*_p, keys::kPetStreakTodaySec) : 0; }

qint64 PetStreak::streakDays() { return _p ? *keys::read(*_p, keys::kPetStreakDays) : 0; }

qint64 PetStreak::lastDay() { return _p ? *keys::read(*_p, keys::kPetStreakLastDay) : 0; }

void PetStreak::_rollDayIfNeeded() {
  if (!_p) return;
  Preferences& p = *_p;
  const qint64 today = streakDayKey(clock.today());
  const std::optional<qint64> storedDay = keys::read(p, keys::kPetStreakTodayKey);
  if (!storedDay) {
    // Seconds stored without a day stay, unless they completed a day that is
    // not today.
    setWithoutWaiting(p, keys::kPetStreakTodayKey, today);
    if (todaySec() >= kSecondsPerDay && lastDay() != today) setWithoutWaiting(p, keys::kPetStreakTodaySec, 0);
  } else if (*storedDay != today) {
    setWithoutWaiting(p, keys::kPetStreakTodayKey, today);
    setWithoutWaiting(p, keys::kPetStreakTodaySec, 0);
  }
}

QCoro::Task<bool> PetStreak::addConnectedSeconds() {
  if (!_p) throw PlatformException(QStringLiteral("preferences_not_ready"), QStringLiteral("the streak was not initialised"));
  const std::shared_ptr<Preferences> p = _p;
  _rollDayIfNeeded();
  const qint64 seconds = todaySec();
  if (seconds >= kSecondsPerDay) co_return false;
  auto second = logged(p->setInt(name(keys::kPetStreakTodaySec), seconds + 1));
  co_await second;
  if (seconds + 1 < kSecondsPerDay) co_return false;

  const QDate todayDate = clock.today();
  const qint64 today = streakDayKey(todayDate);
  const qint64 last = lastDay();
  if (today != last) {
    // Yesterday is the calendar day before today, not the date 24 hours ago,
    // which across a change of the clocks is two days back or today itself.
    const qint64 yesterday = streakDayKey(todayDate.addDays(-1));
    const qint64 days = last == yesterday ? *keys::read(*p, keys::kPetStreakDays) + 1 : 1;
    auto writeDays = logged(p->setInt(name(keys::kPetStreakDays), days));
    auto writeLast = logged(p->setInt(name(keys::kPetStreakLastDay), today));
    co_await writeDays;
    co_await writeLast;
  }
  co_return true;
}

}  // namespace ostrel::ui
