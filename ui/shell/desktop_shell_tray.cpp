// The shell's tray side: rendering the presentation of the bound controller's
// phase, and the icon's clicks and menu choices.
#include <QVariantMap>

#include "ui/foundation/debug_log.h"
#include "ui/foundation/plugin_channels.h"
#include "ui/shell/desktop_shell.h"

namespace ostrel::ui {

// Subscribes the shell to the "tray" channel's events, allows rendering, draws the tray for the
// current phase, and then applies the launch-at-startup default. The shell's lifetime token is
// held as a weak pointer, so after each await the coroutine can tell whether the shell was
// destroyed meanwhile and stop before touching it.
QCoro::Task<void> DesktopShell::initTray() {
  listenTo(QStringLiteral("tray"));
  // This must be set before the render: _renderTray returns at once while it is false, so
  // controller changes before initTray send nothing to the tray.
  _trayReady = true;
  std::weak_ptr<int> life = _life;
  auto render = _renderTray();
  co_await render;
  if (life.expired()) co_return;
  auto apply = _applyLaunchAtStartupDefault();
  co_await apply;
}

// Derives the presentation from the bound controller's phase, or disconnected when none is bound.
// It returns early when that presentation equals the last one sent. Otherwise it sends the icon
// (only when it changed), the tooltip and the whole menu, in that order. It then keeps the menu
// with the identifiers the channel returned, so clicks can be matched later.
QCoro::Task<void> DesktopShell::_renderTray() {
  if (!_trayReady || _exiting) co_return;
  const VudEdePhase phase = _controller != nullptr ? _controller->phase() : VudEdePhase::disconnected;
  const TrayPresentation next = trayPresentationFor(phase, _strings());
  // Frequent change notifications in one phase cost nothing past this point.
  if (_lastTray == next) co_return;
  // The new presentation is recorded before the awaits. A render that starts while these calls are
  // pending, for the same presentation, therefore returns at the equality check.
  const std::optional<TrayPresentation> previous = std::exchange(_lastTray, next);
  std::weak_ptr<int> life = _life;
  try {
    // The icon goes out on the first render or when the asset differs. For example, disconnected
    // to connecting keeps the disconnected icon, so only the tooltip and the menu are sent.
    if (!previous || previous->iconAsset != next.iconAsset) {
      auto icon = tray(QStringLiteral("setIcon"), next.iconAsset);
      co_await icon;
      if (life.expired()) co_return;
    }
    auto tip = tray(QStringLiteral("setToolTip"), next.tooltip);
    co_await tip;
    if (life.expired()) co_return;
    QList<TrayMenuEntry> menu = trayMenuFor(next);
    QVariantList entries;
    for (const TrayMenuEntry& entry : menu) {
      // Separators have an empty key, which is sent as a null variant rather than an empty string.
      entries.append(QVariantMap{{"key", entry.key.isEmpty() ? QVariant() : QVariant(entry.key)},
                                 {"kind", entry.kind},
                                 {"label", entry.label},
                                 {"disabled", entry.disabled}});
    }
    auto set = tray(QStringLiteral("setContextMenu"), entries);
    // The channel answers with one identifier per entry, in menu order. A missing identifier
    // becomes 0, which onTrayMenuItemClick never matches.
    const QVariantList ids = (co_await set).toList();
    if (life.expired()) co_return;
    for (qsizetype i = 0; i < menu.size(); ++i) menu[i].id = ids.value(i, 0).toInt();
    // The stored menu is replaced only after every call has succeeded, so clicks keep matching the
    // menu whose identifiers are known.
    _lastMenu = menu;
  } catch (...) {
    // Any thrown error, including an error answer from the channel, lands here and is logged.
    if (life.expired()) co_return;
    // The next change renders in full again.
    _lastTray.reset();
    debugLog(QStringLiteral("tray update failed"), errorText(std::current_exception()));
  }
}

// Maps the channel's event names to handlers; an event with any other name is ignored.
void DesktopShell::onTrayEvent(const QString& event, const QVariant& data) {
  if (event == QStringLiteral("mouseDown")) onTrayIconMouseDown();
  else if (event == QStringLiteral("mouseUp")) onTrayIconMouseUp();
  else if (event == QStringLiteral("rightMouseDown")) onTrayIconRightMouseDown();
  else if (event == QStringLiteral("rightMouseUp")) onTrayIconRightMouseUp();
  else if (event == QStringLiteral("menuItemClick")) onTrayMenuItemClick(data.toInt());
}

// A left-button press toggles the window without waiting for it to finish.
void DesktopShell::onTrayIconMouseDown() { startDetached(toggleWindow()); }

// The wrapper coroutine awaits the pop-up call and drops its QVariant result, giving startDetached
// a task with no value.
void DesktopShell::onTrayIconRightMouseDown() {
  startDetached([](QCoro::Task<QVariant> popUp) -> QCoro::Task<void> { co_await popUp; }(
      tray(QStringLiteral("popUpContextMenu"))));
}

// Looks the identifier up only in the most recent menu. Identifiers from earlier menus, unknown
// ones and 0 do nothing.
void DesktopShell::onTrayMenuItemClick(int id) {
  for (const TrayMenuEntry& entry : _lastMenu) {
    if (entry.id == id && id != 0) {
      const TrayMenuEntry chosen = entry;  // the menu may be replaced by what follows
      onTrayMenuItemClick(chosen);
      return;
    }
  }
}

void DesktopShell::onTrayMenuItemClick(const TrayMenuEntry& entry) {
  if (entry.key == QStringLiteral("toggle")) {
    if (_connectAction) {
      // The action is copied before it is called, so it can reset or replace _connectAction while
      // it runs without destroying the function object being executed.
      const ConnectAction action = _connectAction;
      action();
    } else {
      startDetached(showWindow());
    }
  } else if (entry.key == QStringLiteral("open")) {
    startDetached(showWindow());
  } else if (entry.key == QStringLiteral("quit")) {
    // Any other key, including "status", has no branch and does nothing.
    startDetached(quit());
  }
}

}  // namespace ostrel::ui
