#include "platform/plugins/audio/audio_plugin.h"

namespace ostrel::platform::plugins {

void RegisterAudioPlugin(engine::PluginRegistrar* registrar) {
  if (registrar == nullptr) return;
  (void)registrar->Channel();
}

}  // namespace ostrel::platform::plugins
