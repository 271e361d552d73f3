#include "ui/pet/pet_streak.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include "platform/prefs/fake_backend.h"
#include "ui/foundation/preference_keys.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/pet/streak_model.h"

namespace ostrel::ui {
namespace {

using namespace std::chrono_literals;
namespace keys = prefkeys;
using platform::prefs::Values;

const QTimeZone kBerlin("Europe/Berlin");

class PetStreakTest : public testing::QtAppTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kBerlin.isValid()) << "the tzdata package is missing";
    PetStreak::clock = {.time = &time, .zone = kBerlin};
    QObject::connect(&model, &Observable::changed, &context, [this] { ++notifications; });
  }
  void TearDown() override {
    model.detach(&owner);
    settle();
    Preferences::useBackend(nullptr);
    PetStreak::clock = {};
  }

  // Opens a store holding `stored` at `date` `at` in Berlin, and inits the streak.
  void open(Values stored, QDate date, QTime at) {
    setLocal(date, at);
    Preferences::useBackend(std::make_shared<platform::prefs::FakeBackend>(std::move(stored)));
    testing::awaitTask(PetStreak::init());
    prefs = testing::awaitTask(Preferences::instance());
  }
  void setLocal(QDate date, QTime at) {
    time.setNow(WallClock::time_point(std::chrono::milliseconds(QDateTime(date, at, kBerlin).toMSecsSinceEpoch())));
  }
  // Connected for `seconds` ticks from now on; answers once every tick has finished.
  void connectFor(int seconds) {
    model.attach(&owner, [] { return true; });
    time.advance(std::chrono::seconds(seconds));
    settle();
    model.detach(&owner);
  }
  // A tick waits for its write, and the day's last second for two more.
  void settle() {
    if (!prefs) return;
    for (int depth = 0; depth < 3; ++depth) testing::awaitTask(prefs->flushed());
  }
  std::optional<qint64> stored(const keys::IntKey& key) const { return prefs->getInt(keys::name(key)); }

  VirtualTime time;
  StreakModel model{time};
  QObject owner, context;
  int notifications = 0;
  std::shared_ptr<Preferences> prefs;
};

TEST_F(PetStreakTest, DayKeyIsTheLocalDate) {
  EXPECT_EQ(streakDayKey(QDate(2025, 3, 7)), 20250307);
  EXPECT_EQ(streakDayKey(QDate(2025, 12, 31)), 20251231);
  // 23:30 UTC on 6 March is already 7 March in Berlin.
  time.setNow(WallClock::time_point(std::chrono::milliseconds(
      QDateTime(QDate(2025, 3, 6), QTime(23, 30), Qt::UTC).toMSecsSinceEpoch())));
  EXPECT_EQ(PetStreak::clock.today(), QDate(2025, 3, 7));
}

// One story over days: each row connects for some seconds from a local time
// (or on from the previous row) and checks the stored figures afterwards.
TEST_F(PetStreakTest, CountsDaysOfThreeHundredConnectedSeconds) {
  const struct {
    const char* what;
    QDate date;  // invalid: on from the previous row
    QTime at;
    int seconds;
    qint64 days, lastDay, todayKey, todaySec;
    int notifications;
  } rows[] = {
      {"299 seconds do not count", {2025, 3, 7}, {10, 0}, 299, 0, 0, 20250307, 299, 299},
      {"the 300th counts the day", {}, {}, 1, 1, 20250307, 20250307, 300, 1},
      {"later seconds change nothing", {}, {}, 100, 1, 20250307, 20250307, 300, 0},
      {"the next day grows the streak", {2025, 3, 8}, {9, 0}, 300, 2, 20250308, 20250308, 300, 300},
      {"after a gap the old count stays", {2025, 3, 10}, {9, 0}, 299, 2, 20250308, 20250310, 299, 299},
      {"until the next count restarts it", {}, {}, 1, 1, 20250310, 20250310, 300, 1},
      {"late on a day", {2025, 3, 11}, {23, 59}, 58, 1, 20250310, 20250311, 58, 58},
      {"the first tick after midnight", {}, {}, 2, 1, 20250310, 20250312, 1, 2},
  };
  open({}, rows[0].date, rows[0].at);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    if (row.date.isValid()) setLocal(row.date, row.at);
    notifications = 0;
    connectFor(row.seconds);
    EXPECT_EQ(stored(keys::kPetStreakDays).value_or(0), row.days);
    EXPECT_EQ(PetStreak::lastDay(), row.lastDay);
    EXPECT_EQ(stored(keys::kPetStreakTodayKey), row.todayKey);
    EXPECT_EQ(PetStreak::todaySec(), row.todaySec);
    EXPECT_EQ(notifications, row.notifications);
  }
}

// Yesterday is the calendar day before, also next to a change of the clocks,
// where the date 24 hours earlier is two days back or the same day.
TEST_F(PetStreakTest, ADayInARowAcrossAChangeOfTheClocks) {
  const struct {
    const char* what;
    qint64 lastDay;
    QDate date;
    QTime at;
  } rows[] = {
      {"after the 23-hour day", 20250330, {2025, 3, 31}, {0, 30}},
      {"late on the 25-hour day", 20251025, {2025, 10, 26}, {23, 30}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const qint64 today = streakDayKey(row.date);
    open({{"petStreakLastDay", row.lastDay},
          {"petStreakDays", qint64(4)},
          {"petStreakTodayKey", today},
          {"petStreakTodaySec", qint64(299)}},
         row.date, row.at.addSecs(-1));
    // What "24 hours before" would have called yesterday is not the day before.
    const QDate dayBefore = QDateTime(row.date, row.at, kBerlin).addSecs(-24 * 3600).date();
    EXPECT_NE(streakDayKey(dayBefore), row.lastDay);
    connectFor(1);
    EXPECT_EQ(stored(keys::kPetStreakDays), 5);
    EXPECT_EQ(PetStreak::lastDay(), today);
  }
}

TEST_F(PetStreakTest, InitRollsTheDay) {
  const struct {
    const char* what;
    Values stored;
    qint64 todaySec;
  } rows[] = {
      {"a counted yesterday without a day key", {{"petStreakTodaySec", qint64(300)}, {"petStreakLastDay", qint64(20250306)}}, 0},
      {"a counted today without a day key", {{"petStreakTodaySec", qint64(300)}, {"petStreakLastDay", qint64(20250307)}}, 300},
      {"uncounted seconds without a day key", {{"petStreakTodaySec", qint64(120)}}, 120},
      {"seconds of another day", {{"petStreakTodaySec", qint64(120)}, {"petStreakTodayKey", qint64(20250306)}}, 0},
      {"seconds of today", {{"petStreakTodaySec", qint64(120)}, {"petStreakTodayKey", qint64(20250307)}}, 120},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    open(row.stored, QDate(2025, 3, 7), QTime(8, 0));
    EXPECT_EQ(PetStreak::todaySec(), row.todaySec);
    EXPECT_EQ(stored(keys::kPetStreakTodayKey), 20250307);
  }
}

TEST_F(PetStreakTest, TicksOnlyWhileAttachedAndConnected) {
  open({}, QDate(2025, 3, 7), QTime(8, 0));
  bool connected = true;
  QObject other;
  model.attach(&owner, [&] { return connected; });
  time.advance(3s);
  connected = false;
  time.advance(2s);
  connected = true;
  time.advance(1500ms);  // one tick, half way to the next
  settle();
  EXPECT_EQ(PetStreak::todaySec(), 4);

  model.attach(&other, [&] { return connected; });  // replaces the owner, restarts the ticker
  time.advance(900ms);
  EXPECT_EQ(PetStreak::todaySec(), 4);
  time.advance(100ms);
  EXPECT_EQ(PetStreak::todaySec(), 5);
  model.detach(&owner);  // not the owner now: nothing changes
  time.advance(1s);
  EXPECT_EQ(PetStreak::todaySec(), 6);
  model.detach(&other);
  time.advance(5s);
  settle();
  EXPECT_EQ(PetStreak::todaySec(), 6);
  EXPECT_EQ(notifications, 6);

  {
    QObject screen;
    model.attach(&screen, [] { return true; });
  }  // a destroyed owner detaches
  time.advance(5s);
  EXPECT_EQ(PetStreak::todaySec(), 6);
}

}  // namespace
}  // namespace ostrel::ui
