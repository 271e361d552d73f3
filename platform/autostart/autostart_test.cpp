/*
 * Tests the autostart entry: the Exec quoting and escaping table, the real launcher against a
 * temporary config folder (writing, reading, switched-off entries, links, the default folder), and
 * the fake's failure switches. writeEntry places files straight into the folder, so isEnabled is
 * also tested on entries the launcher did not write.
 */
#include "platform/autostart/autostart.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <filesystem>

#include "common/testing/temp_dir.h"

namespace ostrel::platform::autostart {
namespace {

TEST(DesktopExecValueTest, QuotesAndEscapesByTheDesktopEntryRules) {
  struct Case {
    QString program;
    QStringList arguments;
    QString want;
  };
  // Each expected value shows both passes: for /x/a" --evil "b, quoting gives "/x/a\" --evil \"b"
  // and string escaping doubles each backslash, so the quote stays inside the one word.
  const Case cases[] = {
      {"/opt/ostrel/ostrel", {"--autostart"}, R"("/opt/ostrel/ostrel" --autostart)"},
      {"/home/a b/ostrel", {"--autostart"}, R"("/home/a b/ostrel" --autostart)"},
      // A quote cannot end the program's quotes and add an argument.
      {R"(/x/a" --evil "b)", {}, R"("/x/a\\" --evil \\"b")"},
      // Backslash: quoting escape, then string escape.
      {R"(/x/back\slash)", {}, R"("/x/back\\\\slash")"},
      {"/x/$HOME`id`", {}, R"("/x/\\$HOME\\`id\\`")"},
      // Field codes stay literal text.
      {"/x/100%u", {"%f"}, R"("/x/100%%u" %%f)"},
      // A line break cannot start a new key.
      {"/x/a\nHidden=true", {}, R"("/x/a\nHidden=true")"},
      {"/x/p", {"two words", ""}, R"("/x/p" "two words" "")"},
  };
  // The streamed expectation names the failing case.
  for (const Case& c : cases) EXPECT_EQ(desktopExecValue(c.program, c.arguments), c.want) << c.want.toStdString();
}

class XdgAutostartTest : public ::testing::Test {
 protected:
  QString config() const { return QString::fromStdString(dir_.path()); }
  // The default program path holds a space, so the expected Exec text depends on the program being
  // quoted.
  XdgAutostartLauncher launcher(QString program = "/opt/o strel/ostrel") {
    return XdgAutostartLauncher({"Ostrel", program, {"--autostart"}}, "ostrel", config());
  }
  // Truncates, so each call replaces the previous case's file wholly.
  void writeEntry(const QByteArray& text) {
    QDir().mkpath(config() + "/autostart");
    QFile file(config() + "/autostart/ostrel.desktop");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
  }

  ostrel::testing::TempDir dir_{"autostart"};
};

TEST_F(XdgAutostartTest, EnableWritesTheEntryAndDisableRemovesIt) {
  XdgAutostartLauncher entry = launcher();
  EXPECT_EQ(entry.filePath(), config() + "/autostart/ostrel.desktop");
  // Before enable no file exists, which reads as false, not as an error.
  EXPECT_EQ(entry.isEnabled().value(), false);
  ASSERT_TRUE(entry.enable().has_value());
  QFile file(entry.filePath());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(),
            "[Desktop Entry]\nType=Application\nName=Ostrel\nExec=\"/opt/o strel/ostrel\" --autostart\n");
  EXPECT_EQ(entry.isEnabled().value(), true);
  ASSERT_TRUE(entry.disable().has_value());
  EXPECT_FALSE(QFile::exists(entry.filePath()));
  EXPECT_EQ(entry.isEnabled().value(), false);
  // A second disable, after the file is gone, still succeeds.
  EXPECT_TRUE(entry.disable().has_value());  // nothing left to remove
}

TEST_F(XdgAutostartTest, SwitchedOffOrForeignEntriesReadAsNotEnabled) {
  const QByteArray exec = "Exec=\"/opt/o strel/ostrel\" --autostart\n";
  struct Case {
    QByteArray file;
    bool want;
  };
  // Hidden=false and X-GNOME-Autostart-enabled=true leave the entry on; a missing argument makes
  // Exec differ; keys in a Desktop Action group never count, whether it comes before or after the
  // main group.
  const Case cases[] = {
      {"[Desktop Entry]\nType=Application\n" + exec, true},
      {"[Desktop Entry]\n" + exec + "Hidden=true\n", false},
      {"[Desktop Entry]\n" + exec + "X-GNOME-Autostart-enabled=false\n", false},
      {"[Desktop Entry]\n" + exec + "Hidden=false\nX-GNOME-Autostart-enabled=true\n", true},
      {"[Desktop Entry]\nExec=/usr/bin/other --autostart\n", false},
      {"[Desktop Entry]\nExec=\"/opt/o strel/ostrel\"\n", false},
      // Keys of another group do not count.
      {"[Desktop Action x]\n" + exec + "[Desktop Entry]\nExec=other\n", false},
      {"[Desktop Entry]\n" + exec + "[Desktop Action x]\nHidden=true\n", true},
  };
  // Each case rewrites the same file and reads it with a fresh launcher.
  for (const Case& c : cases) {
    writeEntry(c.file);
    EXPECT_EQ(launcher().isEnabled().value(), c.want) << c.file.toStdString();
  }
  // Enabling again writes the entry without the switches.
  ASSERT_TRUE(launcher().enable().has_value());
  // enable rewrites the whole file from fileContent, so the last case's Action group is gone and
  // the entry reads as on.
  EXPECT_TRUE(launcher().isEnabled().value());
}

// A link at the entry path must make all three calls fail with link_refused, and the link must
// remain.
TEST_F(XdgAutostartTest, AnEntryThatIsALinkIsRefused) {
  const QString target = config() + "/elsewhere.desktop";
  XdgAutostartLauncher entry = launcher();
  QFile(target).open(QIODevice::WriteOnly);
  QDir().mkpath(config() + "/autostart");
  ASSERT_TRUE(QFile::link(target, entry.filePath()));
  EXPECT_EQ(entry.isEnabled().error().code, "link_refused");
  EXPECT_EQ(entry.enable().error().code, "link_refused");
  EXPECT_EQ(entry.disable().error().code, "link_refused");
  EXPECT_TRUE(QFileInfo(entry.filePath()).isSymLink());
}

TEST_F(XdgAutostartTest, DefaultFolderFollowsXdgConfigHome) {
  // Saved first and restored at the end; isNull tells an unset variable from an empty one, so the
  // original state comes back exactly.
  const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
  qputenv("XDG_CONFIG_HOME", config().toUtf8());
  EXPECT_EQ(XdgAutostartLauncher({"Ostrel", "/p", {}}, "ostrel").filePath(), config() + "/autostart/ostrel.desktop");
  // A relative value must be ignored in favour of ~/.config.
  qputenv("XDG_CONFIG_HOME", "relative/ignored");
  EXPECT_EQ(XdgAutostartLauncher({"Ostrel", "/p", {}}, "ostrel").filePath(),
            QDir::homePath() + "/.config/autostart/ostrel.desktop");
  if (saved.isNull()) qunsetenv("XDG_CONFIG_HOME"); else qputenv("XDG_CONFIG_HOME", saved);
}

// A failed disable must leave enabled true, and failRead must turn isEnabled into an error.
TEST(FakeLauncherTest, KeepsTheStateAndFailsOnRequest) {
  FakeLauncher fake;
  EXPECT_TRUE(fake.enable().has_value());
  EXPECT_TRUE(fake.isEnabled().value());
  fake.failWrite = true;
  EXPECT_FALSE(fake.disable().has_value());
  EXPECT_TRUE(fake.enabled);
  fake.failRead = true;
  EXPECT_FALSE(fake.isEnabled().has_value());
}

}  // namespace
}  // namespace ostrel::platform::autostart
