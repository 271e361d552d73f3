/*
 * Fetching the channel is the whole registration: no methods are set, and a null registrar is
 * ignored.
 */
#include "platform/plugins/hosted_services/hosted_services_plugin.h"

namespace ostrel::platform::plugins {

void RegisterHostedServicesCorePlugin(engine::PluginRegistrar* registrar) {
  if (registrar == nullptr) return;
  (void)registrar->Channel();
}

}  // namespace ostrel::platform::plugins
