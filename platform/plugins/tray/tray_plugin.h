#pragma once

#include "platform/engine/engine.h"

namespace ostrel::platform::plugins {

// Registration name of the plug-in for the tray icon: icon, tooltip, context menu and its events.
inline constexpr char kTrayPluginName[] = "tray";

// Publishes the plug-in's channel under its registration name. The channel's
// methods arrive with the UI features that use them.
void RegisterTrayPlugin(engine::PluginRegistrar* registrar);

}  // namespace ostrel::platform::plugins
