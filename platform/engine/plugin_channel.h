#pragma once

// The operations a native plug-in offers to the UI, and the events it sends
// back. Header-only: the desktop program publishes channels, and the UI
// library, loaded into the same process, calls them.

#include <QString>
#include <QVariant>
#include <deque>
#include <functional>
#include <map>
#include <utility>

namespace ostrel::platform::engine {

struct PluginResult {
  bool ok = true;
  QVariant value;
  QString errorCode;
  QString errorMessage;

  static PluginResult Value(QVariant value = {}) { return PluginResult{true, std::move(value), {}, {}}; }
  static PluginResult Error(QString code, QString message) {
    return PluginResult{false, {}, std::move(code), std::move(message)};
  }
};

using PluginMethod = std::function<PluginResult(const QVariant& arguments)>;
using PluginEventListener = std::function<void(const QString& event, const QVariant& data)>;

// One plug-in's channel: named methods, called on the GUI thread, and one
// event listener (the UI's).
class PluginChannel {
 public:
  // Events kept while nobody listens; older ones are dropped first.
  static constexpr std::size_t kMaxPendingEvents = 64;

  void SetMethod(const QString& name, PluginMethod method) { methods_[name] = std::move(method); }
  bool HasMethod(const QString& name) const { return methods_.contains(name); }

  // Runs a method; a name the plug-in does not offer fails with "unimplemented".
  PluginResult Invoke(const QString& method, const QVariant& arguments = {}) const {
    auto it = methods_.find(method);
    if (it == methods_.end()) {
      return PluginResult::Error(QStringLiteral("unimplemented"),
                                 QStringLiteral("no method %1 on this plug-in").arg(method));
    }
    const PluginMethod call = it->second;  // the method may replace itself
    return call(arguments);
  }

  // Sets (or, with an empty function, clears) the listener; events kept while
  // there was none are delivered to it at once, in order.
  void SetEventListener(PluginEventListener listener) {
    listener_ = std::move(listener);
    while (listener_ && !pending_.empty()) {
      auto [event, data] = std::move(pending_.front());
      pending_.pop_front();
      const PluginEventListener call = listener_;
      call(event, data);
    }
  }
  bool HasEventListener() const { return static_cast<bool>(listener_); }

  void Emit(const QString& event, const QVariant& data = {}) {
    if (!listener_) {
      if (pending_.size() == kMaxPendingEvents) pending_.pop_front();
      pending_.emplace_back(event, data);
      return;
    }
    const PluginEventListener call = listener_;
    call(event, data);
  }

  // Drops every method, the listener and kept events (the engine is going).
  void Clear() {
    methods_.clear();
    listener_ = nullptr;
    pending_.clear();
  }

 private:
  std::map<QString, PluginMethod> methods_;
  PluginEventListener listener_;
  std::deque<std::pair<QString, QVariant>> pending_;
};

}  // namespace ostrel::platform::engine
