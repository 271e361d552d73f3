// Runs copies of the desktop program beside the test UI library, each test in
// a session folder of its own.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <chrono>
#include <filesystem>

#include "common/testing/temp_dir.h"
#include "platform/window/named_mutex.h"

namespace {

namespace fs = std::filesystem;

// Fixture giving each test its own temporary root holding a "run" folder for the runtime
// directory, a "data" folder with the UI library, and a copy of the program; first_ is the
// long-lived first instance that the others hand over to.
class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ / "run");
    // Restricts the runtime folder to its owner, the permission set a per-user runtime directory
    // is expected to have.
    fs::permissions(root_ / "run", fs::perms::owner_all);
    fs::create_directories(root_ / "data");
    fs::copy_file(OSTREL_PROGRAM, root_ / "ostrel");
    fs::copy_file(OSTREL_TEST_APP, root_ / "data" / "app.so");
  }
  void TearDown() override {
    // Kills a first instance a test left running, so it cannot outlive the temporary root it uses.
    if (first_.state() != QProcess::NotRunning) {
      first_.kill();
      first_.waitForFinished(10000);
    }
  }

  QProcessEnvironment Environment(const char* platform = "offscreen") const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Pointing the runtime directory at this test's "run" folder keeps the lock and socket of
    // every copy inside the test, the same folder the tests pass to NamedMutex::Create.
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString((root_ / "run").string()));
    env.insert("OSTREL_TEST_APP_LOG", QString::fromStdString((root_ / "app.log").string()));
    env.insert("QT_QPA_PLATFORM", platform);
    return env;
  }
  QString Program() const { return QString::fromStdString((root_ / "ostrel").string()); }
  QString AppLog() const {
    QFile file(QString::fromStdString((root_ / "app.log").string()));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  }
  bool WaitForLog(const QString& text) const {
    QElapsedTimer clock;
    clock.start();
    while (!AppLog().contains(text) && clock.elapsed() < 30000) QThread::msleep(20);
    return AppLog().contains(text);
  }
  void StartFirst(const QStringList& arguments = {}) {
    first_.setProcessEnvironment(Environment());
    first_.start(Program(), arguments);
    ASSERT_TRUE(first_.waitForStarted(10000));
    // "plugins registered" in the log marks the first instance as ready to take hand-overs.
    ASSERT_TRUE(WaitForLog("plugins registered")) << AppLog().toStdString();
  }
  // A second program that must not open a window: its platform does not
  // exist, so making the application object would end it with 1.
  int RunSecond(const QStringList& arguments) {
    QProcess second;
    second.setProcessEnvironment(Environment("no-such-platform"));
    second.start(Program(), arguments);
    EXPECT_TRUE(second.waitForFinished(60000));
    // A crash or kill yields -1, so it can never pass as exit code 0 or 1.
    return second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -1;
  }

  ostrel::testing::TempDir tmp_{"ostrel-instances"};
  // Relies on tmp_ being declared, and so constructed, before root_.
  fs::path root_ = tmp_.path();
  QProcess first_;
};

TEST_F(SingleInstanceTest, SecondLaunchReachesTheFirstInOrder) {
  StartFirst();
  // The space inside one argument and the empty last one check that arguments survive the
  // hand-over intact.
  const QStringList launch{"ostrel://go/home", "--flag", "two words", ""};
  EXPECT_EQ(RunSecond(launch), 0);
  ASSERT_TRUE(WaitForLog("link ostrel://go/home")) << AppLog().toStdString();
  // Arguments are joined with 0x1F, so the trailing empty argument shows as a 0x1F right before
  // the newline.
  EXPECT_TRUE(AppLog().contains("launch ostrel://go/home\x1F--flag\x1Ftwo words\x1F\n")) << AppLog().toStdString();
  EXPECT_EQ(first_.state(), QProcess::Running);
}

TEST_F(SingleInstanceTest, SecondAutostartHandsNothingOver) {
  StartFirst();
  EXPECT_EQ(RunSecond({"--autostart", "ostrel://go/home"}), 0);
  // A later manual launch is handed over, so only the autostart went missing.
  EXPECT_EQ(RunSecond({"after"}), 0);
  ASSERT_TRUE(WaitForLog("launch after"));
  EXPECT_FALSE(AppLog().contains("launch --autostart"));
  // Only "after" may produce a launch line.
  EXPECT_EQ(AppLog().count("launch "), 1);
}

TEST_F(SingleInstanceTest, UnansweredHandOverStillEndsWithZero) {
  // The lock is held but nobody listens.
  auto held = ostrel::platform::window::NamedMutex::Create("Local\\Ostrel.App.SingleInstance.5d0c8a8e", root_ / "run");
  ASSERT_TRUE(held.owns());
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(RunSecond({"ostrel://go/home"}), 0);
  // Fifty tries with a 100 ms pause after each.
  EXPECT_GE(clock.elapsed(), 4900);
  // The second copy never reached the UI, so nothing was logged.
  EXPECT_TRUE(AppLog().isEmpty());
}

TEST_F(SingleInstanceTest, FirstStartsAgainOnceTheOldOneIsGone) {
  StartFirst();
  first_.kill();
  ASSERT_TRUE(first_.waitForFinished(10000));
  // Without removing the old log, the next StartFirst would find the first run's "plugins
  // registered" at once.
  fs::remove(root_ / "app.log");
  StartFirst();  // the lock died with the process; a stale socket is replaced
  EXPECT_EQ(RunSecond({"again"}), 0);
  EXPECT_TRUE(WaitForLog("launch again"));
}

TEST_F(SingleInstanceTest, LaunchArgumentsAreTheUisNotTheToolkits) {
  // "-reverse" would turn the toolkit's layout right to left.
  StartFirst({"-reverse", "ostrel://go/home"});
  // The entry line shows "-reverse" reached the UI, and "layout ltr" shows the toolkit did not act
  // on it.
  EXPECT_TRUE(AppLog().contains("entry -reverse\x1Fostrel://go/home\n")) << AppLog().toStdString();
  EXPECT_TRUE(AppLog().contains("layout ltr")) << AppLog().toStdString();
}

TEST_F(SingleInstanceTest, AWindowThatCannotBeOpenedEndsWithOne) {
  struct Case {
    const char* what;
    const char* platform;
    bool removeUi;
  };
  const Case cases[] = {
      {"no display to open it on", "no-such-platform", false},
      {"no compiled UI", "offscreen", true},
  };
  for (const auto& c : cases) {
    // The library stays removed after this, so the case that keeps the UI must come first in the
    // list.
    if (c.removeUi) fs::remove(root_ / "data" / "app.so");
    QProcess program;
    program.setProcessEnvironment(Environment(c.platform));
    program.start(Program(), {});
    ASSERT_TRUE(program.waitForFinished(60000)) << c.what;
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << c.what;
    EXPECT_EQ(program.exitCode(), 1) << c.what;
    EXPECT_TRUE(AppLog().isEmpty()) << c.what;
    // The lock went with the program.
    EXPECT_TRUE(ostrel::platform::window::NamedMutex::Create("Local\\Ostrel.App.SingleInstance.5d0c8a8e", root_ / "run")
                    .owns())
        << c.what;
  }
}

}  // namespace
