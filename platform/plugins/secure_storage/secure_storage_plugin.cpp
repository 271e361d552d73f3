#include "platform/plugins/secure_storage/secure_storage_plugin.h"

namespace ostrel::platform::plugins {

void RegisterSecureStoragePlugin(engine::PluginRegistrar* registrar) {
  if (registrar == nullptr) return;
  (void)registrar->Channel();
}

}  // namespace ostrel::platform::plugins
