/*
 * Asks the registrar for its channel but adds no plug-in or methods; a null registrar does
 * nothing.
 */
#include "platform/plugins/share/share_plugin.h"

namespace ostrel::platform::plugins {

void RegisterSharePlugin(engine::PluginRegistrar* registrar) {
  if (registrar == nullptr) return;
  (void)registrar->Channel();
}

}  // namespace ostrel::platform::plugins
