// The UI's one way to a native plug-in's channel, by registration name. The
// entry (app_main.cpp) installs the engine's lookup; tests install channels of
// their own, which take precedence over the engine's.
//
//   auto call = invokePlugin("secure_storage", "read", QVariantMap{{"key", key}});
//   QVariant value = co_await call;
//   listenToPlugin("tray", [](const QString& event, const QVariant& data) { … });
#pragma once

#include <QString>
#include <QVariant>
#include <qcoro/qcorotask.h>

#include "platform/engine/plugin_channel.h"

namespace ostrel::ui {

using PluginLookup = platform::engine::PluginChannel* (*)(void* context, const char* name);

// The engine's lookup and its context (both stay valid while the engine runs).
void installPluginHost(PluginLookup findPlugin, void* context);

// Tests: serves `name` from `channel` (null removes it); the caller keeps it alive.
void installPluginChannel(const QString& name, platform::engine::PluginChannel* channel);

// The channel registered under `name`, or null.
platform::engine::PluginChannel* findPluginChannel(const QString& name);

// Calls `method`: answers the result's value; an error result raises
// PlatformException(code, message); a method the plug-in does not have (code
// "unimplemented") or a plug-in that is not registered raises
// MissingPluginException. The plug-in runs inside the call, on this thread.
QCoro::Task<QVariant> invokePlugin(QString plugin, QString method, QVariant arguments = {});

// Hands the plug-in's events to `listener` on this thread. A channel has one
// listener: a new one replaces the one before, an empty function stops
// listening. Events sent while nobody listened arrive at once, in order.
// Answers false when no such plug-in is registered.
bool listenToPlugin(const QString& plugin, platform::engine::PluginEventListener listener);

}  // namespace ostrel::ui
