/*
 * Resolves plug-in channels by name, first among channels installed for tests and then through the
 * engine's lookup function. It turns the result of a channel call into a coroutine value or an
 * exception. The registry is a process-wide static, and invokePlugin and listenToPlugin look the
 * channel up on every call, so an install or a removal affects the calls that follow it.
 */
#include "ui/foundation/plugin_channels.h"

#include <map>

#include "ui/foundation/platform_exception.h"

namespace ostrel::ui {
namespace {

struct Registry {
  PluginLookup findPlugin = nullptr;
  void* context = nullptr;
  // Installed channels, keyed by name; they are searched before the engine's lookup.
  std::map<QString, platform::engine::PluginChannel*> installed;
};

Registry& registry() {
  static Registry instance;
  return instance;
}

}  // namespace

void installPluginHost(PluginLookup findPlugin, void* context) {
  registry().findPlugin = findPlugin;
  registry().context = context;
}

void installPluginChannel(const QString& name, platform::engine::PluginChannel* channel) {
  if (channel == nullptr) {
    registry().installed.erase(name);
  } else {
    // Installing under a name already present replaces the earlier channel.
    registry().installed[name] = channel;
  }
}

platform::engine::PluginChannel* findPluginChannel(const QString& name) {
  const Registry& r = registry();
  if (auto it = r.installed.find(name); it != r.installed.end()) return it->second;
  if (r.findPlugin == nullptr) return nullptr;
  // The name reaches the engine as UTF-8 bytes that stay valid only during the call.
  return r.findPlugin(r.context, name.toUtf8().constData());
}

QCoro::Task<QVariant> invokePlugin(QString plugin, QString method, QVariant arguments) {
  platform::engine::PluginChannel* channel = findPluginChannel(plugin);
  if (channel == nullptr) {
    // The throw happens inside the coroutine, so the caller meets it when it awaits the task.
    throw MissingPluginException(QStringLiteral("no plug-in %1 for method %2").arg(plugin, method));
  }
  platform::engine::PluginResult result = channel->Invoke(method, arguments);
  if (result.ok) co_return std::move(result.value);
  // Mapped to MissingPluginException so that callers who map platform codes never treat it as a
  // PlatformException.
  if (result.errorCode == QStringLiteral("unimplemented")) {
    throw MissingPluginException(QStringLiteral("no method %1 on plug-in %2").arg(method, plugin));
  }
  throw PlatformException(result.errorCode, result.errorMessage);
}

bool listenToPlugin(const QString& plugin, platform::engine::PluginEventListener listener) {
  platform::engine::PluginChannel* channel = findPluginChannel(plugin);
  if (channel == nullptr) return false;
  channel->SetEventListener(std::move(listener));
  return true;
}

}  // namespace ostrel::ui
