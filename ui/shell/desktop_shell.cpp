/*
 * Runs the desktop window and tray through one injected plug-in call, and ties them to the home
 * screen's controller. Each window or tray request goes through _invoke under the plug-in's name.
 * Event handlers start coroutines detached, and failures are only logged. Each coroutine keeps a
 * weak copy of _life and stops after an await if the shell has gone. Binding a controller
 * re-renders the tray on every change, brings the window forward on most events, and makes the
 * process's one connect-on-launch attempt. A close either hides to the tray, showing a one-time
 * hint, or quits.
 */
#include "ui/shell/desktop_shell.h"

#include <QGuiApplication>
#include <QVariantMap>

#include "ui/engine/vpn_engine.h"
#include "ui/foundation/debug_log.h"
#include "ui/foundation/plugin_channels.h"
#include "ui/foundation/preference_keys.h"
#include "ui/foundation/preferences.h"
#include "ui/foundation/when_all.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/language.h"
#include "ui/l10n/localization_scope.h"
#include "ui/links/deep_link_service.h"
#include "ui/settings/app_locale.h"
#include "ui/theme/pet_dialog.h"

namespace ostrel::ui {
namespace {

// Plug-in names handed to _invoke; listenTo also compares against kTray to route events.
const QString kWindowManager = QStringLiteral("window_manager");
const QString kTray = QStringLiteral("tray");
// Pause between "isReady" questions while initWindow waits for the window.
constexpr std::chrono::milliseconds kWindowReadyPoll{50};

// Phases in which an automatic connect must not start; blocked and disconnected still allow one.
bool isBusyOrConnected(VudEdePhase phase) {
  return phase == VudEdePhase::connected || phase == VudEdePhase::connecting || phase == VudEdePhase::disconnecting;
}

}  // namespace

// Built with empty deps, so every collaborator takes its production form.
DesktopShell& DesktopShell::instance() {
  static DesktopShell* shell = new DesktopShell();  // lives as long as the process
  return *shell;
}

// Each empty dependency falls back to its production form; _time is held by reference, so a passed
// TimeSource must outlive the shell.
DesktopShell::DesktopShell(DesktopShellDeps deps, QObject* parent)
    : QObject(parent),
      _time(deps.time != nullptr ? *deps.time : TimeSource::system()),
      _launcher(std::move(deps.launcher)),
      _isEngineRunning(deps.isEngineRunning ? std::move(deps.isEngineRunning) : [] { return VpnEngine::isRunning(); }),
      _stopEngine(deps.stopEngine ? std::move(deps.stopEngine) : [] { return VpnEngine::stop(); }),
      _invoke(deps.invoke ? std::move(deps.invoke) : [](QString plugin, QString method, QVariant arguments) {
        // The default forwards every window and tray request to invokePlugin unchanged.
        return invokePlugin(std::move(plugin), std::move(method), std::move(arguments));
      }) {}

// The subscriptions end with this object (it is their context); nothing is
// rendered on the way out.
DesktopShell::~DesktopShell() = default;

// Wraps the task in a coroutine that is started and not kept, so callers such as event handlers
// need not await; any exception ends up in the debug log instead of escaping.
void DesktopShell::startDetached(QCoro::Task<void> task) {
  [](QCoro::Task<void> running) -> QCoro::Task<void> {
    try {
      co_await running;
    } catch (...) {
      debugLog(QStringLiteral("desktop shell"), errorText(std::current_exception()));
    }
  }(std::move(task));
}

QCoro::Task<QVariant> DesktopShell::window(QString method, QVariant arguments) {
  return _invoke(kWindowManager, std::move(method), std::move(arguments));
}

QCoro::Task<QVariant> DesktopShell::tray(QString method, QVariant arguments) {
  return _invoke(kTray, std::move(method), std::move(arguments));
}

void DesktopShell::listenTo(const QString& plugin) {
  // A weak copy, so a callback arriving after the shell is destroyed does nothing.
  std::weak_ptr<int> life = _life;
  listenToPlugin(plugin, [this, life, plugin](const QString& event, const QVariant& data) {
    if (life.expired()) return;
    // Only the tray and the window manager are listened to, so anything not from the tray is a
    // window event.
    if (plugin == kTray) onTrayEvent(event, data);
    else onWindowEvent(event);
  });
}

// ---- The window ----

QCoro::Task<void> DesktopShell::initWindow(QStringList) {
  std::weak_ptr<int> life = _life;
  // Polls until the plug-in answers true: not ready means a 50 ms wait and another ask, so
  // readiness after 500 ms is seen within one more poll.
  for (;;) {
    auto ready = window(QStringLiteral("isReady"));
    const QVariant answer = co_await ready;
    if (life.expired()) co_return;
    if (answer.toBool()) break;
    co_await _time.delay(kWindowReadyPoll);
    if (life.expired()) co_return;
  }
  // Subscribed only once the window is ready, so no window event arrives before preparation.
  listenTo(kWindowManager);
  // Without a QGuiApplication the ratio falls back to 1.0.
  const double ratio = qGuiApp != nullptr ? qGuiApp->devicePixelRatio() : 1.0;
  // All three requests are issued before any is awaited; whenAll lets a failure of any one
  // propagate.
  std::vector<QCoro::Task<QVariant>> steps;
  steps.push_back(window(QStringLiteral("setTitle"), QStringLiteral("Ostrel")));
  steps.push_back(window(QStringLiteral("setMinimumSize"),
                         QVariantMap{{"width", 380.0}, {"height", 600.0}, {"devicePixelRatio", ratio}}));
  steps.push_back(window(QStringLiteral("setPreventClose"), true));
  auto all = whenAll(std::move(steps));
  co_await all;
}

QCoro::Task<void> DesktopShell::showWindow() {
  auto minimized = window(QStringLiteral("isMinimized"));
  // A minimised window is restored first; then show and focus follow in order, each awaited.
  if ((co_await minimized).toBool()) {
    auto restore = window(QStringLiteral("restore"));
    co_await restore;
  }
  auto show = window(QStringLiteral("show"));
  co_await show;
  auto focus = window(QStringLiteral("focus"));
  co_await focus;
}

void DesktopShell::onWindowEvent(const QString& event) {
  // Close needs awaits, so it runs detached; other events are handled synchronously.
  if (event == QStringLiteral("close")) startDetached(onWindowClose());
  else if (event == QStringLiteral("blur")) onWindowBlur();
  // Focus, sizing, moving and the rest are of no interest here.
}

QCoro::Task<void> DesktopShell::onWindowClose() {
  // Once a quit has reached its final steps, closes are ignored.
  if (_exiting) co_return;
  std::weak_ptr<int> life = _life;
  // A window hidden to a tray that does not exist could never come back nor
  // the program be quit, so without a tray the close button quits.
  bool trayAvailable = false;
  // If the availability question fails, trayAvailable stays false and the close quits.
  try {
    auto available = tray(QStringLiteral("isAvailable"));
    trayAvailable = (co_await available).toBool();
  } catch (...) {
    debugLog(QStringLiteral("tray availability unknown"), errorText(std::current_exception()));
  }
  if (life.expired()) co_return;
  if (trayAvailable) {
    auto hide = _hideToTray();
    co_await hide;
  } else {
    auto leave = quit();
    co_await leave;
  }
}

QCoro::Task<void> DesktopShell::_hideToTray() {
  // Checked again after opening the preferences, because a quit may have begun during that await.
  if (_exiting) co_return;
  std::weak_ptr<int> life = _life;
  auto open = Preferences::instance();
  std::shared_ptr<Preferences> prefs = co_await open;
  if (life.expired() || _exiting) co_return;
  // An unset flag reads as false, so the hint is due.
  if (!prefkeys::read(*prefs, prefkeys::kDesktopTrayHintShown).value_or(false)) {
    // Recorded before the dialog, so a failed or skipped dialog never comes again.
    try {
      auto record = prefs->setBool(prefkeys::name(prefkeys::kDesktopTrayHintShown), true);
      co_await record;
    } catch (...) {
      debugLog(QStringLiteral("tray hint not recorded"), errorText(std::current_exception()));
    }
    if (life.expired()) co_return;
    QWidget* context = DeepLinkService::navigatorKey.currentContext();
    // Without a mounted screen the dialog is skipped, but the flag is already set, so the hint is
    // never shown later either.
    if (context != nullptr && isMounted(context)) {
      const AppLocalizations& t = _strings();
      auto hint = showPetDialog(context, QStringLiteral("assets/pet/e_sit.png"), t.winTrayHintBody(), t.ok(),
                                t.winTrayHintTitle());
      co_await hint;
      if (life.expired()) co_return;
    }
  }
  // The window is hidden only after the dialog is dismissed.
  auto hide = window(QStringLiteral("hide"));
  co_await hide;
}

void DesktopShell::onWindowBlur() { _lastBlurAt = _time.now(); }

QCoro::Task<void> DesktopShell::toggleWindow() {
  // Strictly under 400 ms: a blur 399 ms ago counts as recent, one 400 ms ago does not.
  const bool recentlyBlurred = _lastBlurAt.has_value() && _time.now() - *_lastBlurAt < kRecentBlur;
  auto visible = window(QStringLiteral("isVisible"));
  // A visible window hides if it blurred recently, since the tray click itself takes the focus;
  // otherwise it hides only while focused. A hidden one is always shown.
  bool hide = (co_await visible).toBool();
  if (hide && !recentlyBlurred) {
    auto focused = window(QStringLiteral("isFocused"));
    hide = (co_await focused).toBool();
  }
  if (hide) {
    auto hiding = window(QStringLiteral("hide"));
    co_await hiding;
  } else {
    auto showing = showWindow();
    co_await showing;
  }
}

// ---- The home screen ----

void DesktopShell::attachHome(ShellHome* controller, ConnectAction connectAction) {
  // Drops the current binding's subscriptions first; a null controller leaves the shell unbound.
  detachHome(_controller);
  if (controller == nullptr) return;
  _controller = controller;
  _connectAction = std::move(connectAction);
  // Both subscriptions use this shell as their context, so they end with it.
  _changeSubscription = connect(&controller->notifier(), &Observable::changed, this, [this] { _onControllerChanged(); });
  _eventSubscription = controller->events().listen(this, [this](const VudEdeEvent& event) { _onControllerEvent(event); });
  startDetached(_renderTray());
  // Attempted on every attach, but _maybeAutoConnect acts only on the first of the process.
  startDetached(_maybeAutoConnect(controller));
}

void DesktopShell::detachHome(ShellHome* controller) {
  // A late detach from a controller that was already replaced leaves the current binding alone.
  if (controller == nullptr || controller != _controller) return;
  disconnect(_changeSubscription);
  disconnect(_eventSubscription);
  _controller = nullptr;
  _connectAction = nullptr;
  // The tray is rendered again without a controller.
  startDetached(_renderTray());
}

void DesktopShell::_onControllerChanged() { startDetached(_renderTray()); }

void DesktopShell::_onControllerEvent(const VudEdeEvent& event) {
  // A new server or a review request is no reason to interrupt the user.
  if (dynamic_cast<const ServerChangedEvent*>(&event) != nullptr ||
      dynamic_cast<const ReviewPromptEvent*>(&event) != nullptr) {
    return;
  }
  // Every other controller event restores, shows and focuses the window.
  startDetached(showWindow());
}

QCoro::Task<void> DesktopShell::_maybeAutoConnect(ShellHome* controller) {
  // Only the first attach of the process counts, whatever the switch says.
  if (_autoConnectTried) co_return;
  // Set before the first await, so a second attach during the wait never starts another attempt,
  // even when the switch is off.
  _autoConnectTried = true;
  std::weak_ptr<int> life = _life;
  auto on = connectOnLaunch();
  if (!co_await on || life.expired()) co_return;
  // Waits 2000 ms: at 1999 ms nothing has happened; at 2000 ms the connect goes ahead.
  co_await _time.delay(kAutoConnectDelay);
  if (life.expired()) co_return;
  bool running = false;
  try {
    auto ask = _isEngineRunning();
    running = co_await ask;
  } catch (...) {
    running = false;  // an unanswered question counts as not running
  }
  // Gives up if the engine already runs or the binding changed or ended during the waits.
  if (life.expired() || running || controller != _controller || !_connectAction) co_return;
  if (isBusyOrConnected(_controller->phase())) co_return;
  // The action is copied so it runs on its own copy even if calling it replaces _connectAction.
  const ConnectAction action = _connectAction;
  action();
}

QCoro::Task<bool> DesktopShell::connectOnLaunch() {
  auto open = Preferences::instance();
  std::shared_ptr<Preferences> prefs = co_await open;
  // An unset switch reads as off.
  co_return prefkeys::read(*prefs, prefkeys::kDesktopConnectOnLaunch).value_or(false);
}

QCoro::Task<void> DesktopShell::setConnectOnLaunch(bool on) {
  auto open = Preferences::instance();
  std::shared_ptr<Preferences> prefs = co_await open;
  auto write = prefs->setBool(prefkeys::name(prefkeys::kDesktopConnectOnLaunch), on);
  co_await write;
}

// ---- Texts ----

const AppLocalizations& DesktopShell::_strings() const {
  // Order of choice: the nearest localization scope above the navigator's screen, then a supported
  // locale with the system's language, then English.
  if (QWidget* context = DeepLinkService::navigatorKey.currentContext()) {
    if (LocalizationScope* scope = LocalizationScope::nearest(context)) return scope->catalogue();
  }
  const QString platform = canonicalLanguageCode(systemLocaleSource().language);
  for (const LocaleCode& locale : AppLocalizations::supportedLocales()) {
    if (canonicalLanguageCode(locale.language) == platform) return lookupAppLocalizations(locale);
  }
  return lookupAppLocalizations(LocaleCode{QStringLiteral("en"), {}, {}});
}

}  // namespace ostrel::ui
