/*
 * Builds the settings page inside a scroll area and rebuilds the whole page from `_state` on every
 * render, keeping the scroll position. Asynchronous helpers read or write a setting, update
 * `_state`, and call render again. Each one that touches the screen after an await first checks
 * that the screen still exists, through a QPointer. Other pages and actions come from the deps,
 * with fallbacks where the header names them. Service writes go through a serial chain, so the
 * switches show the last answer.
 */
#include "ui/settings_screens/pet_settings_screen.h"

#include <QEvent>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QUrl>
#include <QVBoxLayout>

#include "ui/account/account.h"
#include "ui/actions/account_actions.h"
#include "ui/devices/add_device_screen.h"
#include "ui/devices/device_list.h"
#include "ui/devices/devices_screen.h"
#include "ui/foundation/debug_log.h"
#include "ui/foundation/navigator.h"
#include "ui/foundation/safe_url_launcher.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/build_under_scope.h"
#include "ui/l10n/localization_scope.h"
#include "ui/records/deployment_settings.h"
#include "ui/settings/app_config.h"
#include "ui/settings/settings.h"
#include "ui/settings_screens/profile_screen.h"
#include "ui/settings_screens/settings_rows.h"
#include "ui/settings_screens/split_tunnel_screen.h"
#include "ui/shell/desktop_shell.h"
#include "ui/theme/page_content.h"
#include "ui/theme/page_title_bar.h"
#include "ui/theme/pet_theme.h"
#include "ui/theme/widget_looks.h"

namespace ostrel::ui {
namespace {

// A switch showing `value`; none: off and disabled. A click asks `onFlip`.
PetSwitch* switchFor(std::optional<bool> value, const QString& key, std::function<void(bool)> onFlip) {
  // Given none, the switch shows off and cannot be flipped, e.g. while the service has not
  // answered.
  auto* control = new PetSwitch;
  control->setObjectName(key);
  control->setValue(value.value_or(false));
  control->setEnabled(value.has_value());
  // The switch asks to toggle, and `onFlip` decides; the shown value changes only when a later
  // render reads new state.
  QObject::connect(control, &PetSwitch::toggleRequested, control, std::move(onFlip));
  return control;
}

}  // namespace

PetSettingsScreen::PetSettingsScreen(PetSettingsDeps deps, QWidget* parent) : QWidget(parent), _deps(std::move(deps)) {
  setObjectName(QStringLiteral("pet-settings"));
  buildOnceUnderScope(this, [this](LocalizationScope& scope) { build(scope); });
}

DesktopShell& PetSettingsScreen::shell() { return _deps.shell ? *_deps.shell : DesktopShell::instance(); }

void PetSettingsScreen::build(LocalizationScope& scope) {
  // render dereferences `_texts`, so it must be set before the first render.
  _texts = &scope.catalogue();

  auto [content, column] = pageContent(QStringLiteral("pet-settings-content"), petColors::page);
  column->addWidget(new PageTitleBar(_texts->petSettingsTitle(), QStringLiteral("pet-settings"), {.centred = true},
                                     content));
  _scroll = plainScrollArea(content);
  _scroll->setObjectName(QStringLiteral("pet-settings-scroll"));
  column->addWidget(_scroll, 1);
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->addWidget(content);

  // The page is redrawn whenever tracker blocking changes, including changes made elsewhere.
  Settings::blockTrackers.listen(this, [this](bool) { render(); });
  render();
  (void)_loadDesktopSettings();
  QPointer<PetSettingsScreen> self(this);
  // The QR row appears only if this dep is bound and answers true; an exception counts as
  // unavailable.
  if (_deps.qrScanAvailable) {
    [](QPointer<PetSettingsScreen> self, std::function<QCoro::Task<bool>()> ask) -> QCoro::Task<void> {
      bool available = false;
      try {
        auto answer = ask();
        available = co_await answer;
      } catch (...) {
        available = false;
      }
      // The screen may have closed while the answer was awaited.
      if (!isMounted(self)) co_return;
      self->_state.qrScanAvailable = available;
      self->render();
    }(self, _deps.qrScanAvailable);
  }
}

void PetSettingsScreen::render() {
  // Calls that arrive before build has made the scroll area do nothing.
  if (_scroll == nullptr) return;
  // Read before the page is replaced and restored at the end, so a rebuild does not jump to the
  // top.
  const int at = _scroll->verticalScrollBar()->value();
  if (QWidget* old = _scroll->takeWidget()) {
    old->hide();
    old->deleteLater();  // later: one of its switches may be what runs this
  }
  const AppLocalizations& t = *_texts;
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("pet-settings-page"));
  auto* cards = new QVBoxLayout(page);
  cards->setContentsMargins(16, 8, 16, 24);
  cards->setSpacing(16);

  std::vector<QWidget*> first;
  first.push_back(settingsRow({.key = "profile", .emoji = QStringLiteral("👤"), .title = t.profileTitle(),
                               .value = t.deleteAccount(), .chevron = true,
                               .onTap = [this] {
                                 // Uses the bound profile page, or a ProfileScreen when none is
                                 // bound.
                                 _push(_deps.profilePage ? _deps.profilePage() : new ProfileScreen);
                               }}));
  first.push_back(settingsRow({.key = "trackers", .emoji = QStringLiteral("🛡"), .title = t.petSetBlockers(),
                               .trailing = switchFor(Settings::blockTrackers.value(), "settings-switch-trackers",
                                                     [this](bool on) { (void)_applyTrackers(on); })}));
  // The limit shows only below kUnlimitedDevices; for example, 5 shows the limit text, while an
  // unlimited account shows no value.
  const qint64 limit = Account::deviceLimit();
  first.push_back(settingsRow({.key = "devices", .emoji = QStringLiteral("📱"), .title = t.devicesLabel(),
                               .value = limit < kUnlimitedDevices ? t.v3TxtDevicesLimit(limit) : QString(),
                               .chevron = true, .onTap = [this] { _push(new DevicesScreen); }}));
  first.push_back(settingsRow({.key = "add-device", .emoji = QStringLiteral("➕"), .title = t.addDeviceTitle(),
                               .chevron = true, .onTap = [this] { _push(new AddDeviceScreen); }}));
  if (_state.qrScanAvailable) {
    first.push_back(settingsRow({.key = "qr", .emoji = QStringLiteral("📷"), .title = t.qrScanTitle(), .chevron = true,
                                 .onTap = [this] { if (_deps.scanQr) (void)_deps.scanQr(this); }}));
  }
  first.push_back(settingsRow({.key = "split", .emoji = QStringLiteral("🌐"), .title = t.splitTitle(),
                               .value = t.petSetSplitValue(), .chevron = true,
                               .onTap = [this] { _push(new SplitTunnelScreen); }}));
  first.push_back(settingsRow({.key = "protocol", .emoji = QStringLiteral("⚙️"), .title = t.statProtocol(),
                               .value = t.petSetProtocolValue()}));
  first.push_back(settingsRow({.key = "support", .emoji = QStringLiteral("💬"), .title = t.support(),
                               .value = DeploymentSettings::current().supportEmail, .chevron = true,
                               .onTap = [this] { (void)_contactSupport(); }}));
  first.push_back(settingsRow({.key = "diagnostics", .emoji = QStringLiteral("🩺"), .title = t.diagnosticsTitle(),
                               .chevron = true,
                               .onTap = [this] { if (_deps.diagnosticsPage) _push(_deps.diagnosticsPage()); }}));
  cards->addWidget(settingsCard(QStringLiteral("pet-settings-account"), first, page));
  cards->addWidget(_windowsSection(page));

  // Captured by value, so a tap opens the legal page for the locale that was current when the page
  // was drawn.
  const QString language = t.localeName();
  cards->addWidget(settingsCard(
      QStringLiteral("pet-settings-legal"),
      {settingsRow({.key = "theme", .emoji = QStringLiteral("🌙"), .title = t.petSetTheme(),
                    .value = t.petSetThemeValue()}),
       settingsRow({.key = "terms", .emoji = QStringLiteral("📄"), .title = t.termsOfService(), .chevron = true,
                    .onTap = [this, language] { (void)openLegal(AppConfig::termsUrlFor(language)); }}),
       settingsRow({.key = "privacy", .emoji = QStringLiteral("📜"), .title = t.privacyPolicy(), .chevron = true,
                    .onTap = [this, language] { (void)openLegal(AppConfig::privacyUrlFor(language)); }})},
      page));
  const QString footerStyle = QStringLiteral("color:%1;font-size:12px;").arg(cssColor(QColor::fromRgba(petColors::muted)));
  QLabel* footer = plainLabel(page, "pet-settings-footer", footerStyle);
  footer->setText(t.petSetFooter());
  footer->setAlignment(Qt::AlignHCenter);
  cards->addWidget(footer);
  cards->addStretch(1);
  _scroll->setWidget(page);
  page->setAutoFillBackground(false);
  // Restored after the new page is set, so the position applies to the rebuilt content.
  _scroll->verticalScrollBar()->setValue(at);
}

QWidget* PetSettingsScreen::_windowsSection(QWidget* parent) {
  const AppLocalizations& t = *_texts;
  // While the service has not answered, both service switches are disabled.
  const std::optional<WindowsServiceSettings>& service = _state.serviceSettings;
  // The member pointer picks killSwitch or allowLan from the same optional report.
  auto serviceValue = [&service](bool WindowsServiceSettings::*flag) {
    return service ? std::optional<bool>((*service).*flag) : std::nullopt;
  };
  return settingsCard(
      QStringLiteral("pet-settings-desktop"),
      {settingsRow({.key = "launch", .emoji = QStringLiteral("🚀"), .title = t.winLaunchAtStartup(),
                    .trailing = switchFor(_state.launchAtStartup, "settings-switch-launch",
                                          [this](bool on) { (void)_setLaunchAtStartup(on); })}),
       settingsRow({.key = "connect", .emoji = QStringLiteral("⚡"), .title = t.winConnectOnLaunch(),
                    .trailing = switchFor(_state.connectOnLaunch, "settings-switch-connect",
                                          [this](bool on) { (void)_setConnectOnLaunch(on); })}),
       settingsRow({.key = "kill-switch", .emoji = QStringLiteral("🧱"), .title = t.winKillSwitch(),
                    .trailing = switchFor(serviceValue(&WindowsServiceSettings::killSwitch), "settings-switch-kill",
                                          [this](bool on) { (void)_setServiceSettings(on, std::nullopt); })}),
       settingsRow({.key = "lan", .emoji = QStringLiteral("🖨"), .title = t.winAllowLan(),
                    .trailing = switchFor(serviceValue(&WindowsServiceSettings::allowLan), "settings-switch-lan",
                                          [this](bool on) { (void)_setServiceSettings(std::nullopt, on); })})},
      parent);
}

void PetSettingsScreen::_push(QWidget* page) {
  // Outside a navigator nothing would own `page`, so it is deleted here.
  Navigator* navigator = Navigator::of(this);
  if (navigator == nullptr) {
    delete page;
    return;
  }
  QPointer<PetSettingsScreen> self(this);
  // Completes when the pushed route is closed.
  auto closed = navigator->push(page).result();
  // Coming back redraws from the state (the session's device limit is read again).
  [](QPointer<PetSettingsScreen> self, QCoro::Task<QVariant> closed) -> QCoro::Task<void> {
    // The QPointer lets the redraw be skipped if the screen is gone by the time the route closes.
    co_await closed;
    if (isMounted(self)) self->render();
  }(self, std::move(closed));
}

// The three reads run one after another, and a failure turns a value into false or none. `_state`
// is written once at the end, so a single render shows all three together.
QCoro::Task<void> PetSettingsScreen::_loadDesktopSettings() {
  QPointer<PetSettingsScreen> self(this);
  DesktopShell& desktop = shell();
  bool launch = false;
  try {
    auto read = desktop.launchAtStartupEnabled();
    launch = co_await read;
  } catch (...) {
    launch = false;
  }
  bool connectOnLaunch = false;
  try {
    auto read = desktop.connectOnLaunch();
    connectOnLaunch = co_await read;
  } catch (...) {
    connectOnLaunch = false;
  }
  std::optional<WindowsServiceSettings> service;
  try {
    auto read = WindowsService::getSettings();
    service = co_await read;
  } catch (...) {
    service.reset();  // not installed, not running, no answer: the switches stay off
  }
  if (!isMounted(self)) co_return;
  _state.launchAtStartup = launch;
  _state.connectOnLaunch = connectOnLaunch;
  _state.serviceSettings = service;
  render();
}

QCoro::Task<void> PetSettingsScreen::_setServiceSettings(std::optional<bool> killSwitch, std::optional<bool> allowLan) {
  QPointer<PetSettingsScreen> self(this);
  // One call at a time: what the switches show is the answer to the last call.
  auto write = _serviceWrites.enqueue<WindowsServiceSettings>(
      [killSwitch, allowLan] { return WindowsService::setSettings(killSwitch, allowLan); });
  try {
    const WindowsServiceSettings answer = co_await write;
    if (!isMounted(self)) co_return;
    // The service's answer, not the flipped value, is what the switches show.
    _state.serviceSettings = answer;
    render();
  } catch (...) {
    if (!isMounted(self)) co_return;
    debugLog("settings", "changing a service setting failed: " + errorText(std::current_exception()));
    // On failure, `_state` is unchanged, so the next render keeps the previous values.
    snack(_texts->winSettingFailed());
  }
}

// Stores the choice, then reloads the VPN if it is running, then redraws; the blockTrackers
// listener also redraws on the change.
QCoro::Task<void> PetSettingsScreen::_applyTrackers(bool on) {
  QPointer<PetSettingsScreen> self(this);
  auto store = Settings::setBlockTrackers(on);
  co_await store;
  auto reload = AccountActions::reloadVpnIfRunning();
  co_await reload;
  if (isMounted(self)) render();
}

// The chosen value is shown at once, then the real one is re-read. For example, if the write fails
// and the read answers false, the switch turns back off.
QCoro::Task<void> PetSettingsScreen::_setLaunchAtStartup(bool on) {
  QPointer<PetSettingsScreen> self(this);
  _state.launchAtStartup = on;
  render();
  DesktopShell& desktop = shell();
  try {
    auto write = desktop.setLaunchAtStartup(on);
    co_await write;
  } catch (...) {
    // The re-read below shows what holds.
  }
  bool now = false;
  try {
    auto read = desktop.launchAtStartupEnabled();
    now = co_await read;
  } catch (...) {
    now = false;
  }
  if (!isMounted(self)) co_return;
  _state.launchAtStartup = now;
  render();
}

// Nothing touches the screen after the await, so no existence check is needed here.
QCoro::Task<void> PetSettingsScreen::_setConnectOnLaunch(bool on) {
  _state.connectOnLaunch = on;
  render();
  try {
    auto write = shell().setConnectOnLaunch(on);
    co_await write;
  } catch (...) {
    // The chosen value stays on screen; the next start reads what was stored.
  }
}

// An unbound dep, a false answer or an exception all lead to the support fallback snack.
QCoro::Task<void> PetSettingsScreen::_contactSupport() {
  QPointer<PetSettingsScreen> self(this);
  bool opened = false;
  if (_deps.contactSupport) {
    try {
      auto open = _deps.contactSupport(*_texts);
      opened = co_await open;
    } catch (...) {
      opened = false;
    }
  }
  if (!opened && isMounted(self)) snack(AccountActions::supportFallback(*_texts));
}

QCoro::Task<void> PetSettingsScreen::openLegal(QString url) {
  try {
    // The launcher's bool answer is ignored; only an exception is caught.
    auto open = _deps.openUrl ? _deps.openUrl(QUrl(url)) : safeLaunchUrl(QUrl(url));
    co_await open;
  } catch (...) {
    // Nothing is shown when the page cannot be opened.
  }
}

}  // namespace ostrel::ui
