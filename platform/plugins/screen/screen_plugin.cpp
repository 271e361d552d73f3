/*
 * Only fetches the channel; no methods are set, and a null registrar is ignored.
 */
#include "platform/plugins/screen/screen_plugin.h"

namespace ostrel::platform::plugins {

void RegisterScreenPlugin(engine::PluginRegistrar* registrar) {
  if (registrar == nullptr) return;
  (void)registrar->Channel();
}

}  // namespace ostrel::platform::plugins
