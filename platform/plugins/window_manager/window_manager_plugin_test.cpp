/*
 * Exercises the window_manager plug-in against real windows. Each test starts an engine with an
 * empty entry point, registers the plug-in and records every emitted event name. It may create a
 * top-level window of its own class, whose procedure passes messages to the engine before the
 * default procedure. OpenWindow puts the view's native window inside that window, which is when
 * the plug-in starts finding it, and clears the events recorded so far. The tests cover the
 * no_window state, title, minimum size and visibility, prevent-close, deferred destroy, and the
 * mapping of window messages to events.
 */
#include "platform/plugins/window_manager/window_manager_plugin.h"

#include <gtest/gtest.h>

#include <QVariantMap>

#include "platform/window/test_application.h"
#include "platform/window/window.h"

namespace ostrel::platform::plugins {
namespace {

namespace win = ostrel::platform::window;
using engine::PluginResult;

// The top-level window's procedure hands every message to the engine first.
win::LResult EngineFirst(win::WindowHandle w, win::Message m, win::WParam wp, win::LParam lp) {
  // On NcCreate, lp carries the engine passed to CreateTopLevelWindow; it is stored so later
  // messages can find the engine.
  if (m == win::Message::NcCreate) {
    win::SetWindowUserData(w, reinterpret_cast<void*>(lp));
  } else if (auto* e = static_cast<engine::Engine*>(win::GetWindowUserData(w))) {
    // A value from the engine ends the message; without one the default procedure runs, which is
    // how an unprevented close goes on to destroy the window.
    if (auto result = e->HandleTopLevelWindowMessage(w, m, wp, lp)) return *result;
  }
  return win::DefaultWindowProcedure(w, m, wp, lp);
}

int EmptyEntry(OstrelAppHost*) { return 0; }

class WindowManagerPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    win::TestApplication();
    // Registered for each test and unregistered in TearDown, after the window that uses it is
    // gone.
    win::RegisterWindowClass({"WM_TEST", 0, EngineFirst, 0, win::Cursor::Arrow});
    controller_ = std::make_unique<engine::ViewController>(
        100, 100, engine::Engine::StartWithEntrypoint(engine::Project::InFolder("data"), EmptyEntry));
    auto* registrar = controller_->engine()->GetRegistrarForPlugin(kWindowManagerPluginName);
    RegisterWindowManagerPlugin(registrar);
    channel_ = &registrar->Channel();
    // Records only event names; payloads are ignored.
    channel_->SetEventListener([this](const QString& e, const QVariant&) { events_.push_back(e); });
  }
  void TearDown() override {
    // A test may already have destroyed the window, through destroy or a close without
    // prevent-close, hence the check.
    if (win::IsWindow(window_)) win::DestroyWindow(window_);
    // The engine goes before the class is unregistered, and pending deferred deletes are processed
    // so none carries over into the next test.
    controller_.reset();
    win::UnregisterWindowClass("WM_TEST");
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  void OpenWindow() {
    window_ = win::CreateTopLevelWindow("WM_TEST", "t", win::kStyleOverlappedWindow, 0, 0, 400, 400,
                                        controller_->engine());
    ASSERT_NE(window_, nullptr);
    // Only from here does the view have a top-level window, so the plug-in stops answering
    // no_window.
    win::SetParentWindow(controller_->view()->GetNativeWindow(), window_);
    // Drops events caused by creating and parenting the window, so each test sees only its own.
    events_.clear();
  }
  PluginResult Call(const char* method, const QVariant& arguments = {}) { return channel_->Invoke(method, arguments); }

  std::unique_ptr<engine::ViewController> controller_;
  engine::PluginChannel* channel_ = nullptr;
  win::WindowHandle window_ = nullptr;
  QStringList events_;
};

TEST_F(WindowManagerPluginTest, NotReadyBeforeTheViewSitsInAWindow) {
  EXPECT_FALSE(Call("isReady").value.toBool());
  EXPECT_EQ(Call("setTitle", "x").errorCode, "no_window");
  OpenWindow();
  EXPECT_TRUE(Call("isReady").value.toBool());
}

TEST_F(WindowManagerPluginTest, TitleMinimumSizeVisibility) {
  OpenWindow();
  EXPECT_TRUE(Call("setTitle", "Ostrel").ok);
  EXPECT_EQ(win::GetWindowTitle(window_), "Ostrel");

  QVariantMap size{{"width", 380}, {"height", 600}, {"devicePixelRatio", 1.0}};
  EXPECT_TRUE(Call("setMinimumSize", size).ok);
  const QRect frame = window_->frameGeometry();
  const QRect client = window_->geometry();
  // The minimum applies to the whole frame, so the client minimum plus the frame's extra width
  // gives back the requested 380, and likewise 600 for the height at ratio 1.
  EXPECT_EQ(window_->minimumWidth() + frame.width() - client.width(), 380);
  EXPECT_EQ(window_->minimumHeight() + frame.height() - client.height(), 600);
  // A non-number width with no height fails the checks.
  EXPECT_EQ(Call("setMinimumSize", QVariantMap{{"width", "wide"}}).errorCode, "bad_arguments");
  EXPECT_EQ(Call("setPreventClose", "yes").errorCode, "bad_arguments");

  EXPECT_FALSE(Call("isVisible").value.toBool());
  EXPECT_TRUE(Call("show").ok);
  EXPECT_TRUE(Call("isVisible").value.toBool());
  EXPECT_TRUE(Call("hide").ok);
  EXPECT_FALSE(Call("isVisible").value.toBool());
  // restore shows the hidden window again and leaves it not minimized.
  EXPECT_TRUE(Call("restore").ok);
  EXPECT_TRUE(Call("isVisible").value.toBool());
  EXPECT_FALSE(Call("isMinimized").value.toBool());
}

TEST_F(WindowManagerPluginTest, PreventCloseKeepsTheWindowAndReportsClose) {
  OpenWindow();
  EXPECT_FALSE(Call("isPreventClose").value.toBool());
  EXPECT_TRUE(Call("setPreventClose", true).ok);
  // With prevent-close on, close emits close and the window survives.
  window_->close();
  EXPECT_EQ(events_, QStringList{"close"});
  EXPECT_TRUE(win::IsWindow(window_));

  EXPECT_TRUE(Call("setPreventClose", false).ok);
  window_->close();
  EXPECT_EQ(events_, (QStringList{"close", "close"}));
  // With prevent-close off, the close reaches the default procedure and the window is gone.
  EXPECT_FALSE(win::IsWindow(window_));
}

TEST_F(WindowManagerPluginTest, DestroyHappensAfterTheCallReturns) {
  OpenWindow();
  EXPECT_TRUE(Call("destroy").ok);
  // Still there right after the call: destruction waits for the event loop.
  EXPECT_TRUE(win::IsWindow(window_));
  // Runs the event loop until the zero-delay timer has destroyed the window.
  EXPECT_TRUE(win::ProcessEventsUntil([&] { return !win::IsWindow(window_); }));
}

TEST_F(WindowManagerPluginTest, WindowMessagesBecomeEvents) {
  OpenWindow();
  const struct {
    win::Message message;
    win::WParam wParam;
  } sequence[] = {
      {win::Message::Activate, win::kActive},     {win::Message::Activate, win::kInactive},
      {win::Message::Size, win::kSizeRestored},   {win::Message::Size, win::kSizeMinimized},
      {win::Message::Size, win::kSizeRestored},   {win::Message::Size, win::kSizeMaximized},
      {win::Message::Size, win::kSizeRestored},   {win::Message::Move, 0},
      {win::Message::FontChange, 0},
  };
  // Each message is sent to the window's procedure, so it passes through the engine and the
  // plug-in's delegate in this order.
  for (const auto& step : sequence) win::SendWindowMessage(window_, step.message, step.wParam, 0);
  // Trace: the first restored size follows the initial restored kind and gives resize, and
  // FontChange gives no event.
  EXPECT_EQ(events_, (QStringList{"focus", "blur", "resize", "minimize", "restore", "maximize", "unmaximize", "move"}));
}

}  // namespace
}  // namespace ostrel::platform::plugins
