// DesktopShell: the UI's one object for living on the desktop. It prepares the
// window, hides it to the tray instead of closing it, brings it forward when
// the connection controller has something to say, connects once on launch
// when the user asked for it, keeps the launch-at-log-on entry, owns the tray
// icon and its menu, and runs the two ways out of the process (the user's
// quit and the exit for an update).
//
// Start-up calls initWindow before the first frame and initTray after it; the
// home screen binds its controller with attachHome and unbinds it with
// detachHome; the settings screen reads and sets the two desktop switches.
// Everything runs on the UI's event loop; every wait is on the injected
// TimeSource.
#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "platform/autostart/autostart.h"
#include "ui/foundation/time_source.h"
#include "ui/shell/shell_home.h"
#include "ui/shell/tray_model.h"

namespace ostrel::ui {

class AppLocalizations;

// The shell's collaborators; every one left empty takes its production form.
struct DesktopShellDeps {
  TimeSource* time = nullptr;  // TimeSource::system()
  // The log-on launcher; by default the XDG autostart entry of the running
  // program (QCoreApplication::applicationFilePath()) with "--autostart".
  std::shared_ptr<platform::autostart::Launcher> launcher;
  std::function<QCoro::Task<bool>()> isEngineRunning;  // VpnEngine::isRunning
  std::function<QCoro::Task<void>()> stopEngine;       // VpnEngine::stop
  // The plug-in calls (window manager and tray): invokePlugin.
  std::function<QCoro::Task<QVariant>(QString plugin, QString method, QVariant arguments)> invoke;
};

class DesktopShell : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kAutoConnectDelay{2000};
  static constexpr std::chrono::milliseconds kQuitPhasePoll{100};
  static constexpr std::chrono::milliseconds kQuitDisconnectLimit{10000};
  static constexpr std::chrono::milliseconds kQuitStopLimit{10000};
  static constexpr std::chrono::milliseconds kUpdateTrayLimit{2000};
  static constexpr std::chrono::milliseconds kRecentBlur{400};

  using ConnectAction = std::function<void()>;

  // The process's one shell, made on first use with the production collaborators.
  static DesktopShell& instance();
  explicit DesktopShell(DesktopShellDeps deps = {}, QObject* parent = nullptr);
  ~DesktopShell() override;

  // ---- The window ----

  // Waits until the window-manager plug-in is ready, listens to its events,
  // then sets the title "Ostrel", the minimum size 380 x 600 and prevent-close
  // together. A failure propagates (start-up logs it). "--autostart" needs no
  // handling: the desktop program keeps its window hidden then.
  QCoro::Task<void> initWindow(QStringList arguments = {});
  // Restores a minimised window, shows it and gives it the focus.
  QCoro::Task<void> showWindow();
  // Window event "close": hides to the tray, or quits when the desktop has no tray.
  QCoro::Task<void> onWindowClose();
  // Window event "blur": remembers when.
  void onWindowBlur();
  // Hides a window that is in front (or was until just before the click);
  // shows it otherwise.
  QCoro::Task<void> toggleWindow();

  // ---- The home screen ----

  // Binds the home screen's controller and connect action (the previous
  // binding goes first) and considers connecting on launch.
  void attachHome(ShellHome* controller, ConnectAction connectAction);
  // Unbinds, but only when `controller` is the one bound.
  void detachHome(ShellHome* controller);

  // ---- The settings screen's switches ----

  QCoro::Task<bool> connectOnLaunch();
  QCoro::Task<void> setConnectOnLaunch(bool on);
  // Any failure reads as false.
  QCoro::Task<bool> launchAtStartupEnabled();
  // Records the user's choice, then creates or removes the entry; failures
  // propagate.
  QCoro::Task<void> setLaunchAtStartup(bool on);

  // ---- The tray ----

  // Listens to the tray, renders it once, then applies the first run's
  // launch-at-log-on default.
  QCoro::Task<void> initTray();
  void onTrayIconMouseDown();
  void onTrayIconMouseUp() {}
  void onTrayIconRightMouseDown();
  void onTrayIconRightMouseUp() {}
  // A menu choice by the identifier the tray plug-in gave the entry.
  void onTrayMenuItemClick(int id);
  // A menu choice by entry: toggle, open or quit.
  void onTrayMenuItemClick(const TrayMenuEntry& entry);

  // ---- The ways out ----

  // Disconnects (at most 10 s), stops the service's engine (at most 10 s),
  // removes the tray icon, turns prevent-close off and destroys the window.
  QCoro::Task<void> quit();
  // Removes the tray icon (at most 2 s) and ends the process with exit code 0.
  QCoro::Task<void> exitForUpdate();

  // ---- Internal (read by tests) ----

  // The catalogue for texts shown outside any screen.
  const AppLocalizations& _strings() const;
  QCoro::Task<void> _renderTray();
  QCoro::Task<void> _hideToTray();
  void _onControllerEvent(const VudEdeEvent& event);
  QCoro::Task<void> _maybeAutoConnect(ShellHome* controller);
  void _onControllerChanged();
  std::shared_ptr<platform::autostart::Launcher> _setupLaunchAtStartup();
  QCoro::Task<void> _applyLaunchAtStartupDefault();

  bool _trayReady = false;
  bool _exiting = false;
  bool _autoConnectTried = false;
  std::optional<TrayPresentation> _lastTray;
  QList<TrayMenuEntry> _lastMenu;  // the menu last set, with the plug-in's identifiers
  ShellHome* _controller = nullptr;
  ConnectAction _connectAction;
  QMetaObject::Connection _changeSubscription;
  QMetaObject::Connection _eventSubscription;
  std::optional<WallClock::time_point> _lastBlurAt;

 private:
  // Listens to one plug-in's events for as long as this shell lives.
  void listenTo(const QString& plugin);
  void onWindowEvent(const QString& event);
  void onTrayEvent(const QString& event, const QVariant& data);
  void startDetached(QCoro::Task<void> task);
  QCoro::Task<QVariant> window(QString method, QVariant arguments = {});
  QCoro::Task<QVariant> tray(QString method, QVariant arguments = {});

  TimeSource& _time;
  std::shared_ptr<platform::autostart::Launcher> _launcher;
  std::function<QCoro::Task<bool>()> _isEngineRunning;
  std::function<QCoro::Task<void>()> _stopEngine;
  std::function<QCoro::Task<QVariant>(QString, QString, QVariant)> _invoke;
  // Expires with the shell, so a plug-in event after it is dropped.
  std::shared_ptr<int> _life = std::make_shared<int>(0);
};

}  // namespace ostrel::ui
