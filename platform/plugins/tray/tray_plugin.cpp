#include "platform/plugins/tray/tray_plugin.h"

namespace ostrel::platform::plugins {

void RegisterTrayPlugin(engine::PluginRegistrar* registrar) {
  if (registrar == nullptr) return;
  (void)registrar->Channel();
}

}  // namespace ostrel::platform::plugins
