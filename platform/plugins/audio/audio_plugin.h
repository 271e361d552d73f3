#pragma once

#include "platform/engine/engine.h"

namespace ostrel::platform::plugins {

// Registration name of the plug-in for audio playback: pools of low-latency players for short clips.
inline constexpr char kAudioPluginName[] = "audio";

// Publishes the plug-in's channel under its registration name. The channel's
// methods arrive with the UI features that use them.
void RegisterAudioPlugin(engine::PluginRegistrar* registrar);

}  // namespace ostrel::platform::plugins
