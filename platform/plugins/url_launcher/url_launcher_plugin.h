#pragma once

#include "platform/engine/engine.h"

namespace ostrel::platform::plugins {

// Registration name of the plug-in for launching URLs in the user's programs.
inline constexpr char kUrlLauncherPluginName[] = "url_launcher";

// Publishes the plug-in's channel under its registration name. The channel's
// methods arrive with the UI features that use them.
void RegisterUrlLauncherPlugin(engine::PluginRegistrar* registrar);

}  // namespace ostrel::platform::plugins
