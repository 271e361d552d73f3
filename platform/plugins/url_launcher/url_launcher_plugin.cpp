#include "platform/plugins/url_launcher/url_launcher_plugin.h"

namespace ostrel::platform::plugins {

void RegisterUrlLauncherPlugin(engine::PluginRegistrar* registrar) {
  if (registrar == nullptr) return;
  (void)registrar->Channel();
}

}  // namespace ostrel::platform::plugins
