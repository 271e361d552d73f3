/*
 * Tests the deep-link helpers with fixed cases and the plug-in end to end on an engine whose entry
 * point does nothing. Each end-to-end test points XDG_RUNTIME_DIR at a fresh temporary folder and
 * restores the old value afterwards. A second thread plays the later instance by calling
 * SendLaunch on HandOverSocketPath, while the main thread runs the event loop that serves the
 * receiver. One test checks the channel's events; the other checks that a minimised window comes
 * forward.
 */
#include "platform/plugins/deep_links/deep_links_plugin.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "common/testing/temp_dir.h"

#include "platform/plugins/deep_links/launch_handover.h"
#include "platform/window/test_application.h"
#include "platform/window/window.h"

namespace ostrel::platform::plugins {
namespace {

using namespace std::chrono_literals;
using window::ProcessEventsUntil;

TEST(LinkAmongTest, FirstAbsoluteUriWithARealScheme) {
  struct Case {
    QStringList arguments;
    std::optional<QString> want;
  };
  // '--autostart' and '--x' do not start with a letter, 'C:\Users\me' has a one-letter scheme, and
  // 'not a link' has no colon. 'ostrel:', with nothing after the colon, still counts as a link.
  const Case cases[] = {
      {{}, std::nullopt},
      {{"--autostart"}, std::nullopt},
      {{"C:\\Users\\me"}, std::nullopt},
      {{"--x", "ostrel://import?link=abc", "https://example.org/go/home"}, "ostrel://import?link=abc"},
      {{"https://example.org/go/pair?code=1"}, "https://example.org/go/pair?code=1"},
      {{"not a link", "ostrel:"}, "ostrel:"},
  };
  for (const auto& c : cases) EXPECT_EQ(LinkAmong(c.arguments), c.want) << c.arguments.join(' ').toStdString();
}

TEST(ArgumentsToStringsTest, InvalidUtf8BecomesEmpty) {
  // '\xff' and the three-byte sequence are rejected as UTF-8 and come back empty in their places.
  // The empty input stays empty.
  const QStringList got = ArgumentsToStrings({"ä", "\xff", "\xed\xa0\x80", "plain", ""});
  EXPECT_EQ(got, (QStringList{QStringLiteral("ä"), "", "", "plain", ""}));
}

// An entry point that does nothing and returns 0.
int EmptyEntry(OstrelAppHost*) { return 0; }

TEST(DeepLinksPluginTest, HandedOverLaunchesBecomeEvents) {
  window::TestApplication();
  const ostrel::testing::TempDir runtime("deeplinks");
  // An unset variable is saved as empty, so it is unset again at the end.
  const std::string saved = std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";
  setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);

  engine::ViewController controller(10, 10,
                                    engine::Engine::StartWithEntrypoint(engine::Project::InFolder("data"), EmptyEntry));
  engine::PluginRegistrar* registrar = controller.engine()->GetRegistrarForPlugin(kDeepLinksPluginName);
  RegisterDeepLinksPlugin(registrar);
  engine::PluginChannel& channel = registrar->Channel();

  // This test program was not launched with a link.
  const engine::PluginResult initial = channel.Invoke("getInitialLink");
  EXPECT_TRUE(initial.ok);
  EXPECT_TRUE(initial.value.isNull());

  // The value -1 means the sender has not finished. SendLaunch blocks in its waits, so it runs on
  // its own thread while this thread processes events.
  std::atomic<int> sent{-1};
  std::thread second([&] { sent = SendLaunch(HandOverSocketPath(), {"--x", "ostrel://go/home"}, 5s) ? 1 : 0; });
  ProcessEventsUntil([&] { return sent >= 0; });
  second.join();
  EXPECT_EQ(sent, 1);

  // Kept until the UI listens.
  std::vector<std::pair<QString, QVariant>> events;
  // Both events were emitted before any listener existed, and setting one is expected to replay
  // them, 'launch' first, then 'link'.
  channel.SetEventListener([&](const QString& e, const QVariant& d) { events.emplace_back(e, d); });
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].first, "launch");
  EXPECT_EQ(events[0].second.toStringList(), (QStringList{"--x", "ostrel://go/home"}));
  EXPECT_EQ(events[1].first, "link");
  EXPECT_EQ(events[1].second.toString(), "ostrel://go/home");

  if (saved.empty()) unsetenv("XDG_RUNTIME_DIR"); else setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
}

TEST(DeepLinksPluginTest, AHandedOverLaunchBringsTheMinimisedWindowForward) {
  window::TestApplication();
  const ostrel::testing::TempDir runtime("deeplinks-raise");
  const std::string saved = std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";
  setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);

  engine::ViewController controller(10, 10,
                                    engine::Engine::StartWithEntrypoint(engine::Project::InFolder("data"), EmptyEntry));
  window::RegisterWindowClass({"DL_TEST", 0, &window::DefaultWindowProcedure, 0, window::Cursor::Arrow});
  const window::WindowHandle top = window::CreateTopLevelWindow("DL_TEST", "t", window::kStyleOverlappedWindow, 0, 0,
                                                                400, 400, controller.engine());
  ASSERT_NE(top, nullptr);
  // Putting the view inside a separate top-level window gives BringWindowForward a window other
  // than the view to act on.
  window::SetParentWindow(controller.view()->GetNativeWindow(), top);
  RegisterDeepLinksPlugin(controller.engine()->GetRegistrarForPlugin(kDeepLinksPluginName));
  window::ShowWindow(top, window::ShowCommand::Minimize);
  ASSERT_TRUE(window::IsWindowMinimized(top));

  // A manual start without a link.
  std::atomic<int> sent{-1};
  // An empty launch carries no link, yet Deliver still raises the window.
  std::thread second([&] { sent = SendLaunch(HandOverSocketPath(), {}, 5s) ? 1 : 0; });
  ProcessEventsUntil([&] { return sent >= 0; });
  second.join();
  EXPECT_EQ(sent, 1);
  // The restore is awaited through the event loop rather than checked at once.
  ProcessEventsUntil([&] { return !window::IsWindowMinimized(top); });
  EXPECT_FALSE(window::IsWindowMinimized(top));
  EXPECT_TRUE(window::IsWindowVisible(top));

  window::DestroyWindow(top);
  window::UnregisterWindowClass("DL_TEST");
  if (saved.empty()) unsetenv("XDG_RUNTIME_DIR"); else setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
}

}  // namespace
}  // namespace ostrel::platform::plugins
