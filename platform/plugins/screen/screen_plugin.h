#pragma once

#include "platform/engine/engine.h"

namespace ostrel::platform::plugins {

// Registration name of the plug-in for screen geometry: displays, their sizes and scale.
inline constexpr char kScreenPluginName[] = "screen";

// Publishes the plug-in's channel under its registration name. The channel's
// methods arrive with the UI features that use them.
void RegisterScreenPlugin(engine::PluginRegistrar* registrar);

}  // namespace ostrel::platform::plugins
