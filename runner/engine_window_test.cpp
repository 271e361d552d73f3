/*
 * Runs EngineWindow against a test project with a fake 96-DPI screen, a temporary runtime folder
 * and an app log that the test UI writes to. Tests check the plug-in order and showing on the
 * first frame, or never when started hidden. They also check failure without a compiled UI, the
 * engine ending while the native window still exists, and the engine seeing messages before the
 * window.
 */
#include "runner/engine_window.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QTimer>
#include <filesystem>

#include "common/testing/temp_dir.h"
#include "platform/window/test_application.h"

namespace ostrel::runner {
namespace {

namespace engine = ostrel::platform::engine;
using win::ProcessEventsUntil;

class EngineWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    win::TestApplication();
    // The runtime folder and the log path point into the temporary folder, so each test reads back
    // its own log.
    setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
    setenv("OSTREL_TEST_APP_LOG", (folder_ / "app.log").c_str(), 1);
    project_ = engine::Project::InFolder(OSTREL_RUNNER_TEST_DATA);
    // Both launch arguments should reach the UI, which the first test checks in the log.
    project_.entrypointArguments = {"--autostart", "ostrel://go/home"};
  }
  void TearDown() override {
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  QString AppLog() const {
    QFile file(QString::fromStdString((folder_ / "app.log").string()));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  }
  static bool FirstFrame(const EngineWindow& window) {
    return window.viewController() != nullptr && window.viewController()->engine()->framesRendered() > 0;
  }

  win::ScopedScreen screen_{std::make_shared<win::FakeScreen>(96, win::Rect{0, 0, 1920, 1080})};
  ostrel::testing::TempDir tmp_{"engine-window"};
  // Declared after tmp_, so tmp_ already exists when its path is read.
  std::filesystem::path folder_ = tmp_.path();
  engine::Project project_;
};

TEST_F(EngineWindowTest, HostsTheEngineWithThePluginSetAndShowsOnTheFirstFrame) {
  EngineWindow window(project_, false);
  ASSERT_TRUE(window.OpenWindow("Ostrel", {10, 10}, {420, 720}));
  engine::Engine* engine = window.viewController()->engine();
  EXPECT_EQ(engine->PluginNames(),
            (std::vector<std::string>{"deep_links", "audio", "hosted_services_core", "secure_storage", "permissions",
                                      "screen", "share", "tray", "url_launcher", "window_manager"}));
  EXPECT_EQ(window.GetContentHandle(), window.viewController()->view()->GetNativeWindow());
  // The window is still hidden right after opening, because showing waits for the first frame.
  EXPECT_FALSE(win::IsWindowVisible(window.GetHandle()));

  ASSERT_TRUE(ProcessEventsUntil([&] { return win::IsWindowVisible(window.GetHandle()); }));
  EXPECT_TRUE(FirstFrame(window));
  const QString log = AppLog();
  EXPECT_TRUE(log.contains(QStringLiteral("entry --autostart\x1Fostrel://go/home"))) << log.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("plugins registered")));
  EXPECT_TRUE(log.contains("assets " + QString::fromStdString((std::filesystem::path(OSTREL_RUNNER_TEST_DATA) / "assets").string())))
      << log.toStdString();
  // The UI's own callback ran once after the first frame, beside the runner's
  // (which showed the window).
  window.viewController()->view()->ForceRedraw();
  const int frames = window.viewController()->engine()->framesRendered();
  ASSERT_TRUE(ProcessEventsUntil([&] { return window.viewController()->engine()->framesRendered() > frames; }));
  // Waiting for one more frame shows the UI's callback did not run again.
  EXPECT_EQ(AppLog().count(QStringLiteral("after frame")), 1);
}

TEST_F(EngineWindowTest, StartedHiddenTheRunnerNeverShowsIt) {
  EngineWindow window(project_, true);
  int shows = 0;
  struct ShowCounter : QObject {
    int* count;
    explicit ShowCounter(int* c) : count(c) {}
    bool eventFilter(QObject*, QEvent* e) override {
      // Counts each Show event reaching the native widget; the filter never swallows an event.
      if (e->type() == QEvent::Show) ++*count;
      return false;
    }
  } counter(&shows);
  ASSERT_TRUE(window.OpenWindow("Ostrel", {10, 10}, {420, 720}));
  window.GetHandle()->installEventFilter(&counter);
  ASSERT_TRUE(ProcessEventsUntil([&] { return FirstFrame(window); }));
  window.viewController()->view()->ForceRedraw();
  // Two frames have passed, so the next-frame callback has had its chance, yet no Show was seen.
  ASSERT_TRUE(ProcessEventsUntil([&] { return window.viewController()->engine()->framesRendered() > 1; }));
  EXPECT_EQ(shows, 0);
  EXPECT_FALSE(win::IsWindowVisible(window.GetHandle()));
  EXPECT_TRUE(AppLog().contains(QStringLiteral("plugins registered")));
}

TEST_F(EngineWindowTest, NoCompiledUiMeansNoWindow) {
  EngineWindow window(engine::Project::InFolder(folder_ / "empty"), false);
  EXPECT_FALSE(window.OpenWindow("Ostrel", {10, 10}, {420, 720}));
  // The controller exists even though creating the engine failed.
  EXPECT_EQ(window.viewController()->engine(), nullptr);
  // Messages still reach the base window without an engine.
  win::SendWindowMessage(window.GetHandle(), win::Message::FontChange, 0, 0);
}

TEST_F(EngineWindowTest, TheEngineGoesBeforeTheNativeWindow) {
  EngineWindow window(project_, false);
  ASSERT_TRUE(window.OpenWindow("Ostrel", {10, 10}, {420, 720}));
  window.SetExitOnClose(true);
  win::WindowHandle native = window.GetHandle();
  QPointer<QWidget> nativeWidget = native;
  bool windowAliveAtRelease = false;
  // Records, at the moment the engine is destroyed, whether the native window was still alive.
  QObject::connect(window.viewController()->engine(), &QObject::destroyed,
                   [&] { windowAliveAtRelease = win::IsWindow(native) && nativeWidget; });
  QTimer::singleShot(0, [native] { native->close(); });
  // With exit-on-close set, closing the native window ends the loop with code 0.
  EXPECT_EQ(win::RunMessageLoop(), 0);
  EXPECT_TRUE(windowAliveAtRelease);
  EXPECT_EQ(window.viewController(), nullptr);
  EXPECT_EQ(window.GetHandle(), nullptr);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // The widget itself is deleted only once deferred deletions are processed.
  EXPECT_FALSE(nativeWidget);
}

TEST_F(EngineWindowTest, EngineSeesMessagesFirstAndFontChangesReloadFonts) {
  EngineWindow window(project_, false);
  ASSERT_TRUE(window.OpenWindow("Ostrel", {10, 10}, {420, 720}));
  engine::Engine* engine = window.viewController()->engine();
  win::WindowHandle native = window.GetHandle();

  QSignalSpy reloads(engine, &engine::Engine::fontsReloaded);
  win::SendWindowMessage(native, win::Message::FontChange, 0, 0);
  // The engine did not answer FontChange, so the message fell through to one font reload.
  EXPECT_EQ(reloads.count(), 1);

  // A message the engine answers never reaches the window.
  const auto captions = win::CaptionAttributeLog(native).size();
  engine->GetRegistrarForPlugin("probe")->AddTopLevelMessageDelegate(
      [](auto, win::Message m, auto, auto) -> std::optional<win::LResult> {
        if (m == win::Message::ColorizationChanged) return 0;
        return std::nullopt;
      });
  win::SendWindowMessage(native, win::Message::ColorizationChanged, 0, 0);
  // The caption log is unchanged because the probe's answer stopped ColorizationChanged before it
  // reached the window.
  EXPECT_EQ(win::CaptionAttributeLog(native).size(), captions);

  // Prevent-close of the window-management plug-in keeps the window.
  ASSERT_TRUE(engine->FindPluginChannel("window_manager")->Invoke("setPreventClose", true).ok);
  native->close();
  // With prevent-close on, close leaves the window and its controller in place.
  EXPECT_TRUE(win::IsWindow(native));
  EXPECT_NE(window.viewController(), nullptr);
}

}  // namespace
}  // namespace ostrel::runner
