#pragma once

// The window-management plug-in: the UI's hold on the desktop program's
// top-level window.
//
// Channel "window_manager" (methods fail with "no_window" until the view sits
// in a top-level window, and with "bad_arguments" on arguments of the wrong shape):
//   isReady() -> bool
//   setTitle(QString)
//   setMinimumSize({width, height, devicePixelRatio}) in logical pixels
//   setPreventClose(bool), isPreventClose() -> bool
//   isVisible(), isFocused(), isMinimized() -> bool
//   restore(), show(), focus(), hide()
//   destroy(): destroys the window once the call has returned
// Events: "close" (the user asked to close; the window stays when prevent-close
// is on), "focus", "blur", "minimize", "maximize", "unmaximize", "restore",
// "resize", "move".

#include "platform/engine/engine.h"

namespace ostrel::platform::plugins {

inline constexpr char kWindowManagerPluginName[] = "window_manager";

void RegisterWindowManagerPlugin(engine::PluginRegistrar* registrar);

}  // namespace ostrel::platform::plugins
