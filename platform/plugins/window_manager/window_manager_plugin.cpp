/*
 * Gives the UI control of the top-level window that holds the engine's view. WindowManagerPlugin
 * registers its channel methods in its constructor, and through a top-level message delegate it
 * turns window messages into channel events. Every window method goes through WithWindow, which
 * looks the window up from the registrar's view on each call and fails with no_window while the
 * view has no separate top-level window. The prevent-close flag and the last size kind are the
 * plug-in's own state, read by OnMessage. The plug-in holds the registrar by reference, and
 * RegisterWindowManagerPlugin hands ownership of the plug-in to the registrar.
 */
#include "platform/plugins/window_manager/window_manager_plugin.h"

#include <QPointer>
#include <QTimer>
#include <QVariantMap>
#include <QWidget>
#include <cmath>

namespace ostrel::platform::plugins {
namespace {

using engine::PluginResult;
namespace win = ostrel::platform::window;

class WindowManagerPlugin : public engine::Plugin {
 public:
  explicit WindowManagerPlugin(engine::PluginRegistrar& registrar) : registrar_(registrar) {
    auto& channel = registrar.Channel();
    // isReady never fails: it reports whether a window is found, where the other methods would
    // answer no_window.
    channel.SetMethod("isReady", [this](const QVariant&) { return PluginResult::Value(TopLevel() != nullptr); });
    channel.SetMethod("setTitle", [this](const QVariant& title) {
      return WithWindow([&](win::WindowHandle w) {
        // Checked inside WithWindow, so with no window even a bad title gets no_window.
        if (!title.canConvert<QString>()) return BadArguments();
        win::SetWindowTitle(w, title.toString().toStdString());
        return PluginResult::Value();
      });
    });
    channel.SetMethod("setMinimumSize", [this](const QVariant& arguments) {
      // A non-map argument becomes an empty map, whose missing width then fails as bad_arguments.
      return WithWindow([&](win::WindowHandle w) { return SetMinimumSize(w, arguments.toMap()); });
    });
    channel.SetMethod("setPreventClose", [this](const QVariant& on) {
      // Only a real bool is accepted; "yes" or a number is refused. No window is needed, because
      // the flag is read only when a close message arrives.
      if (on.typeId() != QMetaType::Bool) return BadArguments();
      preventClose_ = on.toBool();
      return PluginResult::Value();
    });
    channel.SetMethod("isPreventClose", [this](const QVariant&) { return PluginResult::Value(preventClose_); });
    channel.SetMethod("isVisible", [this](const QVariant&) {
      return WithWindow([](win::WindowHandle w) { return PluginResult::Value(win::IsWindowVisible(w)); });
    });
    channel.SetMethod("isFocused", [this](const QVariant&) {
      return WithWindow([](win::WindowHandle w) { return PluginResult::Value(win::IsForegroundWindow(w)); });
    });
    channel.SetMethod("isMinimized", [this](const QVariant&) {
      return WithWindow([](win::WindowHandle w) { return PluginResult::Value(win::IsWindowMinimized(w)); });
    });
    channel.SetMethod("restore", [this](const QVariant&) { return Show(win::ShowCommand::Restore); });
    channel.SetMethod("show", [this](const QVariant&) { return Show(win::ShowCommand::Show); });
    channel.SetMethod("hide", [this](const QVariant&) { return Show(win::ShowCommand::Hide); });
    channel.SetMethod("focus", [this](const QVariant&) {
      return WithWindow([](win::WindowHandle w) {
        win::SetForegroundWindow(w);
        return PluginResult::Value();
      });
    });
    channel.SetMethod("destroy", [this](const QVariant&) {
      return WithWindow([](win::WindowHandle w) {
        // Destroying the window releases the engine and this plug-in, so it
        // happens after the call has returned.
        QPointer<QWidget> target(w);
        QTimer::singleShot(0, [target] {
          if (target) win::DestroyWindow(target);
        });
        return PluginResult::Value();
      });
    });
    // OnMessage's answer decides the message: a value is returned for it, and nullopt lets it go
    // on past the engine.
    delegate_ = registrar.AddTopLevelMessageDelegate(
        [this](win::WindowHandle, win::Message message, win::WParam wParam, win::LParam) {
          return OnMessage(message, wParam);
        });
  }

  // The delegate captures this, so it is removed before the plug-in goes away.
  ~WindowManagerPlugin() override { registrar_.RemoveTopLevelMessageDelegate(delegate_); }

 private:
  static PluginResult BadArguments() {
    return PluginResult::Error("bad_arguments", "the arguments do not fit this method");
  }

  // Looked up on each call rather than stored, so a view placed into a window after registration
  // is found.
  win::WindowHandle TopLevel() const {
    QWidget* view = registrar_.View();
    if (view == nullptr) return nullptr;
    QWidget* top = view->window();
    // A view that is its own window yields null, and so does a top widget that IsWindow rejects.
    return top != view && win::IsWindow(top) ? top : nullptr;
  }

  template <typename F>
  PluginResult WithWindow(F&& action) const {
    win::WindowHandle w = TopLevel();
    if (w == nullptr) return PluginResult::Error("no_window", "the view is not in a window");
    return action(w);
  }

  PluginResult Show(win::ShowCommand command) const {
    return WithWindow([command](win::WindowHandle w) {
      win::ShowWindow(w, command);
      return PluginResult::Value();
    });
  }

  PluginResult SetMinimumSize(win::WindowHandle w, const QVariantMap& size) const {
    bool okWidth = false, okHeight = false, okRatio = false;
    const double width = size.value("width").toDouble(&okWidth);
    const double height = size.value("height").toDouble(&okHeight);
    // devicePixelRatio may be left out and then counts as 1.0; width and height may not.
    const double ratio = size.value("devicePixelRatio", 1.0).toDouble(&okRatio);
    if (!okWidth || !okHeight || !okRatio || width < 0 || height < 0 || ratio <= 0) return BadArguments();
    // The request is in the UI's logical pixels at its ratio; Qt applies its
    // own ratio on top of window units.
    const double scale = ratio / std::max(1.0, w->devicePixelRatioF());
    // lround rounds halves away from zero, so 190.5 becomes 191.
    win::SetMinimumTrackSize(w, static_cast<int>(std::lround(width * scale)),
                             static_cast<int>(std::lround(height * scale)));
    return PluginResult::Value();
  }

  std::optional<win::LResult> OnMessage(win::Message message, win::WParam wParam) {
    auto& channel = registrar_.Channel();
    switch (message) {
      case win::Message::Close:
        channel.Emit("close");
        // The close event is always emitted first; returning 0 then marks the close as handled, so
        // the window stays.
        if (preventClose_) return 0;
        return std::nullopt;
      case win::Message::Activate:
        // Any wParam other than kInactive counts as activation.
        channel.Emit(wParam == win::kInactive ? "blur" : "focus");
        return std::nullopt;
      case win::Message::Size:
        // Events come from changes in size kind. minimize and maximize fire only on entering that
        // kind, and a repeat gives nothing. A plain size after minimized or maximized gives
        // restore or unmaximize; in the restored state it gives resize. So restored, minimized,
        // restored gives minimize and then restore.
        if (wParam == win::kSizeMinimized) {
          if (sizeKind_ != win::kSizeMinimized) channel.Emit("minimize");
        } else if (wParam == win::kSizeMaximized) {
          if (sizeKind_ != win::kSizeMaximized) channel.Emit("maximize");
        } else if (sizeKind_ == win::kSizeMinimized) {
          channel.Emit("restore");
        } else if (sizeKind_ == win::kSizeMaximized) {
          channel.Emit("unmaximize");
        } else {
          channel.Emit("resize");
        }
        // Remembered for the next Size message.
        sizeKind_ = wParam;
        return std::nullopt;
      case win::Message::Move:
        channel.Emit("move");
        return std::nullopt;
      default:
        return std::nullopt;
    }
  }

  engine::PluginRegistrar& registrar_;
  int delegate_ = 0;
  bool preventClose_ = false;
  // The size kind of the last Size message; kSizeRestored before any has arrived.
  win::WParam sizeKind_ = win::kSizeRestored;
};

}  // namespace

void RegisterWindowManagerPlugin(engine::PluginRegistrar* registrar) {
  if (registrar == nullptr) return;
  registrar->AddPlugin(std::make_unique<WindowManagerPlugin>(*registrar));
}

}  // namespace ostrel::platform::plugins
