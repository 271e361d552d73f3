// The real desktop program under a window manager that draws title bars
// (twm) on virtual X displays of several sizes: the window's frame, not its
// client area, gets the program's size and is centred on the screen.
// Skipped where Xvfb or twm is not installed.

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <filesystem>
#include <optional>
#include <string>

#include "common/testing/temp_dir.h"
#include "tests/runner/virtual_display.h"

namespace {

namespace fs = std::filesystem;
using ostrel::testing::Describe;
using ostrel::testing::VirtualDisplay;
using ostrel::testing::ProgramWait;
using ostrel::testing::WaitUntil;
using ostrel::testing::XRect;

// Xvfb offers the server's built-in "fixed" font only; twm's defaults name
// others and it refuses to start without them.
constexpr char kTwmConfig[] =
    "TitleFont \"fixed\"\n"
    "MenuFont \"fixed\"\n"
    "IconFont \"fixed\"\n"
    "ResizeFont \"fixed\"\n"
    "IconManagerFont \"fixed\"\n"
    "RandomPlacement\n"
    "NoGrabServer\n";

struct ScreenCase {
  const char* name;
  int width;
  int height;
  XRect frame;  // where the program's frame must end up
};

class WindowManagerTest : public ::testing::TestWithParam<ScreenCase> {
 protected:
  void SetUp() override {
    if (!VirtualDisplay::Available()) GTEST_SKIP() << "no Xvfb on this machine";
    const QString twm = QStandardPaths::findExecutable(QStringLiteral("twm"));
    if (twm.isEmpty()) GTEST_SKIP() << "no twm on this machine";
    home_ = tmp_.emplace("ostrel-wm").path();

    std::string error;
    ASSERT_TRUE(display_.Start(GetParam().width, GetParam().height, &error)) << error;

    const fs::path config = home_ / "twmrc";
    QFile file(QString::fromStdString(config.string()));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(kTwmConfig);
    file.close();
    QProcessEnvironment env = display_.ProgramEnvironment(home_);
    env.insert("LC_ALL", "C");  // one charset: no font-set warnings
    manager_.setProcessEnvironment(env);
    manager_.setProcessChannelMode(QProcess::MergedChannels);
    manager_.start(twm, {"-f", QString::fromStdString(config.string())});
    ASSERT_TRUE(manager_.waitForStarted(10000));
    ASSERT_TRUE(WaitUntil([&] { return display_.WindowManagerRuns(); }))
        << "twm did not take the screen: " << manager_.readAll().toStdString();
  }

  void TearDown() override {
    for (QProcess* process : {&program_, &manager_}) {
      if (process->state() != QProcess::NotRunning) {
        process->kill();
        process->waitForFinished(10000);
      }
    }
    display_.Stop();
  }

  std::optional<ostrel::testing::TempDir> tmp_;  // only once Xvfb and twm are there
  fs::path home_;
  VirtualDisplay display_;
  QProcess manager_;
  QProcess program_;
};

TEST_P(WindowManagerTest, TheFrameHasTheProgramsSizeAndIsCentredInsideTheScreen) {
  const ScreenCase& screen = GetParam();
  program_.setProcessEnvironment(display_.ProgramEnvironment(home_));
  program_.start(QStringLiteral(OSTREL_PROGRAM), {});
  ASSERT_TRUE(program_.waitForStarted(10000));

  std::optional<XRect> frame;
  std::optional<XRect> client;
  const ProgramWait wait(program_.processId());
  const bool placed = wait.Until([&] {
    const auto window = display_.FindViewable("Ostrel");
    if (!window) return false;
    frame = display_.Frame(*window);
    client = display_.Inner(*window);
    return frame && client && *frame == screen.frame;
  });
  ASSERT_TRUE(frame && client) << "no window titled Ostrel was shown (" << wait.Spent() << ")";
  EXPECT_TRUE(placed) << "frame " << Describe(*frame) << ", expected " << Describe(screen.frame);

  // The window manager really framed it: a title bar above the client area.
  EXPECT_GT(client->y, frame->y);
  EXPECT_LT(client->height, frame->height);
  // Nothing of the frame lies off the screen, the title bar least of all.
  EXPECT_GE(frame->x, 0);
  EXPECT_GE(frame->y, 0);
  EXPECT_LE(frame->x + frame->width, screen.width);
  EXPECT_LE(frame->y + frame->height, screen.height);

  // Closing the window ends the program normally.
  display_.AskToClose(*display_.FindViewable("Ostrel"));
  const ProgramWait closing(program_.processId());
  ASSERT_TRUE(closing.Finished(program_)) << closing.Spent();
  EXPECT_EQ(program_.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program_.exitCode(), 0) << program_.readAllStandardError().toStdString();
}

// A screen lower than the window: the frame is as high as the screen, at its
// top. A larger one: the frame is 420 x 720, centred.
INSTANTIATE_TEST_SUITE_P(Screens, WindowManagerTest,
                         ::testing::Values(ScreenCase{"Low1080x600", 1080, 600, {330, 0, 420, 600}},
                                           ScreenCase{"Large1280x1024", 1280, 1024, {430, 152, 420, 720}}),
                         [](const ::testing::TestParamInfo<ScreenCase>& info) { return info.param.name; });

}  // namespace
