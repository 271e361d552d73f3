#pragma once

#include "platform/engine/engine.h"

namespace ostrel::platform::plugins {

// Registration name of the plug-in for the core of the hosted services, built into the desktop program.
inline constexpr char kHostedServicesCorePluginName[] = "hosted_services_core";

// Publishes the plug-in's channel under its registration name. The channel's
// methods arrive with the UI features that use them.
void RegisterHostedServicesCorePlugin(engine::PluginRegistrar* registrar);

}  // namespace ostrel::platform::plugins
