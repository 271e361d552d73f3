#pragma once

#include "platform/engine/engine.h"

namespace ostrel::platform::plugins {

// Registration name of the plug-in for permissions: status and requests.
inline constexpr char kPermissionsPluginName[] = "permissions";

// Publishes the plug-in's channel under its registration name. The channel's
// methods arrive with the UI features that use them.
void RegisterPermissionsPlugin(engine::PluginRegistrar* registrar);

}  // namespace ostrel::platform::plugins
