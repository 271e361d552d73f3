#pragma once

// The URL-launching plug-in: opens an address in the user's default program
// for its scheme, outside the application.
//
// Channel "url_launcher":
//   launchUrl({url: QString, mode: "externalApplication"}) -> bool
//     true when a program took the address. An argument of the wrong shape, a
//     relative or unparsable address or another mode fails with "bad_arguments".
// Events: none.
//
// The plug-in opens whatever address it is given; which addresses may be
// opened at all is the UI's decision (safeLaunchUrl).

#include "platform/engine/engine.h"

namespace ostrel::platform::plugins {

// Registration name of the plug-in for launching URLs in the user's programs.
inline constexpr char kUrlLauncherPluginName[] = "url_launcher";

// The one launch mode this platform offers.
inline constexpr char kUrlLaunchModeExternalApplication[] = "externalApplication";

// Gives the plug-in's channel its method, under its registration name.
void RegisterUrlLauncherPlugin(engine::PluginRegistrar* registrar);

}  // namespace ostrel::platform::plugins
