#pragma once

// The permissions plug-in: what the system lets this program do.
//
// Channel "permissions":
//   notificationStatus() -> QString: the notification permission's status
//   requestNotificationPermission() -> QString: asks for it and answers the
//     status after asking
// A desktop program needs no permission to notify, so both answer "granted".

#include "platform/engine/engine.h"

namespace ostrel::platform::plugins {

// Registration name of the plug-in for permissions: status and requests.
inline constexpr char kPermissionsPluginName[] = "permissions";

// The statuses the channel answers.
inline constexpr char kPermissionGranted[] = "granted";

void RegisterPermissionsPlugin(engine::PluginRegistrar* registrar);

}  // namespace ostrel::platform::plugins
