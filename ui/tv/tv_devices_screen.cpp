/*
 * Lists the account's devices on a TV and lets the user remove any device except the current one.
 * build puts an empty body in a titled TvScaffold and starts _load. render replaces the body's
 * view with the loading, error or list view, chosen from _loading, _error and _devices. _load tags
 * each run with _loadGeneration so that only the newest answer is drawn, then syncs the blocked
 * flag. _remove asks for confirmation and sets _removingDeviceId so that the row's button spins.
 * It then deletes the device for the captured session and reloads on success. _blockedForm changes
 * only the header text.
 */
#include "ui/tv/tv_devices_screen.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ui/foundation/debug_log.h"
#include "ui/foundation/navigator.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/build_under_scope.h"
#include "ui/l10n/localization_scope.h"
#include "ui/telemetry/analytics.h"
#include "ui/theme/icon_label.h"
#include "ui/theme/spinner.h"
#include "ui/theme/widget_looks.h"
#include "ui/tv/tv_button.h"
#include "ui/tv/tv_dialog.h"
#include "ui/tv/tv_focus.h"
#include "ui/tv/tv_look.h"
#include "ui/tv/tv_scaffold.h"
#include "ui/tv/tv_snack.h"
#include "ui/tv/tv_text.h"

namespace ostrel::ui {
namespace {

}  // namespace

Icon tvDeviceIcon(const QString& shownName) {
  // This is a case-insensitive substring test: "Living room TV" gives Icon::tv, and "Work laptop"
  // gives Icon::device.
  return shownName.toLower().contains(QStringLiteral("tv")) ? Icon::tv : Icon::device;
}

TvDevicesScreen::TvDevicesScreen(bool blockedForm, QWidget* parent) : QWidget(parent), _blockedForm(blockedForm) {
  setObjectName(QStringLiteral("tv-devices"));
  buildOnceUnderScope(this, [this](LocalizationScope& scope) { build(scope); });
}

void TvDevicesScreen::build(LocalizationScope& scope) {
  // Kept as a pointer because render rebuilds the views long after build returns.
  _texts = &scope.catalogue();
  _body = new QWidget;
  auto* layout = new QVBoxLayout(_body);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->addWidget(new TvScaffold(_texts->devicesLabel(), _body));
  (void)_load();
}

void TvDevicesScreen::render() {
  // Calls made before build has made the body do nothing.
  if (_body == nullptr) return;
  if (_view) {
    // Later: the old view may hold the button whose action runs this.
    _view->hide();
    _view->setParent(nullptr);
    _view->deleteLater();
  }
  // Loading wins over error, and error wins over the list.
  _view = _loading ? loadingView() : _error ? errorView() : listView();
  _body->layout()->addWidget(_view);
}

QWidget* TvDevicesScreen::loadingView() {
  auto* view = new QWidget(_body);
  view->setObjectName(QStringLiteral("tv-devices-loading"));
  auto* layout = new QVBoxLayout(view);
  layout->addStretch(1);
  layout->addWidget(new Spinner(QColor::fromRgba(tvColors::accent), 48, 4, view), 0, Qt::AlignHCenter);
  layout->addStretch(1);
  return view;
}

QWidget* TvDevicesScreen::errorView() {
  auto* view = new QWidget(_body);
  view->setObjectName(QStringLiteral("tv-devices-error"));
  auto* layout = new QVBoxLayout(view);
  layout->setSpacing(0);
  layout->addStretch(1);
  auto* text = tvText(view, QStringLiteral("tv-devices-error-text"), _texts->devicesError(), 20, QFont::Normal,
                      0xFFFFFFFF);
  text->setAlignment(Qt::AlignHCenter);
  layout->addWidget(text);
  layout->addSpacing(18);
  QPointer<TvDevicesScreen> self(this);
  // The retry runs _load, which replaces this view during the button's own action; render defers
  // the deletion for that reason.
  layout->addWidget(new TvButton(_texts->tryAgain(), [self] {
    if (self) (void)self->_load();
  }, {.autofocus = true, .height = 60, .key = QStringLiteral("tv-devices-retry")}), 0, Qt::AlignHCenter);
  layout->addStretch(1);
  return view;
}

QWidget* TvDevicesScreen::listView() {
  auto* view = new QWidget(_body);
  view->setObjectName(QStringLiteral("tv-devices-list-view"));
  auto* row = new QHBoxLayout(view);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(36);

  auto* header = tvText(view, QStringLiteral("tv-devices-header"),
                        _blockedForm ? _texts->deviceLimitBlockedBody(static_cast<int>(_limit))
                                     : _texts->devicesAllowed(static_cast<int>(_limit)),
                        18, QFont::Normal, 0xFFFFFFFF);
  // The header column has a fixed width, and the scrolling list takes the rest of the row.
  header->setFixedWidth(kColumnWidth);
  row->addWidget(header, 0, Qt::AlignTop);

  auto* list = new QWidget;
  // Makes arrow keys search the device rows before anything outside the list.
  markTvFocusGroup(list);
  auto* rows = new QVBoxLayout(list);
  rows->setContentsMargins(0, 0, 8, 0);
  rows->setSpacing(12);
  // With no devices, the list shows the empty text but keeps its scroll area.
  if (_devices.empty()) {
    rows->addWidget(tvText(list, QStringLiteral("tv-devices-empty"), _texts->devicesEmpty(), 18, QFont::Normal,
                           tvColors::secondaryText));
  }
  // The first device that can go takes the focus first.
  bool focusTaken = false;
  for (const DeviceRecord& device : _devices) {
    // The first device that is not the current one gets autofocus. For [current A, B, C], B is
    // focused; with only the current device, no row takes focus.
    const bool first = !device.current && !focusTaken;
    focusTaken = focusTaken || first;
    rows->addWidget(deviceRow(device, first, list));
  }
  rows->addStretch(1);
  auto* scroll = tvScrollArea(list, view);
  scroll->setObjectName(QStringLiteral("tv-devices-list"));
  row->addWidget(scroll, 1);
  return view;
}

QWidget* TvDevicesScreen::deviceRow(const DeviceRecord& device, bool focusFirst, QWidget* parent) {
  auto* card = new QFrame(parent);
  // The name is built from the device id and is also the style sheet's selector, so the rounded
  // surface applies to this card alone.
  card->setObjectName(QStringLiteral("tv-device-") + device.deviceId);
  card->setStyleSheet(QStringLiteral("QFrame#%1 { background:%2; border-radius:18px; }")
                          .arg(card->objectName(), QColor::fromRgba(tvColors::surface).name()));
  auto* layout = new QHBoxLayout(card);
  layout->setContentsMargins(20, 8, 12, 8);
  layout->setSpacing(16);

  const QString name = deviceTitle(device, *_texts);
  auto* icon = iconLabel(tvDeviceIcon(name), 30, device.active ? tvColors::lightAccent : tvColors::secondaryText, card);
  icon->setObjectName(QStringLiteral("tv-device-icon"));
  icon->setProperty("icon", static_cast<int>(tvDeviceIcon(name)));
  layout->addWidget(icon);

  auto* texts = new QVBoxLayout;
  texts->setSpacing(4);
  auto* title = new ElidedLabel(name, card);
  title->setObjectName(QStringLiteral("tv-device-name"));
  title->setFont(sizedFont(title, 20, QFont::Bold));
  title->setStyleSheet(QStringLiteral("background:transparent;color:#FFFFFF;"));
  texts->addWidget(title);
  auto* status = new QHBoxLayout;
  status->setSpacing(0);
  if (device.current) {
    // Only the current device gets the "this device · " prefix before its activity.
    status->addWidget(tvText(card, QStringLiteral("tv-device-this"), _texts->deviceThis() + QStringLiteral(" · "), 16,
                             QFont::Normal, tvColors::secondaryText, false));
  }
  status->addWidget(tvText(card, QStringLiteral("tv-device-activity"),
                           device.active ? _texts->deviceActive() : _texts->deviceInactive(), 16, QFont::Normal,
                           device.active ? tvColors::lightAccent : tvColors::danger, false));
  status->addStretch(1);
  texts->addLayout(status);
  layout->addLayout(texts, 1);

  // The current device gets a lock instead of Remove, and _remove refuses it as well.
  if (device.current) {
    auto* lock = iconLabel(Icon::lock, 26, tvColors::secondaryText, card);
    lock->setObjectName(QStringLiteral("tv-device-lock"));
    layout->addWidget(lock);
  } else {
    QPointer<TvDevicesScreen> self(this);
    // The record is captured by value, so the action keeps its own copy after the row is rebuilt.
    layout->addWidget(new TvButton(_texts->remove(), [self, device] {
      if (self) (void)self->_remove(device);
    }, {.icon = Icon::unlink, .autofocus = focusFirst, .style = TvButtonStyle::danger,
        .busy = _removingDeviceId == device.deviceId,
        .height = 52, .key = QStringLiteral("tv-device-remove-") + device.deviceId}));
  }
  return card;
}

QCoro::Task<void> TvDevicesScreen::_load() {
  // The generation is taken first, so any load started later makes this one stale.
  const int generation = ++_loadGeneration;
  _loading = true;
  _error = false;
  render();
  QPointer<TvDevicesScreen> self(this);
  // One snapshot serves both the fetch and the blocked-flag sync.
  const std::optional<AccountSessionSnapshot> session = Account::captureSession();
  // With no session there is nothing to fetch, so the error view shows at once.
  if (!session) {
    _loading = false;
    _error = true;
    render();
    co_return;
  }
  auto fetching = fetchDeviceList(*session, QStringLiteral("tv devices"));
  std::optional<DeviceList> fetched = co_await fetching;
  if (!isMounted(self) || generation != _loadGeneration) co_return;  // gone, or a later load shows
  // No list (no answer, or one for a session that has since changed): the
  // error view lets the user load the current session's one.
  if (!fetched) {
    _loading = false;
    _error = true;
    render();
    co_return;
  }
  DeviceList list = std::move(*fetched);
  _loading = false;
  // The list is copied into the screen's fields before it is moved into the sync.
  _devices = list.devices;
  _limit = list.limit;
  render();
  // A failed sync is only logged; the list already drawn stays.
  try {
    auto sync = syncDeviceBlocked(*session, std::move(list));
    co_await sync;
  } catch (...) {
    debugLog("tv devices", "storing the blocked flag failed: " + errorText(std::current_exception()));
  }
}

QCoro::Task<void> TvDevicesScreen::_remove(DeviceRecord device) {
  // #1 One removal at a time, of a device with an id.
  if (device.current || device.deviceId.isEmpty() || _removingDeviceId) co_return;
  QPointer<TvDevicesScreen> self(this);
  // #2 The dangerous question, its focus on cancel.
  auto ask = showTvDialog(this, _texts->deviceRemoveTitle(), _texts->deviceRemoveBody(), _texts->remove(),
                          _texts->cancel(), true);
  // While the dialog waits, the screen may close or another removal may start, so both are checked
  // again afterwards.
  const bool confirmed = co_await ask;
  // #3 The session it runs for.
  if (!confirmed || !isMounted(self) || self->_removingDeviceId) co_return;
  const std::optional<AccountSessionSnapshot> session = Account::captureSession();
  if (!session) co_return;
  // #4 Marked and drawn, #5 asked.
  self->_removingDeviceId = device.deviceId;
  self->render();
  auto request = deleteDeviceForSession(*session, device.deviceId);
  const DeviceDeleteOutcome outcome = co_await request;
  // #6 Only for the same session on a screen still shown; the mark goes in
  // any case, so no row keeps spinning after a change of session.
  if (!isMounted(self)) co_return;
  self->_removingDeviceId.reset();
  self->render();
  // A stale session gets no snack and no reload.
  if (outcome == DeviceDeleteOutcome::staleSession) co_return;
  if (outcome == DeviceDeleteOutcome::failed) {
    showTvSnack(self, self->_texts->deviceRemoveFailed());
    co_return;
  }
  // Only a removal that succeeded is logged; "current" is always false because the current device
  // never reaches this point.
  Analytics::log(QStringLiteral("device_removed"), Json{{"current", false}});
  showTvSnack(self, self->_texts->deviceRemoved());
  // Reloads so the removed device disappears, starting again from the loading view.
  auto reload = self->_load();
  co_await reload;
}

}  // namespace ostrel::ui
