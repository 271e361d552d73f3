/*
 * Drives DesktopShell's tray side through a recording fake tray channel and a fake controller. The
 * cases cover the first full render, silence before initTray and for repeated changes within one
 * phase, skipping an unchanged icon, and recovering after a failed call. They also cover matching
 * menu clicks by the identifiers of the latest menu, and deferring a language change until the
 * next controller notification.
 */
#include <gtest/gtest.h>

#include "ui/foundation/navigator.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/localization_scope.h"
#include "ui/links/deep_link_service.h"
#include "ui/shell/desktop_shell.h"
#include "ui/shell/testing/shell_test_env.h"

namespace ostrel::ui {
namespace {

using namespace std::chrono_literals;

class DesktopShellTrayTest : public testing::ShellTest {
 public:
  // The launcher and the autostart preference are prepared before makeShell, since the shell takes
  // its dependencies, the launcher among them, when it is constructed.
  void SetUp() override {
    launcher->enabled = true;
    auto done = prefs->setBool(prefkeys::name(prefkeys::kDesktopAutostartInitialized), true);
    makeShell();
  }
  // The task is not awaited: the fake channel answers synchronously, so the first render has
  // already sent its menu once initTray returns.
  void initTray() {
    auto init = shell->initTray();
    ASSERT_EQ(tray.count("setContextMenu"), 1);
  }
};

TEST_F(DesktopShellTrayTest, FirstRenderSetsIconTooltipAndMenu) {
  initTray();
  EXPECT_EQ(tray.calls, (QStringList{"setIcon(assets/desktop/tray_disconnected.ico)",
                                     "setToolTip(Ostrel — Disconnected)", "setContextMenu"}));
  // The six entries are status, separator, toggle, open, separator, quit. A separator's null key
  // reads back as an empty string.
  ASSERT_EQ(lastMenu.size(), 6);
  QStringList keys, kinds;
  for (const QVariant& entry : lastMenu) {
    keys << entry.toMap().value("key").toString();
    kinds << entry.toMap().value("kind").toString();
  }
  EXPECT_EQ(keys, (QStringList{"status", "", "toggle", "open", "", "quit"}));
  EXPECT_EQ(kinds, (QStringList{"normal", "separator", "normal", "normal", "separator", "normal"}));
  // The status line is always disabled; the toggle is enabled in the disconnected phase.
  EXPECT_TRUE(lastMenu[0].toMap().value("disabled").toBool());
  EXPECT_FALSE(lastMenu[2].toMap().value("disabled").toBool());
}

// Attaching a home before initTray sends nothing. After that, fifty notifications in an unchanged
// phase also send nothing, because the presentation compares equal.
TEST_F(DesktopShellTrayTest, NothingBeforeInitTrayAndRepeatedChangesCostNothing) {
  testing::FakeShellHome home;
  home.current = VudEdePhase::connected;
  shell->attachHome(&home, [] {});
  EXPECT_TRUE(tray.calls.isEmpty());
  initTray();
  tray.calls.clear();
  for (int i = 0; i < 50; ++i) emit home.changes.changed();
  EXPECT_TRUE(tray.calls.isEmpty());
}

TEST_F(DesktopShellTrayTest, PhaseChangeKeepingTheIconSkipsIt) {
  testing::FakeShellHome home;
  shell->attachHome(&home, [] {});
  initTray();
  tray.calls.clear();
  // Connecting keeps the disconnected icon, so no setIcon goes out, and the toggle entry turns
  // disabled.
  home.setPhase(VudEdePhase::connecting);
  EXPECT_EQ(tray.calls, (QStringList{"setToolTip(Ostrel — Connecting…)", "setContextMenu"}));
  EXPECT_TRUE(lastMenu[2].toMap().value("disabled").toBool());
  tray.calls.clear();
  home.setPhase(VudEdePhase::connected);
  EXPECT_EQ(tray.calls.value(0), "setIcon(assets/desktop/tray_connected.ico)");
  // Unbinding shows the disconnected state again.
  tray.calls.clear();
  shell->detachHome(&home);
  EXPECT_EQ(tray.calls.value(0), "setIcon(assets/desktop/tray_disconnected.ico)");
}

// Here setIcon succeeds and setToolTip fails. The stored presentation is dropped and one line is
// logged. A following notification in the same phase then sends everything again, icon included.
TEST_F(DesktopShellTrayTest, AFailedCallForgetsThePresentationAndTheNextChangeRendersInFull) {
  testing::FakeShellHome home;
  shell->attachHome(&home, [] {});
  initTray();
  tray.failing = "setToolTip";
  tray.calls.clear();
  home.setPhase(VudEdePhase::connected);
  EXPECT_FALSE(shell->_lastTray.has_value());
  ASSERT_EQ(log.size(), 1);
  EXPECT_TRUE(log[0].startsWith("tray update failed: ")) << log[0].toStdString();
  tray.failing.clear();
  tray.calls.clear();
  emit home.changes.changed();
  EXPECT_EQ(tray.calls, (QStringList{"setIcon(assets/desktop/tray_connected.ico)",
                                     "setToolTip(Ostrel — Connected)", "setContextMenu"}));
}

// Identifiers start at 100. The first menu gets 100 to 105, with its toggle at 102. After the
// phase change the second menu gets 106 to 111: status 106, separator 107, toggle 108, open 109.
// Each older or unknown identifier, and 0, must do nothing.
TEST_F(DesktopShellTrayTest, MenuChoicesByIdentifier) {
  testing::FakeShellHome home;
  int connects = 0;
  initTray();
  const int firstToggle = 102;

  // Toggle with no home bound shows the window.
  visible = false;
  // No home is bound yet, so there is no connect action, and toggle shows the window.
  tray.channel.Emit("menuItemClick", firstToggle);
  EXPECT_TRUE(visible);

  shell->attachHome(&home, [&] { ++connects; });
  home.setPhase(VudEdePhase::connected);  // a new menu, new identifiers
  window.calls.clear();
  tray.channel.Emit("menuItemClick", firstToggle);  // not in the last menu
  tray.channel.Emit("menuItemClick", 0);
  tray.channel.Emit("menuItemClick", 999);
  tray.channel.Emit("menuItemClick", 106);  // the status line: no action
  EXPECT_EQ(connects, 0);
  EXPECT_TRUE(window.calls.isEmpty());

  tray.channel.Emit("menuItemClick", 108);  // toggle of the second menu
  EXPECT_EQ(connects, 1);
  visible = false;
  tray.channel.Emit("menuItemClick", 109);  // open
  EXPECT_TRUE(visible);

  tray.calls.clear();
  tray.channel.Emit("rightMouseDown");
  EXPECT_EQ(tray.calls, (QStringList{"popUpContextMenu"}));
}

// Swapping the localization does not by itself re-render. The German tooltip appears only with the
// next controller notification.
TEST_F(DesktopShellTrayTest, LanguageChangesWaitForTheNextControllerChange) {
  testing::FakeShellHome home;
  shell->attachHome(&home, [] {});
  initTray();
  tray.calls.clear();
  Navigator navigator(&DeepLinkService::navigatorKey, time);
  const AppLocalizations& german = lookupAppLocalizations(LocaleCode::fromName(u"de"));
  new LocalizationScope(&navigator, german);
  EXPECT_TRUE(tray.calls.isEmpty());
  emit home.changes.changed();
  EXPECT_EQ(tray.calls.value(0), "setToolTip(" + german.winTrayTooltip(german.winTrayDisconnected()) + ")");
}

}  // namespace
}  // namespace ostrel::ui
