#include "platform/plugins/url_launcher/url_launcher_plugin.h"

#include <QDesktopServices>
#include <QUrl>
#include <QVariantMap>

namespace ostrel::platform::plugins {
namespace {

using engine::PluginResult;

PluginResult BadArguments(const QString& why) { return PluginResult::Error("bad_arguments", why); }

PluginResult LaunchUrl(const QVariant& arguments) {
  if (arguments.typeId() != QMetaType::QVariantMap) return BadArguments("expected a map with url and mode");
  const QVariantMap map = arguments.toMap();
  const QVariant url = map.value("url");
  const QVariant mode = map.value("mode", QString(kUrlLaunchModeExternalApplication));
  if (url.typeId() != QMetaType::QString) return BadArguments("url must be a string");
  if (mode.typeId() != QMetaType::QString || mode.toString() != kUrlLaunchModeExternalApplication) {
    return BadArguments("only the external application mode is offered");
  }
  const QUrl target(url.toString(), QUrl::StrictMode);
  if (!target.isValid() || target.isRelative()) return BadArguments("not an absolute address");
  return PluginResult::Value(QDesktopServices::openUrl(target));
}

}  // namespace

void RegisterUrlLauncherPlugin(engine::PluginRegistrar* registrar) {
  if (registrar == nullptr) return;
  registrar->Channel().SetMethod("launchUrl", LaunchUrl);
}

}  // namespace ostrel::platform::plugins
