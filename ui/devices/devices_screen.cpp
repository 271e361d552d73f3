/*
 * Builds the devices page: a title bar over a body whose single view render() swaps between a
 * spinner, an error view with a retry button, and a scrolling list of device cards under a header
 * with the account's limit. _load() captures the account session, fetches the list, writes it into
 * _state, re-renders and then syncs the session's device-blocked flag; _remove() asks for
 * confirmation, deletes through a captured session and reloads after a confirmed deletion. After
 * each await both coroutines first check that the screen still exists, and _load also drops
 * answers of a superseded generation. Every view is rebuilt from _state, so each change of state
 * is followed by render().
 */
#include "ui/devices/devices_screen.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/api/api_client.h"
#include "ui/foundation/debug_log.h"
#include "ui/foundation/icons.h"
#include "ui/foundation/navigator.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/build_under_scope.h"
#include "ui/l10n/localization_scope.h"
#include "ui/telemetry/analytics.h"
#include "ui/theme/alert_dialog.h"
#include "ui/theme/busy_spinner.h"
#include "ui/theme/page_content.h"
#include "ui/theme/page_title_bar.h"
#include "ui/theme/pet_theme.h"
#include "ui/theme/pull_to_refresh.h"
#include "ui/theme/reading_margins.h"
#include "ui/theme/widget_looks.h"
#include "ui/ui_v3/ui_v3.h"

namespace ostrel::ui {
namespace {

// A chip: the text in `colour` at a small size on the same colour at 15 %.
QLabel* chip(const QString& text, QRgb colour, const char* key, QWidget* parent) {
  // The background is the same colour at 15 % alpha, so text and fill always match in hue.
  QColor back = QColor::fromRgba(colour);
  back.setAlphaF(0.15f);
  auto* label = plainLabel(parent, key);
  label->setText(text);
  label->setStyleSheet(QStringLiteral("QLabel { color:%1; background:%2; font-size:%3; font-weight:600; "
                                      "border-radius:8px; padding:2px 8px; }")
                           .arg(cssColor(QColor::fromRgba(colour)), cssColor(back), cssFontSize(11.5)));
  // The colour is kept as a property so it can be read back from the widget; the screen tests read
  // it to check a chip's colour.
  label->setProperty("chipColour", QVariant::fromValue(colour));
  // Fixed in both directions so a chip keeps the width of its text instead of stretching across
  // the row.
  label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  return label;
}

// Plain text of `px` logical pixels in `colour`, as style-sheet text.
QString textStyle(qreal px, QRgb colour) {
  return QStringLiteral("color:%1;font-size:%2;").arg(cssColor(QColor::fromRgba(colour)), cssFontSize(px));
}

// The pixmap is drawn at the parent's device pixel ratio, or 1.0 without a parent; the icon and
// its colour are also stored as properties so they can be read back from the label.
QLabel* iconLabel(Icon icon, int size, QRgb colour, const char* key, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(key));
  label->setPixmap(iconPixmap(icon, size, QColor::fromRgba(colour), parent ? parent->devicePixelRatioF() : 1.0));
  label->setFixedSize(size, size);
  label->setStyleSheet(QStringLiteral("background:transparent;"));
  label->setProperty("icon", static_cast<int>(icon));
  label->setProperty("iconColour", QVariant::fromValue(colour));
  return label;
}

}  // namespace

DevicesScreen::DevicesScreen(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("devices"));
  // The skin stays off in this build; it is consulted all the same.
  (void)UiV3::enabled();
  // build() runs under the localization scope, which it needs for _texts; until it has run, _body
  // is null and render() does nothing.
  buildOnceUnderScope(this, [this](LocalizationScope& scope) { build(scope); });
}

void DevicesScreen::build(LocalizationScope& scope) {
  // Every view reads its texts through this pointer into the scope's catalogue, so it is set
  // before the first render.
  _texts = &scope.catalogue();

  auto [content, column] = pageContent(QStringLiteral("devices-content"), petColors::page);
  column->addWidget(new PageTitleBar(_texts->devicesLabel(), QStringLiteral("devices"), {}, content));
  _body = new QWidget(content);
  _body->setObjectName(QStringLiteral("devices-body"));
  auto* bodyLayout = new QVBoxLayout(_body);
  bodyLayout->setContentsMargins(0, 0, 0, 0);
  // The stretch of 1 lets the body take all the height left under the title bar.
  column->addWidget(_body, 1);

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->addWidget(new UiV3Themed(content));
  // _state.loading starts true, so this first render shows the spinner until the load that follows
  // renders again.
  render();
  (void)_load();
}

void DevicesScreen::render() {
  // Before build() has run there is no body to put a view in.
  if (_body == nullptr) return;
  // _view is a QPointer, so a view that has already been deleted reads as null and is skipped.
  if (_view) {
    // Later: the old view may be the one whose pull or button runs this.
    _view->hide();
    // Taken out of _body at once, so the body's layout holds only the view added below.
    _view->setParent(nullptr);
    _view->deleteLater();
  }
  // Loading wins over error, and error over the list; a retry sets loading true and error false,
  // so the spinner shows until the answer.
  _view = _state.loading ? loadingView() : _state.error ? errorView() : listView();
  _body->layout()->addWidget(_view);
}

QWidget* DevicesScreen::loadingView() {
  auto* view = new QWidget(_body);
  view->setObjectName(QStringLiteral("devices-loading"));
  auto* layout = new QVBoxLayout(view);
  layout->addStretch(1);
  layout->addWidget(new BusySpinner(QColor::fromRgba(petColors::accent), view, 36), 0, Qt::AlignHCenter);
  layout->addStretch(1);
  return view;
}

QWidget* DevicesScreen::errorView() {
  auto* view = new QWidget(_body);
  view->setObjectName(QStringLiteral("devices-error"));
  auto* layout = new QVBoxLayout(view);
  layout->setContentsMargins(32, 0, 32, 0);
  layout->setSpacing(14);
  layout->addStretch(1);
  layout->addWidget(iconLabel(Icon::cloudOff, 56, petColors::muted, "devices-error-icon", view), 0, Qt::AlignHCenter);
  QLabel* text = plainLabel(view, "devices-error-text",
                            textStyle(15, petColors::secondaryInk));
  text->setText(_texts->devicesError());
  text->setWordWrap(true);
  text->setAlignment(Qt::AlignHCenter);
  layout->addWidget(text);
  auto* retry = new QPushButton(_texts->renew(), view);
  retry->setObjectName(QStringLiteral("devices-retry"));
  setPetRole(retry, PetRole::filledButton);
  retry->setCursor(Qt::PointingHandCursor);
  // A retry is a fresh load with a new generation, so an older load still in flight cannot
  // overwrite its result.
  connect(retry, &QPushButton::clicked, this, [this] { (void)_load(); });
  layout->addWidget(retry, 0, Qt::AlignHCenter);
  layout->addStretch(1);
  return view;
}

QWidget* DevicesScreen::listView() {
  // The scroll area itself is the list view; its inner widget stacks the header, then the empty
  // note or the rows, then a stretch that keeps the cards at the top.
  QScrollArea* scroll = plainScrollArea(_body);
  scroll->setObjectName(QStringLiteral("devices-list"));
  auto* list = new QWidget;
  auto* rows = new QVBoxLayout(list);
  rows->setContentsMargins(16, 8, 16, 20);
  rows->setSpacing(10);
  rows->addWidget(headerCard(list));
  // The header always shows; the empty note appears only when the answer held no device objects.
  if (_state.devices.empty()) {
    QLabel* empty = plainLabel(list, "devices-empty",
                               textStyle(14, petColors::muted));
    empty->setText(_texts->devicesEmpty());
    empty->setAlignment(Qt::AlignHCenter);
    rows->addSpacing(16);
    rows->addWidget(empty);
  }
  for (std::size_t i = 0; i < _state.devices.size(); ++i) {
    // The index gives each card its own object name, "devices-row-0", "devices-row-1" and so on,
    // in the backend's order.
    rows->addWidget(deviceRow(_state.devices[i], static_cast<int>(i), list));
  }
  rows->addStretch(1);
  scroll->setWidget(list);
  list->setAutoFillBackground(false);
  // A pull runs the same _load as the retry button and hands its task to the refresher.
  new PullToRefresh(scroll, [this] { return _load(); });
  return scroll;
}

QWidget* DevicesScreen::headerCard(QWidget* parent) {
  auto* card = new QFrame(parent);
  card->setObjectName(QStringLiteral("devices-header"));
  setPetRole(card, PetRole::card);
  auto* line = new QHBoxLayout(card);
  line->setContentsMargins(16, 14, 16, 14);
  line->setSpacing(14);
  line->addWidget(iconLabel(Icon::devices, 28, petColors::accent, "devices-header-icon", card), 0, Qt::AlignTop);
  QLabel* text = plainLabel(card, "devices-header-text",
                            textStyle(14.5, petColors::ink));
  // Limits below kUnlimitedDevices show the count: 998, read from 998.7, still shows as "up to
  // 998", while 999 and above show the unlimited text.
  text->setText(_state.limit < kUnlimitedDevices ? _texts->devicesAllowed(_state.limit)
                                                 : _texts->v3TxtDevicesUnlimited());
  text->setWordWrap(true);
  line->addWidget(text, 1);
  return card;
}

// The trailing control is chosen in this order: a lock for the current device, a spinner for the
// device being removed, otherwise a remove button that is disabled while any removal runs.
QWidget* DevicesScreen::deviceRow(const DeviceRecord& device, int index, QWidget* parent) {
  auto* card = new QFrame(parent);
  card->setObjectName(QStringLiteral("devices-row-%1").arg(index));
  setPetRole(card, PetRole::card);
  auto* line = new QHBoxLayout(card);
  setReadingMargins(card, line, {14, 10, 10, 10});
  line->setSpacing(12);
  line->addWidget(iconLabel(deviceIcon(device), 26, deviceIconColour(device), "devices-row-icon", card));

  auto* middle = new QVBoxLayout;
  middle->setSpacing(5);
  auto* titleLine = new QHBoxLayout;
  titleLine->setSpacing(8);
  // Plain text, so a name such as "<b>x</b>" is shown as written and never as markup.
  auto* title = new ElidedLabel(deviceTitle(device, *_texts), card);
  title->setObjectName(QStringLiteral("devices-row-title"));
  title->setTextFormat(Qt::PlainText);
  title->setStyleSheet(QStringLiteral("color:%1;font-size:15px;font-weight:600;background:transparent;")
                           .arg(cssColor(QColor::fromRgba(petColors::ink))));
  titleLine->addWidget(title);
  if (device.current) titleLine->addWidget(chip(_texts->deviceThis(), kActiveChip, "devices-row-this", card));
  titleLine->addStretch(1);
  middle->addLayout(titleLine);
  auto* statusLine = new QHBoxLayout;
  // The status chip's text and colour follow `active` alone; the icon colour follows the same flag
  // through deviceIconColour.
  statusLine->addWidget(device.active ? chip(_texts->deviceActive(), kActiveChip, "devices-row-status", card)
                                      : chip(_texts->deviceInactive(), kInactiveChip, "devices-row-status", card));
  statusLine->addStretch(1);
  middle->addLayout(statusLine);
  line->addLayout(middle, 1);

  // The current device never gets a remove button, and _remove refuses it as well.
  if (device.current) {
    QLabel* lock = iconLabel(Icon::lock, 20, petColors::muted, "devices-row-lock", card);
    lock->setToolTip(_texts->deviceThis());
    line->addWidget(lock);
  } else if (_state.removingDeviceId && *_state.removingDeviceId == device.deviceId) {
    auto* spinner = new BusySpinner(QColor::fromRgba(petColors::accent), card, 20);
    spinner->setObjectName(QStringLiteral("devices-row-removing"));
    line->addWidget(spinner);
  } else {
    auto* remove = new QToolButton(card);
    remove->setObjectName(QStringLiteral("devices-row-remove"));
    remove->setIcon(QIcon(iconPixmap(Icon::unlink, 22, QColor::fromRgba(petColors::danger), devicePixelRatioF())));
    remove->setIconSize(QSize(22, 22));
    remove->setToolTip(_texts->remove());
    remove->setAutoRaise(true);
    remove->setCursor(Qt::PointingHandCursor);
    remove->setEnabled(!_state.removingDeviceId.has_value());
    // The record is captured by value, so the click acts on the device this row was built from
    // even after _state.devices has been replaced.
    connect(remove, &QToolButton::clicked, this, [this, device] { (void)_remove(device); });
    line->addWidget(remove);
  }
  return card;
}

QCoro::Task<void> DevicesScreen::_load() {
  // The generation is taken before the first await, so any load started later supersedes this one.
  const int generation = ++_loadGeneration;
  _state.loading = true;
  _state.error = false;
  render();
  // Guards the awaits below: the screen may be deleted while the request runs.
  QPointer<DevicesScreen> self(this);
  const std::optional<AccountSessionSnapshot> session = Account::captureSession();
  // Without a signed-in session the error view shows at once and no request is sent.
  if (!session) {
    _state.loading = false;
    _state.error = true;
    render();
    co_return;
  }
  // The captured session is passed on, not the live one, so fetchDeviceList can return none when
  // the account changed while the request ran.
  auto fetching = fetchDeviceList(*session, QStringLiteral("devices"));
  std::optional<DeviceList> fetched = co_await fetching;
  if (!isMounted(self) || generation != _loadGeneration) co_return;  // gone, or a later load shows
  // No list (no answer, or one for a session that has since changed): the
  // error view lets the user load the current session's one.
  if (!fetched) {
    _state.loading = false;
    _state.error = true;
    render();
    co_return;
  }
  DeviceList list = std::move(*fetched);
  _state.loading = false;
  // The devices, limit and tier are copied into _state before the list itself is moved into the
  // sync below.
  _state.devices = list.devices;
  _state.limit = list.limit;
  _state.tier = list.tier;
  // The list is shown before the sync, so a slow or failing sync never holds back the view.
  render();
  // A failure of the sync is only logged; the list stays on screen and loading is already false.
  try {
    auto sync = syncDeviceBlocked(*session, std::move(list));
    co_await sync;
  } catch (...) {
    debugLog("devices", "storing the blocked flag failed: " + errorText(std::current_exception()));
  }
}

QCoro::Task<void> DevicesScreen::_remove(DeviceRecord device) {
  // Refuses the current device and any second removal while one runs; both are checked again after
  // the dialog.
  if (device.current || _state.removingDeviceId) co_return;
  QPointer<DevicesScreen> self(this);
  auto ask = confirmDialog(this, {.title = _texts->deviceRemoveTitle(),
                                  .body = _texts->deviceRemoveBody(),
                                  .cancel = _texts->cancel(),
                                  .confirm = _texts->remove(),
                                  .confirmStyle = AlertActionStyle::danger,
                                  .key = QStringLiteral("devices-remove")});
  // In the screen tests, "Cancel" and a click outside the dialog both end this without confirming,
  // and nothing is sent.
  const bool confirmed = co_await ask;
  if (!isMounted(self) || !confirmed) co_return;
  // The dialog awaits the user, so a removal may have begun in the meantime; an empty id is never
  // sent to the backend.
  if (device.deviceId.isEmpty() || _state.removingDeviceId) co_return;
  const std::optional<AccountSessionSnapshot> session = Account::captureSession();
  if (!session) co_return;

  // Set before the request, so the render shows this row's spinner and disables every other remove
  // button.
  _state.removingDeviceId = device.deviceId;
  render();
  auto request = deleteDeviceForSession(*session, device.deviceId);
  const DeviceDeleteOutcome outcome = co_await request;
  // If the screen is gone, nothing is rendered and no message is shown.
  if (!isMounted(self)) co_return;
  // Cleared whatever came back, so no row keeps spinning after a change of session.
  _state.removingDeviceId.reset();
  render();
  // staleSession shows nothing and does not reload; failed shows a message and leaves the list as
  // it was; deleted logs, tells the user and loads the list again.
  switch (outcome) {
    case DeviceDeleteOutcome::staleSession:
      break;
    case DeviceDeleteOutcome::failed:
      snack(_texts->deviceRemoveFailed());
      break;
    case DeviceDeleteOutcome::deleted: {
      // `current` is always false here, since the current device can never reach this point.
      Analytics::log(QStringLiteral("device_removed"), Json{{"current", false}});
      snack(_texts->deviceRemoved());
      // The reload is awaited, so this task ends only once the new list has loaded.
      auto reload = _load();
      co_await reload;
      break;
    }
  }
}

}  // namespace ostrel::ui
