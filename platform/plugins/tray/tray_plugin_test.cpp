/*
 * Exercises the tray plug-in against a temporary project folder holding one valid 16×16 ico asset
 * and one file that is not an image. SetUp registers the plug-in on the engine's "tray" registrar
 * and records every emitted event in events_, so tests can check what a menu choice sends. The
 * tests cover how asset paths are resolved or refused, menu identifiers and click events, and the
 * tooltip, pop-up, destroy and availability methods.
 */
#include "platform/plugins/tray/tray_plugin.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <filesystem>

#include "common/testing/temp_dir.h"

#include "platform/window/test_application.h"

namespace ostrel::platform::plugins {
namespace {

// The engine needs an entry point; this one does nothing and returns 0.
int EmptyEntry(OstrelAppHost*) { return 0; }

// The plug-in keeps its menu private, so the test finds it among top-level widgets by object name;
// the last match wins, and the result is null when there is none.
QMenu* ShownMenu() {
  QMenu* found = nullptr;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* menu = qobject_cast<QMenu*>(widget); menu != nullptr && menu->objectName() == kTrayMenuObjectName) {
      found = menu;
    }
  }
  return found;
}

class TrayPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window::TestApplication();
    // The files go under assets/desktop because setIcon resolves names inside the project's assets
    // folder.
    const std::filesystem::path desktop = std::filesystem::path(folder_.path()) / "assets" / "desktop";
    std::filesystem::create_directories(desktop);
    QImage icon(16, 16, QImage::Format_ARGB32);
    icon.fill(Qt::darkGreen);
    // The assert stops the test if the ico format cannot be written here.
    ASSERT_TRUE(icon.save(QString::fromStdString((desktop / "tray.ico").string()), "ico"));
    QFile bad(QString::fromStdString((desktop / "broken.ico").string()));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // Has an .ico name but no image data; it is the "bad_image" case.
    bad.write("not an image");
    bad.close();

    // The project folder is the temporary one, so its assets folder is the one filled above.
    controller_ = std::make_unique<engine::ViewController>(
        10, 10, engine::Engine::StartWithEntrypoint(engine::Project::InFolder(std::filesystem::path(folder_.path())), EmptyEntry));
    registrar_ = controller_->engine()->GetRegistrarForPlugin(kTrayPluginName);
    RegisterTrayPlugin(registrar_);
    // Records each event's name and data in the order they are emitted.
    registrar_->Channel().SetEventListener([this](const QString& e, const QVariant& d) { events_.emplace_back(e, d); });
  }

  engine::PluginChannel& channel() { return registrar_->Channel(); }

  ostrel::testing::TempDir folder_{"tray"};
  std::unique_ptr<engine::ViewController> controller_;
  engine::PluginRegistrar* registrar_ = nullptr;
  std::vector<std::pair<QString, QVariant>> events_;
};

TEST_F(TrayPluginTest, SetIconResolvesAssetsAndRefusesWhatIsNotOne) {
  struct Case {
    QVariant asset;
    QString errorCode;  // empty: accepted
  };
  // "desktop/tray.ico" passes because the "assets/" prefix is optional; "assets/../../etc/passwd"
  // cleans to "../etc/passwd", which leads out of the folder, and an absolute path or a non-string
  // is refused before any file is looked at.
  const Case cases[] = {
      {QString("assets/desktop/tray.ico"), ""},
      {QString("desktop/tray.ico"), ""},
      {QString("assets/desktop/missing.ico"), "not_found"},
      {QString("assets/desktop/broken.ico"), "bad_image"},
      {QString("assets/../../etc/passwd"), "bad_arguments"},
      {QString("/etc/passwd"), "bad_arguments"},
      {42, "bad_arguments"},
  };
  for (const Case& c : cases) {
    const engine::PluginResult result = channel().Invoke("setIcon", c.asset);
    EXPECT_EQ(result.ok, c.errorCode.isEmpty()) << c.asset.toString().toStdString();
    // For accepted cases this also requires the error code to be empty.
    EXPECT_EQ(result.errorCode, c.errorCode) << c.asset.toString().toStdString();
  }
}

TEST_F(TrayPluginTest, MenuEntriesGetIdentifiersAndClicksReportThem) {
  // The separator carries "disabled" as well; it is ignored for separators, but the entry still
  // gets an identifier.
  const QVariantList entries = {
      QVariantMap{{"key", "status"}, {"kind", "normal"}, {"label", "Connected"}, {"disabled", true}},
      QVariantMap{{"kind", "separator"}, {"disabled", true}},
      QVariantMap{{"key", "quit"}, {"kind", "normal"}, {"label", "Quit"}, {"disabled", false}},
  };
  const engine::PluginResult first = channel().Invoke("setContextMenu", entries);
  ASSERT_TRUE(first.ok) << first.errorMessage.toStdString();
  const QVariantList ids = first.value.toList();
  // Three identifiers for three entries: separators are numbered too.
  ASSERT_EQ(ids.size(), 3);
  EXPECT_NE(ids[0], ids[1]);
  EXPECT_NE(ids[1], ids[2]);

  // The menu is found by object name even though it was never popped up.
  QMenu* menu = ShownMenu();
  ASSERT_NE(menu, nullptr);
  const QList<QAction*> actions = menu->actions();
  ASSERT_EQ(actions.size(), 3);
  EXPECT_FALSE(actions[0]->isEnabled());
  EXPECT_TRUE(actions[1]->isSeparator());
  EXPECT_EQ(actions[2]->text(), "Quit");
  // trigger emits triggered at once, so the event is recorded before the next line runs.
  actions[2]->trigger();
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0].first, "menuItemClick");
  // The event carries the identifier returned for that entry, not its "key".
  EXPECT_EQ(events_[0].second, ids[2]);

  // A second menu gets fresh identifiers; a malformed one leaves the menu as it was.
  const engine::PluginResult second = channel().Invoke("setContextMenu", QVariantList{entries[2]});
  ASSERT_TRUE(second.ok);
  // Identifiers keep counting across menus, so the new one differs from every earlier one.
  EXPECT_FALSE(ids.contains(second.value.toList().value(0)));
  // An unknown kind rejects the whole list, and the menu built so far is dropped.
  EXPECT_EQ(channel().Invoke("setContextMenu", QVariantList{QVariantMap{{"kind", "radio"}}}).errorCode,
            "bad_arguments");
  // An argument that is not a list is refused as well.
  EXPECT_EQ(channel().Invoke("setContextMenu", QString("x")).errorCode, "bad_arguments");
}

TEST_F(TrayPluginTest, ToolTipPopUpDestroyAndAvailability) {
  EXPECT_TRUE(channel().Invoke("setToolTip", QString("Ostrel — Connected")).ok);
  EXPECT_TRUE(channel().Invoke("popUpContextMenu").ok);  // no menu yet: nothing to show
  EXPECT_EQ(channel().Invoke("isAvailable").value.typeId(), QMetaType::Bool);
  // Destroying twice: the second call finds nothing left and still succeeds.
  EXPECT_TRUE(channel().Invoke("destroy").ok);
  EXPECT_TRUE(channel().Invoke("destroy").ok);
  // The icon comes back with the next icon.
  EXPECT_TRUE(channel().Invoke("setIcon", QString("assets/desktop/tray.ico")).ok);
}

}  // namespace
}  // namespace ostrel::platform::plugins
