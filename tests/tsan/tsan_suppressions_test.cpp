// Races planted between a thread of ours, or a task of ours in Qt's thread
// pool, and our code that Qt's event loop runs: under scripts/tsan.supp the
// thread sanitizer still reports each, naming both sides. And a pool task
// started by runOnPool reads what its caller made before the start with no
// report, although the pool's lock is invisible to the sanitizer. Each case
// runs in a child process of this program, with its own report folder, so that
// a planted report fails nothing but this check.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFuture>
#include <QProcess>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "ui/foundation/pool_task.h"

namespace {

#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif

// Written by both sides with nothing ordering them (volatile, so that the
// stores stay in the program; a value per writer, so that no two writers fold
// into one function).
volatile int plantedShared = 0;

[[gnu::noinline]] void plantedWriteFromOurThread() { plantedShared = 1; }
[[gnu::noinline]] void plantedWriteFromTheEventLoop() { plantedShared = 2; }
[[gnu::noinline]] void plantedWriteFromAPoolTask() { plantedShared = 3; }
[[gnu::noinline]] void plantedWriteFromTheEventLoopBesideTheTask() { plantedShared = 4; }

// The event loop each planted case runs: the case's own application.
struct PlantedApp {
  int argc = 1;
  char name[8] = "planted";
  char* argv[2] = {name, nullptr};
  QCoreApplication app{argc, argv};
};

// Starts the other side (it returns how to wait for itself), writes from the
// event loop 100 ms later while the other side still runs, and ends.
void raceWithTheEventLoop(const std::function<std::function<void()>()>& startOtherSide, void (*loopWrite)()) {
  PlantedApp planted;
  const std::function<void()> waitForOtherSide = startOtherSide();
  QTimer::singleShot(100, loopWrite);
  QTimer::singleShot(200, &planted.app, &QCoreApplication::quit);
  planted.app.exec();
  waitForOtherSide();
}

// Waits without taking a task that has not started yet back to this thread,
// as waitForFinished and result may.
template <typename Task>
void waitUntilFinished(const Task& task) {
  while (!task.isFinished()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// One pool thread, already running: a thread started for the task would order
// the caller's work before it by its very start.
void keepOneRunningThread(QThreadPool& pool) {
  pool.setMaxThreadCount(1);
  waitUntilFinished(ostrel::ui::runOnPool(pool, [] { return 0; }));
}

// Run only as children of the test below.
TEST(TsanPlanted, DISABLED_RaceBetweenOurThreadAndTheEventLoop) {
  raceWithTheEventLoop(
      [] {
        auto ours = std::make_shared<std::thread>([] {
          plantedWriteFromOurThread();
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
        });
        return std::function<void()>([ours] { ours->join(); });
      },
      plantedWriteFromTheEventLoop);
  EXPECT_EQ(plantedShared, 2);
}

// A pool task's stack passes through QtConcurrent's own frames, and its start
// is ordered by the pool's lock, which the sanitizer cannot see: what hides
// that hand-over must not hide what the task itself does.
TEST(TsanPlanted, DISABLED_RaceBetweenAPoolTaskAndTheEventLoop) {
  QThreadPool pool;
  raceWithTheEventLoop(
      [&pool] {
        QFuture<void> task = QtConcurrent::run(&pool, [] {
          plantedWriteFromAPoolTask();
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
        });
        return std::function<void()>([task]() mutable { task.waitForFinished(); });
      },
      plantedWriteFromTheEventLoopBesideTheTask);
  EXPECT_EQ(plantedShared, 4);
}

// What the caller makes before the start is the task's to read.
TEST(TsanPlanted, DISABLED_PoolTaskReadsWhatItsCallerMadeBeforeTheStart) {
  PlantedApp planted;
  QThreadPool pool;
  keepOneRunningThread(pool);
  auto made = std::make_shared<std::string>("made by the caller");
  QFuture<std::size_t> task = ostrel::ui::runOnPool(pool, [made] { return made->size(); });
  waitUntilFinished(task);
  EXPECT_EQ(task.result(), made->size());
}

// What the task holds by value (short text kept inline, a function, plain
// fields) is copied before the start too, however often the pool moves it.
TEST(TsanPlanted, DISABLED_PoolTaskReadsTheCopiesItHolds) {
  PlantedApp planted;
  QThreadPool pool;
  keepOneRunningThread(pool);
  struct Held {
    std::string text = "short";
    std::function<std::size_t(const std::string&)> measure = [](const std::string& s) { return s.size(); };
    int limit = 20;
  };
  Held held;
  QFuture<std::size_t> task = ostrel::ui::runOnPool(pool, [held] { return held.measure(held.text) + held.limit; });
  waitUntilFinished(task);
  EXPECT_EQ(task.result(), 25u);
}

// The caller goes on with a lot of work before the task runs: the sanitizer
// then no longer holds the caller's stacks of the start, and a suppression that
// names QtConcurrent's frames can't match; nothing of the task may be written
// after its start is published.
TEST(TsanPlanted, DISABLED_PoolTaskReadsItsWorkAfterTheCallerMovedOn) {
  PlantedApp planted;
  QThreadPool pool;
  keepOneRunningThread(pool);
  // Holds the one thread without anything the sanitizer sees as an order.
  QFuture<void> busy = ostrel::ui::runOnPool(pool, [] { std::this_thread::sleep_for(std::chrono::milliseconds(300)); });
  auto made = std::make_shared<std::string>("made by the caller");
  QFuture<std::size_t> task = ostrel::ui::runOnPool(pool, [made] { return made->size(); });
  std::vector<int> other(4'000'000);
  for (std::size_t i = 0; i < other.size(); ++i) other[i] = static_cast<int>(i);
  waitUntilFinished(busy);
  waitUntilFinished(task);
  EXPECT_EQ(task.result(), made->size());
}

// The sanitizer's reports of a child run as `child` under scripts/tsan.supp.
QString reportsOfChild(const QString& child) {
  QTemporaryDir reports;
  if (!reports.isValid()) return QStringLiteral("no report folder");
  QProcess run;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("TSAN_OPTIONS", QStringLiteral("suppressions=%1:log_path=%2/tsan:exitcode=0")
                                 .arg(QStringLiteral(OSTREL_TSAN_SUPPRESSIONS), reports.path()));
  run.setProcessEnvironment(env);
  run.start(QStringLiteral("/proc/self/exe"),
            {"--gtest_also_run_disabled_tests", QStringLiteral("--gtest_filter=TsanPlanted.DISABLED_%1").arg(child)});
  EXPECT_TRUE(run.waitForFinished(60'000));
  EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();

  QString report;
  for (const QString& file : QDir(reports.path()).entryList(QDir::Files)) {
    QFile f(reports.filePath(file));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    report += QString::fromUtf8(f.readAll());
  }
  return report;
}

struct PlantedRace {
  const char* child;      // the disabled test that plants it
  const char* ourSide;    // the function each report must name
  const char* loopSide;
};

void PrintTo(const PlantedRace& planted, std::ostream* out) { *out << planted.child; }

class TsanSuppressionsTest : public ::testing::TestWithParam<PlantedRace> {};

INSTANTIATE_TEST_SUITE_P(
    Planted, TsanSuppressionsTest,
    ::testing::Values(PlantedRace{"RaceBetweenOurThreadAndTheEventLoop", "plantedWriteFromOurThread",
                                  "plantedWriteFromTheEventLoop"},
                      PlantedRace{"RaceBetweenAPoolTaskAndTheEventLoop", "plantedWriteFromAPoolTask",
                                  "plantedWriteFromTheEventLoopBesideTheTask"}),
    [](const auto& info) { return std::string(info.param.child); });

TEST_P(TsanSuppressionsTest, ReportsOurRaceUnderTheQtSuppressions) {
  if (!kThreadSanitizer) GTEST_SKIP() << "only in a thread-sanitized build";
  const PlantedRace& planted = GetParam();
  const QString report = reportsOfChild(QString::fromUtf8(planted.child));
  EXPECT_TRUE(report.contains("WARNING: ThreadSanitizer: data race")) << report.toStdString();
  EXPECT_TRUE(report.contains(planted.ourSide)) << report.toStdString();
  EXPECT_TRUE(report.contains(planted.loopSide)) << report.toStdString();
}

class TsanHandOverTest : public ::testing::TestWithParam<const char*> {};

INSTANTIATE_TEST_SUITE_P(Planted, TsanHandOverTest,
                         ::testing::Values("PoolTaskReadsWhatItsCallerMadeBeforeTheStart",
                                           "PoolTaskReadsTheCopiesItHolds",
                                           "PoolTaskReadsItsWorkAfterTheCallerMovedOn"),
                         [](const auto& info) { return std::string(info.param); });

TEST_P(TsanHandOverTest, APoolTaskReadsWhatItsCallerHandedOverWithNoReport) {
  if (!kThreadSanitizer) GTEST_SKIP() << "only in a thread-sanitized build";
  const QString report = reportsOfChild(QString::fromUtf8(GetParam()));
  EXPECT_TRUE(report.isEmpty()) << report.toStdString();
}

}  // namespace
