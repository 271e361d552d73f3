#pragma once

// The entry of the compiled UI library (data/app.so) as the engine calls it.
// Both the engine and the UI library include this header.

#include <string>
#include <vector>

#include "platform/engine/plugin_channel.h"

class QWidget;

extern "C" {

// What the engine hands to the UI. Everything in it stays valid until the
// engine is released, which also deletes the view and all it holds.
struct OstrelAppHost {
  int abiVersion;
  // The entrypoint arguments (UTF-8, in order).
  const std::vector<std::string>* arguments;
  // The engine's view: the UI fills it (children, a layout) and draws in it.
  QWidget* view;
  // Looks up a registered plug-in's channel by its registration name; null
  // when no plug-in of that name was registered.
  ostrel::platform::engine::PluginChannel* (*findPlugin)(void* context, const char* name);
  void* context;
  // Version 2.
  // The absolute folder of the engine project's assets (UTF-8).
  const char* assetsPath;
  // Runs `callback(data)` once, after the engine's next rendered frame, on the
  // GUI thread; registering schedules that frame. Callbacks registered for
  // one frame run in registration order, after the host's own.
  void (*addPostFrameCallback)(void* context, void (*callback)(void* data), void* data);
};

// The default entrypoint. Runs once on the GUI thread, after the plug-ins are
// registered; 0 means the UI started. An entry refuses (answers 1) a host
// whose abiVersion is not its own.
typedef int (*OstrelAppMainFunction)(OstrelAppHost* host);
int ostrel_app_main(OstrelAppHost* host);

}  // extern "C"

inline constexpr int kOstrelAppAbiVersion = 2;
inline constexpr const char kOstrelAppDefaultEntrypoint[] = "ostrel_app_main";
