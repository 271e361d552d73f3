#include "platform/plugins/tray/tray_plugin.h"

#include <QAction>
#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QPointer>
#include <QSystemTrayIcon>
#include <memory>

namespace ostrel::platform::plugins {
namespace {

using engine::PluginResult;

// Asset names carry the folder's own name first, as the UI writes them.
const QString kAssetPrefix = QStringLiteral("assets/");

class TrayPlugin : public engine::Plugin {
 public:
  explicit TrayPlugin(engine::PluginRegistrar& registrar) : registrar_(registrar) {
    auto& channel = registrar.Channel();
    channel.SetMethod("setIcon", [this](const QVariant& asset) { return SetIcon(asset); });
    channel.SetMethod("setToolTip", [this](const QVariant& text) {
      if (!text.canConvert<QString>()) return BadArguments();
      Icon().setToolTip(text.toString());
      return PluginResult::Value();
    });
    channel.SetMethod("setContextMenu", [this](const QVariant& entries) { return SetContextMenu(entries); });
    channel.SetMethod("popUpContextMenu", [this](const QVariant&) {
      if (menu_ != nullptr) menu_->popup(QCursor::pos());
      return PluginResult::Value();
    });
    channel.SetMethod("destroy", [this](const QVariant&) {
      if (icon_ != nullptr) icon_->hide();
      Release(icon_);
      Release(menu_);
      return PluginResult::Value();
    });
    channel.SetMethod("isAvailable", [](const QVariant&) {
      return PluginResult::Value(QSystemTrayIcon::isSystemTrayAvailable());
    });
  }

  ~TrayPlugin() override {
    delete icon_;
    delete menu_;
  }

 private:
  // A menu or icon may be replaced from inside one of its own signals (a menu
  // choice that quits), so it goes once that signal has returned.
  template <typename T>
  static void Release(QPointer<T>& object) {
    if (object != nullptr) object->deleteLater();
    object = nullptr;
  }

  static PluginResult BadArguments() {
    return PluginResult::Error("bad_arguments", "the arguments do not fit this method");
  }

  QSystemTrayIcon& Icon() {
    if (icon_ == nullptr) {
      icon_ = new QSystemTrayIcon();
      QObject::connect(icon_, &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) registrar_.Channel().Emit("mouseDown");
        if (reason == QSystemTrayIcon::Context) registrar_.Channel().Emit("rightMouseDown");
      });
    }
    return *icon_;
  }

  // The file of an asset name inside the assets folder; empty for a name that
  // is absolute or leads out of it.
  QString AssetFile(const QString& name) const {
    QString inside = QDir::cleanPath(name);
    if (inside.startsWith(kAssetPrefix)) inside = inside.mid(kAssetPrefix.size());
    if (inside.isEmpty() || QDir::isAbsolutePath(inside) || inside == "." || inside == ".." ||
        inside.startsWith("../")) {
      return {};
    }
    return QDir(QString::fromStdString(registrar_.AssetsPath().string())).filePath(inside);
  }

  PluginResult SetIcon(const QVariant& asset) {
    if (asset.typeId() != QMetaType::QString) return BadArguments();
    const QString file = AssetFile(asset.toString());
    if (file.isEmpty()) return PluginResult::Error("bad_arguments", "not an asset path: " + asset.toString());
    if (!QFileInfo(file).isFile()) return PluginResult::Error("not_found", "no asset " + asset.toString());
    // ".ico" files load through Qt's ico image plug-in like any other format.
    const QImage image(file);
    if (image.isNull()) return PluginResult::Error("bad_image", "cannot load " + asset.toString());
    Icon().setIcon(QIcon(QPixmap::fromImage(image)));
    icon_->show();
    return PluginResult::Value();
  }

  PluginResult SetContextMenu(const QVariant& entries) {
    if (entries.typeId() != QMetaType::QVariantList) return BadArguments();
    auto menu = std::make_unique<QMenu>();  // dropped unless every entry fits
    menu->setObjectName(kTrayMenuObjectName);
    QVariantList ids;
    for (const QVariant& item : entries.toList()) {
      if (item.typeId() != QMetaType::QVariantMap) return BadArguments();
      const QVariantMap entry = item.toMap();
      const QString kind = entry.value("kind", "normal").toString();
      const int id = nextId_++;
      ids.append(id);
      if (kind == "separator") {
        menu->addSeparator();
        continue;
      }
      if (kind != "normal") return BadArguments();
      QAction* action = menu->addAction(entry.value("label").toString());
      action->setData(entry.value("key"));
      action->setEnabled(!entry.value("disabled").toBool());
      QObject::connect(action, &QAction::triggered, [this, id] { registrar_.Channel().Emit("menuItemClick", id); });
    }
    // Kept apart from QSystemTrayIcon::setContextMenu: the UI opens the menu
    // itself on "rightMouseDown".
    Release(menu_);
    menu_ = menu.release();
    return PluginResult::Value(ids);
  }

  engine::PluginRegistrar& registrar_;
  QPointer<QSystemTrayIcon> icon_;
  QPointer<QMenu> menu_;
  int nextId_ = 1;
};

}  // namespace

void RegisterTrayPlugin(engine::PluginRegistrar* registrar) {
  if (registrar == nullptr) return;
  registrar->AddPlugin(std::make_unique<TrayPlugin>(*registrar));
}

}  // namespace ostrel::platform::plugins
