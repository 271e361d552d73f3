#pragma once

#include "platform/engine/engine.h"

namespace ostrel::platform::plugins {

// Registration name of the plug-in for secure storage: one encrypted store per user.
inline constexpr char kSecureStoragePluginName[] = "secure_storage";

// Publishes the plug-in's channel under its registration name. The channel's
// methods arrive with the UI features that use them.
void RegisterSecureStoragePlugin(engine::PluginRegistrar* registrar);

}  // namespace ostrel::platform::plugins
