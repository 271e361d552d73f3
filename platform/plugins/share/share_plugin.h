#pragma once

#include "platform/engine/engine.h"

namespace ostrel::platform::plugins {

// Registration name of the plug-in for sharing text and files.
inline constexpr char kSharePluginName[] = "share";

// Publishes the plug-in's channel under its registration name. The channel's
// methods arrive with the UI features that use them.
void RegisterSharePlugin(engine::PluginRegistrar* registrar);

}  // namespace ostrel::platform::plugins
