// A race planted between a thread of ours and our code that Qt's event loop
// runs: under scripts/tsan.supp the thread sanitizer still reports it, naming
// both sides. The race runs in a child process of this program, with its own
// report folder, so that the planted report fails nothing but this check.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif

// Written by both sides with nothing ordering them (volatile, so that the
// stores stay in the program).
volatile int plantedShared = 0;

[[gnu::noinline]] void plantedWriteFromOurThread() { plantedShared = 1; }
[[gnu::noinline]] void plantedWriteFromTheEventLoop() { plantedShared = 2; }

// Run only as the child of the test below.
TEST(TsanPlanted, DISABLED_RaceBetweenOurThreadAndTheEventLoop) {
  int argc = 1;
  char name[] = "planted";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  std::thread ours([] {
    plantedWriteFromOurThread();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  });
  QTimer::singleShot(100, [] { plantedWriteFromTheEventLoop(); });
  QTimer::singleShot(200, &app, &QCoreApplication::quit);
  app.exec();
  ours.join();
  EXPECT_EQ(plantedShared, 2);
}

TEST(TsanSuppressionsTest, ReportsOurRaceUnderTheQtSuppressions) {
  if (!kThreadSanitizer) GTEST_SKIP() << "only in a thread-sanitized build";
  QTemporaryDir reports;
  ASSERT_TRUE(reports.isValid());
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("TSAN_OPTIONS", QStringLiteral("suppressions=%1:log_path=%2/tsan:exitcode=0")
                                 .arg(QStringLiteral(OSTREL_TSAN_SUPPRESSIONS), reports.path()));
  child.setProcessEnvironment(env);
  child.start(QStringLiteral("/proc/self/exe"),
              {"--gtest_also_run_disabled_tests", "--gtest_filter=TsanPlanted.*"});
  ASSERT_TRUE(child.waitForFinished(60'000));
  EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();

  QString report;
  for (const QString& file : QDir(reports.path()).entryList(QDir::Files)) {
    QFile f(reports.filePath(file));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    report += QString::fromUtf8(f.readAll());
  }
  EXPECT_TRUE(report.contains("WARNING: ThreadSanitizer: data race")) << report.toStdString();
  EXPECT_TRUE(report.contains("plantedWriteFromOurThread")) << report.toStdString();
  EXPECT_TRUE(report.contains("plantedWriteFromTheEventLoop")) << report.toStdString();
}

}  // namespace
