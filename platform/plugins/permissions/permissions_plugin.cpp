#include "platform/plugins/permissions/permissions_plugin.h"

namespace ostrel::platform::plugins {

void RegisterPermissionsPlugin(engine::PluginRegistrar* registrar) {
  if (registrar == nullptr) return;
  (void)registrar->Channel();
}

}  // namespace ostrel::platform::plugins
