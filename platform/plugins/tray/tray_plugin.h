#pragma once

// The tray plug-in: the program's icon in the desktop's notification area,
// its tooltip and its context menu.
//
// Channel "tray" (methods fail with "bad_arguments" on arguments of the wrong shape):
//   setIcon(QString asset) the icon from an asset path ("assets/desktop/x.ico"),
//     resolved in the engine project's assets folder; shows the icon. Fails
//     with "not_found" for a missing file and "bad_image" for one that does
//     not load.
//   setToolTip(QString)
//   setContextMenu([{key, kind: "normal"|"separator", label, disabled}]) -> [int]
//     replaces the menu; answers the identifier given to each entry, in order.
//   popUpContextMenu() the menu at the mouse cursor.
//   destroy() removes the icon and its menu.
//   isAvailable() -> bool whether the desktop has a notification area at all.
// Events: "mouseDown" (left click on the icon), "rightMouseDown" (right click),
// "menuItemClick" with the chosen entry's identifier. There are no button-up
// events: the desktop reports clicks, not presses and releases. The menu is
// never opened by the desktop itself; the UI asks for it on "rightMouseDown".

#include "platform/engine/engine.h"

namespace ostrel::platform::plugins {

inline constexpr char kTrayPluginName[] = "tray";

// The object name of the context menu's widget, for tests that choose an entry.
inline constexpr char kTrayMenuObjectName[] = "ostrel_tray_menu";

void RegisterTrayPlugin(engine::PluginRegistrar* registrar);

}  // namespace ostrel::platform::plugins
