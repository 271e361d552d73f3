#include "runner/runner.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <memory>

#include "common/testing/temp_dir.h"
#include "platform/window/named_mutex.h"
#include "platform/window/test_application.h"
#include "platform/window/window.h"

namespace ostrel::runner {
namespace {

namespace win = ostrel::platform::window;
using std::chrono::milliseconds;

// The {-1, 50} case shows that attempts stop at 50. A 100 ms pause follows every failure, the
// fiftieth included, so 49 failures give 49 pauses.
TEST(HandOverLaunchTest, StopsAtTheFirstSuccessAndPausesAfterEachFailure) {
  struct Case {
    int failuresBeforeSuccess;  // -1: never succeeds
    int wantCalls;
  };
  const Case cases[] = {{0, 1}, {3, 4}, {49, 50}, {-1, 50}};
  for (const auto& c : cases) {
    int calls = 0;
    std::vector<milliseconds> pauses;
    const int made = HandOverLaunch(
        [&] { return ++calls > c.failuresBeforeSuccess && c.failuresBeforeSuccess >= 0; },
        [&](milliseconds d) { pauses.push_back(d); });
    EXPECT_EQ(made, c.wantCalls);
    EXPECT_EQ(calls, c.wantCalls);
    const std::size_t wantPauses = c.failuresBeforeSuccess < 0 ? 50 : c.failuresBeforeSuccess;
    EXPECT_EQ(pauses, std::vector<milliseconds>(wantPauses, milliseconds(100)));
  }
}

class RunDesktopProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    win::TestApplication();
    setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
    setenv("OSTREL_TEST_APP_LOG", (folder_ / "app.log").c_str(), 1);

    environment_.lockFolder = folder_;
    environment_.dataFolder = OSTREL_RUNNER_TEST_DATA;
    // Counts calls and answers with handOverResult_, which a test may set to false before the run.
    environment_.handOver = [this] {
      ++handOvers_;
      return handOverResult_;
    };
    environment_.pause = [this](milliseconds) { ++pauses_; };
    environment_.prepareConsole = [this] { ++consoles_; };
    environment_.makeApplication = [this] {
      ++applications_;
      return std::unique_ptr<QApplication>();
    };
  }
  void TearDown() override {
    // Destroys objects queued with deleteLater, such as the polling timer, before the next test.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  void Launch(std::vector<std::string> arguments) {
    environment_.collectArguments = [arguments] { return arguments; };
  }
  QString AppLog() const {
    QFile file(QString::fromStdString((folder_ / "app.log").string()));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  }
  // Closes the runner's window once the UI has started, noting whether it was
  // ever shown. Past a generous limit it ends the loop anyway, so a fault
  // fails the test instead of hanging it.
  void CloseWindowOnceStarted() {
    // The timer has no parent and deletes itself once it acts. The clock is shared, so every
    // tick's copy of it stays valid.
    auto* poll = new QTimer();
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QObject::connect(poll, &QTimer::timeout, [this, poll, clock] {
      const bool late = clock->elapsed() > 60000;
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->windowTitle() != "Ostrel" || !win::IsWindow(w)) continue;
        // The counter is installed at first sight of the window, so any later Show event is
        // counted.
        if (!watched_) {
          w->installEventFilter(&showCounter_);
          watched_ = true;
        }
        if (!late && !AppLog().contains("plugins registered")) return;
        if (!late && expectShown_ && !w->isVisible()) return;
        timedOut_ = late;
        visibleAtClose_ = w->isVisible();
        poll->deleteLater();
        // Closing the window is what lets RunDesktopProgram return in the primary-instance tests.
        w->close();
        return;
      }
      // The limit is 60 seconds. timedOut_ is what the tests check to tell this exit apart from a
      // normal close.
      if (late) {
        timedOut_ = true;
        poll->deleteLater();
        win::PostQuitMessage(0);
      }
    });
    poll->start(10);
  }

  struct ShowCounter : QObject {
    int count = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Show) ++count;
      return false;
    }
  } showCounter_;

  ostrel::testing::TempDir tmp_{"runner"};
  std::filesystem::path folder_ = tmp_.path();
  RunnerEnvironment environment_;
  bool handOverResult_ = true;
  int handOvers_ = 0;
  int pauses_ = 0;
  int consoles_ = 0;
  int applications_ = 0;
  bool watched_ = false;
  bool expectShown_ = true;
  bool visibleAtClose_ = false;
  bool timedOut_ = false;
};

TEST_F(RunDesktopProgramTest, SecondInstanceHandsOverAndEndsWithoutAWindow) {
  auto first = win::NamedMutex::Create(kSingleInstanceMutexName, folder_);
  ASSERT_TRUE(first.owns());
  Launch({"ostrel://go/home"});
  EXPECT_EQ(RunDesktopProgram(environment_), 0);
  // One successful hand-over ends the run. The empty log shows the UI entry never ran.
  EXPECT_EQ(handOvers_, 1);
  EXPECT_EQ(pauses_, 0);
  EXPECT_EQ(consoles_, 0);
  EXPECT_EQ(applications_, 0);
  EXPECT_TRUE(AppLog().isEmpty());
}

TEST_F(RunDesktopProgramTest, SecondInstanceKeepsTryingThenGivesUpQuietly) {
  auto first = win::NamedMutex::Create(kSingleInstanceMutexName, folder_);
  handOverResult_ = false;
  Launch({});
  EXPECT_EQ(RunDesktopProgram(environment_), 0);
  // Fifty tries and fifty pauses, the same cap as in HandOverLaunchTest, and the exit code is
  // still 0.
  EXPECT_EQ(handOvers_, 50);
  EXPECT_EQ(pauses_, 50);
  EXPECT_EQ(applications_, 0);
}

TEST_F(RunDesktopProgramTest, SecondAutostartHandsNothingOver) {
  auto first = win::NamedMutex::Create(kSingleInstanceMutexName, folder_);
  Launch({"--autostart"});
  EXPECT_EQ(RunDesktopProgram(environment_), 0);
  EXPECT_EQ(handOvers_, 0);
  EXPECT_EQ(applications_, 0);
  // The first instance still holds its lock.
  EXPECT_TRUE(win::NamedMutex::Create(kSingleInstanceMutexName, folder_).alreadyExisted());
}

TEST_F(RunDesktopProgramTest, PrimaryShowsTheWindowAndEndsWhenItCloses) {
  // Other casings and valued forms are not taken as autostart, so the window shows. "two words"
  // stays one argument.
  Launch({"--AUTOSTART", "--autostart=1", "two words"});
  CloseWindowOnceStarted();
  EXPECT_EQ(RunDesktopProgram(environment_), 0);
  EXPECT_FALSE(timedOut_);
  EXPECT_TRUE(visibleAtClose_);
  EXPECT_EQ(handOvers_, 0);
  EXPECT_EQ(consoles_, 1);
  EXPECT_EQ(applications_, 1);
  EXPECT_TRUE(AppLog().contains("entry --AUTOSTART\x1F--autostart=1\x1Ftwo words")) << AppLog().toStdString();
  // The lock went with the program.
  EXPECT_TRUE(win::NamedMutex::Create(kSingleInstanceMutexName, folder_).owns());
}

TEST_F(RunDesktopProgramTest, AutostartRunsTheEngineButNeverShowsTheWindow) {
  Launch({"--autostart"});
  expectShown_ = false;
  CloseWindowOnceStarted();
  EXPECT_EQ(RunDesktopProgram(environment_), 0);
  EXPECT_FALSE(timedOut_);
  // watched_ proves the window existed, and the zero count shows that no Show event ever reached
  // it.
  EXPECT_TRUE(watched_);
  EXPECT_FALSE(visibleAtClose_);
  EXPECT_EQ(showCounter_.count, 0);
  EXPECT_TRUE(AppLog().contains("entry --autostart\n")) << AppLog().toStdString();
}

TEST_F(RunDesktopProgramTest, WithoutTheCompiledUiTheProgramFails) {
  // A missing data folder makes the run return 1, leaves every window hidden and releases the
  // lock.
  environment_.dataFolder = folder_ / "no-data";
  Launch({});
  EXPECT_EQ(RunDesktopProgram(environment_), 1);
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (win::IsWindow(w)) {
      EXPECT_FALSE(w->isVisible());
    }
  }
  EXPECT_TRUE(win::NamedMutex::Create(kSingleInstanceMutexName, folder_).owns());
}

TEST_F(RunDesktopProgramTest, WithoutALockFileItRunsAsPrimary) {
  // An unreachable lock folder still lets the program start as the primary instance.
  environment_.lockFolder = folder_ / "missing" / "folder";
  Launch({});
  CloseWindowOnceStarted();
  EXPECT_EQ(RunDesktopProgram(environment_), 0);
  EXPECT_FALSE(timedOut_);
  EXPECT_EQ(handOvers_, 0);
  EXPECT_EQ(applications_, 1);
}

}  // namespace
}  // namespace ostrel::runner
