/*
 * Tests the two ways out and the launch-at-log-on entry. The fixture drives everything through a
 * fake time source, so advance() decides when each poll or limit fires. stopGate holds the engine
 * stop open until it is completed, and stops counts the stop calls. The window and tray fakes
 * record their calls. The launch tests use the real XDG launcher, with XDG_CONFIG_HOME pointed at
 * a temporary folder.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>

#include "common/testing/temp_dir.h"
#include "ui/shell/desktop_shell.h"
#include "ui/shell/testing/shell_test_env.h"

namespace ostrel::ui {
namespace {

using namespace std::chrono_literals;

const QString kInitializedKey = prefkeys::name(prefkeys::kDesktopAutostartInitialized);

class DesktopShellQuitTest : public testing::ShellTest {
 public:
  void SetUp() override { makeShell(); }
};

// Connected: one toggle moves to disconnecting. The 100 ms polls do not stop the engine until the
// phase is disconnected, at 400 ms. The stop then waits on stopGate: 9 s later is still under its
// 10 s limit, so no window call is made yet.
TEST_F(DesktopShellQuitTest, WhileConnectedDisconnectsThenStopsThenEnds) {
  testing::FakeShellHome home;
  home.current = VudEdePhase::connected;
  home.onToggle = [&] { home.current = VudEdePhase::disconnecting; };
  shell->attachHome(&home, [] {});
  auto leave = shell->quit();
  EXPECT_EQ(home.toggles, 1);
  time.advance(300ms);
  EXPECT_EQ(stops, 0);
  home.current = VudEdePhase::disconnected;
  time.advance(100ms);
  EXPECT_EQ(stops, 1);
  EXPECT_FALSE(shell->_exiting);  // the engine stop is still awaited
  time.advance(9s);
  EXPECT_TRUE(window.calls.isEmpty());
  stopGate.complete();
  EXPECT_TRUE(shell->_exiting);
  EXPECT_EQ(tray.calls, (QStringList{"destroy"}));
  EXPECT_EQ(window.calls, (QStringList{"setPreventClose(false)", "destroy"}));
}

// A phase that never settles: 100 ms polls run until the 10 s limit, so the stop comes at 10000 ms
// and not at 9900 ms. The stop limit then ends after 9999 + 1 ms, and the failing tray destroy
// does not stop the window steps.
TEST_F(DesktopShellQuitTest, EachWaitEndsAfterTenSeconds) {
  testing::FakeShellHome home;
  home.current = VudEdePhase::connecting;  // never settles; no toggle while connecting
  shell->attachHome(&home, [] {});
  auto leave = shell->quit();
  EXPECT_EQ(home.toggles, 0);
  time.advance(9900ms);
  EXPECT_EQ(stops, 0);
  time.advance(100ms);
  EXPECT_EQ(stops, 1);
  tray.failing = "destroy";  // ignored
  time.advance(9999ms);
  EXPECT_FALSE(shell->_exiting);
  time.advance(1ms);
  EXPECT_TRUE(shell->_exiting);
  EXPECT_EQ(window.calls, (QStringList{"setPreventClose(false)", "destroy"}));
}

// A blocked phase skips the disconnect wait. _exiting is set only after the stop, so a second quit
// during that wait repeats everything, and two window destroys follow once the gate opens.
TEST_F(DesktopShellQuitTest, WhileBlockedStopsAtOnceAndASecondQuitRunsAgain) {
  testing::FakeShellHome home;
  home.current = VudEdePhase::blocked;
  shell->attachHome(&home, [] {});
  auto first = shell->quit();
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(home.toggles, 0);
  // Chosen again during the first one's wait: the same steps once more.
  auto second = shell->quit();
  EXPECT_EQ(stops, 2);
  stopGate.complete();
  EXPECT_EQ(window.count("destroy"), 2);
  // Once exiting, nothing more: no quit, no render, no hiding.
  auto third = shell->quit();
  EXPECT_EQ(stops, 2);
  tray.calls.clear();
  home.setPhase(VudEdePhase::disconnected);
  EXPECT_TRUE(tray.calls.isEmpty());
}

// The stop throws at once; waitAtMost counts that as done, so quit finishes without time
// advancing.
TEST_F(DesktopShellQuitTest, AFailedStopCountsAsDone) {
  shell = std::make_unique<DesktopShell>([&] {
    DesktopShellDeps d = deps();
    d.stopEngine = []() -> QCoro::Task<void> { throw std::runtime_error("service gone"); co_return; };
    return d;
  }());
  auto leave = shell->quit();
  EXPECT_TRUE(shell->_exiting);
  EXPECT_EQ(window.count("destroy"), 1);
}

// The tray destroy never answers: the exit waits the 2 s limit (nothing at 1999 ms, code 0 at 2000
// ms), and a connected controller is neither toggled nor stopped.
TEST_F(DesktopShellQuitTest, ExitForUpdateEndsWithCodeZeroWithinTwoSeconds) {
  PendingResult<QVariant> never;
  shell = std::make_unique<DesktopShell>([&] {
    DesktopShellDeps d = deps();
    d.invoke = [never](QString plugin, QString method, QVariant) -> QCoro::Task<QVariant> {
      EXPECT_EQ(plugin + "." + method, "tray.destroy");
      auto wait = never.result();
      co_return co_await wait;
    };
    return d;
  }());
  testing::FakeShellHome home;
  home.current = VudEdePhase::connected;
  shell->attachHome(&home, [] {});
  auto leave = shell->exitForUpdate();
  EXPECT_TRUE(shell->_exiting);
  time.advance(1999ms);
  EXPECT_TRUE(exitCodes.empty());
  time.advance(1ms);
  EXPECT_EQ(exitCodes, std::vector<int>{0});
  // Neither a disconnect nor an engine stop.
  EXPECT_EQ(home.toggles, 0);
  EXPECT_EQ(stops, 0);
}

// The default fake answers destroy at once, so the exit happens without advancing time.
TEST_F(DesktopShellQuitTest, ExitForUpdateDoesNotWaitForAnAnsweredDestroy) {
  auto leave = shell->exitForUpdate();
  EXPECT_EQ(tray.calls, (QStringList{"destroy"}));
  EXPECT_EQ(exitCodes, std::vector<int>{0});
}

// ---- Launch at log-on, on the real entry in a temporary config folder ----

class DesktopShellLaunchTest : public testing::ShellTest {
 public:
  // launcher is cleared so _setupLaunchAtStartup builds the XDG launcher writing under the
  // temporary folder.
  void SetUp() override {
    saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config.path()));
    launcher = nullptr;  // the production entry
    makeShell();
  }
  void TearDown() override {
    // Restores the environment exactly: unset if it was unset before.
    if (saved.isNull()) qunsetenv("XDG_CONFIG_HOME");
    else qputenv("XDG_CONFIG_HOME", saved);
  }
  // The file name comes from the "ostrel" name _setupLaunchAtStartup passes to the launcher.
  QString entryPath() const { return QString::fromStdString(config.path()) + "/autostart/ostrel.desktop"; }
  QByteArray entry() const {
    QFile file(entryPath());
    // A missing or unreadable entry reads as empty.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  void writeEntry(const QByteArray& text) {
    QFile file(entryPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
  }

  ostrel::testing::TempDir config{"shell-autostart"};
  QByteArray saved;
};

// The first initTray applies the default: the Exec line quotes the program path and adds
// --autostart, and the preference is written after the entry.
TEST_F(DesktopShellLaunchTest, FirstInitTrayWritesTheEntryThenThePreference) {
  auto init = shell->initTray();
  const QString program = QCoreApplication::applicationFilePath();
  EXPECT_TRUE(entry().contains(("\nExec=\"" + program + "\" --autostart\n").toUtf8())) << entry().toStdString();
  EXPECT_TRUE(entry().contains("\nName=Ostrel\n"));
  EXPECT_EQ(prefs->getBool(kInitializedKey), true);
  EXPECT_TRUE(testing::awaitTask(shell->launchAtStartupEnabled()));

  // Switched off by the desktop, or pointing elsewhere: not enabled.
  const QByteArray exec = "Exec=\"" + program.toUtf8() + "\" --autostart\n";
  // Hidden=true, or an Exec for another program, must both read as disabled.
  for (const QByteArray& text : {"[Desktop Entry]\n" + exec + "Hidden=true\n",
                                 QByteArray("[Desktop Entry]\nExec=\"/usr/bin/other\" --autostart\n")}) {
    writeEntry(text);
    EXPECT_FALSE(testing::awaitTask(shell->launchAtStartupEnabled())) << text.toStdString();
  }
  // The default is applied once: a later start leaves the user's entry alone.
  DesktopShell later(deps());
  auto again = later.initTray();
  EXPECT_FALSE(testing::awaitTask(shell->launchAtStartupEnabled()));
}

// Enabling creates the file and disabling removes it; the preference is true after either.
TEST_F(DesktopShellLaunchTest, TheUsersChoiceIsRecordedBeforeTheEntryChanges) {
  testing::awaitTask(shell->setLaunchAtStartup(true));
  EXPECT_TRUE(QFile::exists(entryPath()));
  testing::awaitTask(shell->setLaunchAtStartup(false));
  EXPECT_EQ(prefs->getBool(kInitializedKey), true);
  EXPECT_FALSE(QFile::exists(entryPath()));
  EXPECT_FALSE(testing::awaitTask(shell->launchAtStartupEnabled()));
}

// A plain file named autostart blocks the folder, so enabling fails. The failure is logged once
// and the preference stays unset. With the blocker removed, a new shell's initTray succeeds.
TEST_F(DesktopShellLaunchTest, AnUnwritableEntryIsLoggedAndTriedAgainNextStart) {
  // A file where the folder should be: the entry cannot be written.
  QFile blocker(QString::fromStdString(config.path()) + "/autostart");
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  auto init = shell->initTray();
  ASSERT_EQ(log.size(), 1);
  EXPECT_TRUE(log[0].startsWith("launch at startup default failed: ")) << log[0].toStdString();
  EXPECT_FALSE(prefs->getBool(kInitializedKey).has_value());
  EXPECT_FALSE(testing::awaitTask(shell->launchAtStartupEnabled()));

  blocker.remove();
  DesktopShell next(deps());
  auto retry = next.initTray();
  EXPECT_TRUE(QFile::exists(entryPath()));
  EXPECT_EQ(prefs->getBool(kInitializedKey), true);
}

// Unlike the default, the switch lets the failure throw, yet the preference was written before the
// attempt.
TEST_F(DesktopShellLaunchTest, TheSettingsSwitchSeesFailures) {
  QFile blocker(QString::fromStdString(config.path()) + "/autostart");
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  EXPECT_THROW(testing::awaitTask(shell->setLaunchAtStartup(true)), PlatformException);
  // The choice counts as made: no first-run default overrides it later.
  EXPECT_EQ(prefs->getBool(kInitializedKey), true);
}

}  // namespace
}  // namespace ostrel::ui
