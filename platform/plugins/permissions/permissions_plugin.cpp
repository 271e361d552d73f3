/*
 * Answers both notification methods with the text 'granted' and never consults the system. The
 * registrar takes over the plug-in through AddPlugin, and a null registrar registers nothing.
 */
#include "platform/plugins/permissions/permissions_plugin.h"

#include <QString>

namespace ostrel::platform::plugins {
namespace {

using engine::PluginResult;

class PermissionsPlugin : public engine::Plugin {
 public:
  explicit PermissionsPlugin(engine::PluginRegistrar& registrar) {
    auto& channel = registrar.Channel();
    // Notifications need no permission here: asking changes nothing.
    channel.SetMethod("notificationStatus", [](const QVariant&) { return Granted(); });
    channel.SetMethod("requestNotificationPermission", [](const QVariant&) { return Granted(); });
  }

 private:
  // The one answer both methods share, built from kPermissionGranted.
  static PluginResult Granted() { return PluginResult::Value(QString::fromLatin1(kPermissionGranted)); }
};

}  // namespace

void RegisterPermissionsPlugin(engine::PluginRegistrar* registrar) {
  if (registrar == nullptr) return;
  registrar->AddPlugin(std::make_unique<PermissionsPlugin>(*registrar));
}

}  // namespace ostrel::platform::plugins
