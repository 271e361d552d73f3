/*
 * Wraps three service operations as coroutines over the process-wide pipe channel. Each one builds
 * a JSON params object, calls invokeMethod with a method name, awaits the reply and reads it.
 * Settings replies go through fromResult, which turns any malformed reply into all-false flags
 * instead of failing. installUpdate instead throws unless the reply says it was accepted.
 */
#include "ui/engine/windows_service.h"

#include "ui/foundation/platform_exception.h"

namespace ostrel::ui {

WindowsServiceSettings WindowsServiceSettings::fromResult(const Json& result) {
  WindowsServiceSettings settings;
  // A null, array or scalar result gives the default, with both flags false.
  if (!result.is_object()) return settings;
  const auto isTrue = [&](const char* key) {
    const auto it = result.find(key);
    // The string "true" or a number counts as false; only a JSON boolean true sets a flag.
    return it != result.end() && it->is_boolean() && it->get<bool>();
  };
  settings.killSwitch = isTrue("killSwitch");
  settings.allowLan = isTrue("allowLan");
  return settings;
}

const WindowsServiceChannel& WindowsService::channel() {
  // A function-local static, built on the first call and shared by every later call; C++11 makes
  // its initialisation thread-safe.
  static const WindowsServiceChannel channel;
  return channel;
}

QCoro::Task<WindowsServiceSettings> WindowsService::getSettings() {
  auto call = channel().invokeMethod(QStringLiteral("getSettings"));
  co_return WindowsServiceSettings::fromResult(co_await call);
}

QCoro::Task<WindowsServiceSettings> WindowsService::setSettings(std::optional<bool> killSwitch,
                                                                std::optional<bool> allowLan) {
  Json params = Json::object();
  // An absent flag is left out of params entirely; with neither flag given, the params sent are
  // {}.
  if (killSwitch) params["killSwitch"] = *killSwitch;
  if (allowLan) params["allowLan"] = *allowLan;
  auto call = channel().invokeMethod(QStringLiteral("setSettings"), std::move(params));
  co_return WindowsServiceSettings::fromResult(co_await call);
}

QCoro::Task<void> WindowsService::installUpdate(QString path, QString sha256, QString version, qint64 build) {
  Json params = Json::object();
  params["path"] = jsonText(path);
  params["sha256"] = jsonText(sha256);
  params["version"] = jsonText(version);
  params["build"] = build;
  auto call = channel().invokeMethod(QStringLiteral("installUpdate"), std::move(params));
  const Json reply = co_await call;
  // Existence and type are checked before the value is read, so replies of true, null or
  // {"accepted":"true"} all end in the throw below.
  const bool accepted = reply.is_object() && reply.contains("accepted") && reply["accepted"].is_boolean() &&
                        reply["accepted"].get<bool>();
  if (!accepted) throw PlatformException("update_failed", QStringLiteral("service did not accept the update"));
}

}  // namespace ostrel::ui
