/*
 * Builds and keeps the home panel's location row: a card whose trailing widget is a chevron on the
 * pick row or a server-switch ring on the connected row. The row is rebuilt through the host's
 * `rebuild` whenever the picker permission, the chosen country or the offered countries change. A
 * tap opens the picker bottom sheet, which closes with a two-item list that either selects a
 * country or asks for another server. A refused switch opens the limit sheet, which leads on to
 * the diagnostics page or a support mail link. A one-time coach bubble, anchored on the ring,
 * widens the row's bottom margin while it shows. Every coroutine keeps a QPointer to itself and
 * checks `present()` after each await, because the screen may be gone by then.
 */
#include "ui/pet/pet_home_location_ui.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/actions/account_actions.h"
#include "ui/connection/vud_ede_controller.h"
#include "ui/engine/vpn_engine.h"
#include "ui/foundation/app_routing.h"
#include "ui/foundation/debug_log.h"
#include "ui/foundation/frames.h"
#include "ui/foundation/icons.h"
#include "ui/foundation/navigator.h"
#include "ui/foundation/navigator_interfaces.h"
#include "ui/foundation/safe_url_launcher.h"
#include "ui/foundation/time_source.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/localization_scope.h"
#include "ui/pet/pet_home_controller.h"
#include "ui/pet/server_switch_ring.h"
#include "ui/pet/switch_coach.h"
#include "ui/settings/exit_country_names.h"
#include "ui/settings/settings.h"
#include "ui/telemetry/analytics.h"

namespace ostrel::ui {
namespace {

// Tags that the picker sheet puts first in its two-item result; `openLocationPicker` dispatches on
// them.
const QString kSelect = QStringLiteral("select");
const QString kSwitch = QStringLiteral("switch");

}  // namespace

PetHomeLocationUi::PetHomeLocationUi(PetHomeLocationHost host, QWidget* slot)
    : _host(std::move(host)), _slot(slot) {
  _card = new LocationCard(_slot);
  _slot->layout()->addWidget(_card);
  _ring = new ServerSwitchRing;
  _ring->setObjectName(QStringLiteral("pet-server-switch"));
  // The task is discarded; `onSwitchServer` itself refuses while the pet is in the air or the
  // tunnel is connecting or disconnecting.
  connect(_ring, &QAbstractButton::clicked, this, [this] { (void)onSwitchServer(); });
  _chevron = new QLabel;
  _chevron->setObjectName(QStringLiteral("chevron"));
  // Presses pass through the chevron to the card below it, so a tap on the arrow opens the picker
  // like a tap on the row.
  _chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
  _chevron->setPixmap(iconPixmap(Icon::chevron, 18, QColor::fromRgba(0xFF9AAAB7), _slot->devicePixelRatioF()));
  // Both trailing widgets pass through the card once here; `rebuildRow` then sets whichever one
  // the row kind calls for.
  _card->setTrailing(_chevron);
  _card->setTrailing(_ring);
  // The slot stays hidden until `rebuildRow` finds a kind other than `none`.
  _slot->hide();

  // `_locationChanges`: the picker's permission, the chosen country and the
  // offered countries rebuild the row.
  const auto changed = [this] {
    // An unbound `rebuild`, or a screen that has gone, ignores the change.
    if (present() && _host.rebuild) _host.rebuild();
  };
  connect(&Settings::locationPickerAllowed, &Observable::changed, this, changed);
  connect(&Settings::exitCountry, &Observable::changed, this, changed);
  // Without a store the offered countries are not watched; only the two settings trigger rebuilds.
  if (ExitLocationsStore* store = _host.controller().exitLocations()) {
    connect(&store->locations, &Observable::changed, this, changed);
  }
}

// Stops the coach's timer, drops the press hook and schedules the overlay for deletion, so nothing
// calls back into a dead object.
PetHomeLocationUi::~PetHomeLocationUi() { hideSwitchCoach(); }

// An unbound `isPresent` counts as present.
bool PetHomeLocationUi::present() const { return !_host.isPresent || _host.isPresent(); }

// Snapshots the controller and the host into one value, so that row kind, switch state and picker
// view are all judged from the same facts.
LocationFacts PetHomeLocationUi::facts() const {
  PetHomeController& c = _host.controller();
  LocationFacts f;
  f.phase = c.phase();
  f.switching = c.switching();
  f.pickerAvailable = c.locationPickerAvailable();
  f.code = c.effectiveExitCountry();
  f.exit = c.exitLocation();
  f.fallbackActive = c.exitFallbackActive();
  f.fallbackServed = c.exitFallbackServed();
  // An unbound `inAir` counts as on the ground.
  f.inAir = _host.inAir && _host.inAir();
  f.coolingDown = c.serverSwitchCoolingDown();
  return f;
}

bool PetHomeLocationUi::switchEnabledNow() const { return switchEnabled(facts()); }

// Any kind other than `connected` drops the coach, because the ring it points at is leaving.
// Giving back its room here is the moment the row changes for another reason. With `none` the
// whole slot hides.
void PetHomeLocationUi::rebuildRow(const AppLocalizations& t) {
  const LocationFacts f = facts();
  const LocationRowKind kind = locationRowKind(f);
  if (kind != LocationRowKind::connected) {
    hideSwitchCoach();
    releaseCoachRoom();  // the row changes anyway
  }
  if (kind == LocationRowKind::none) {
    _slot->hide();
    return;
  }
  // The card may call `open` after this object is deleted, so the lambda holds a QPointer and not
  // `this`.
  QPointer<PetHomeLocationUi> self(this);
  auto open = [self] {
    if (self) (void)self->openLocationPicker();
  };
  _card->setLocation(kind == LocationRowKind::pick ? pickLocation(f, t, open) : connectedLocation(f, t, open), t);
  if (kind == LocationRowKind::pick) {
    _card->setTrailing(_chevron);
  } else {
    // The ring's enabled state, busy spinner and accessible label follow the same facts as the
    // picker's switch button.
    _ring->setState(switchEnabled(f), f.switching, t.petSwitchServer());
    _card->setTrailing(_ring);
  }
  _slot->show();
  prepareGlyphs();
}

// Hands the picker's flag symbols to `_glyphsAhead` so they are drawn before the sheet opens. With
// no navigator it returns before recording anything, so the next rebuild tries again.
void PetHomeLocationUi::prepareGlyphs() {
  Navigator* navigator = Navigator::of(_host.page);
  if (navigator == nullptr) return;
  LocationPickerView v;
  v.selected = _host.controller().effectiveExitCountry();
  if (ExitLocationsStore* store = _host.controller().exitLocations()) v.locations = store->locations.value();
  QStringList symbols = locationPickerSymbols(v);
  // An unchanged list is not prepared twice; rebuilds happen far more often than the offered
  // countries change.
  if (symbols == _symbolsAsked) return;
  _symbolsAsked = symbols;
  _glyphsAhead.prepare(navigator, symbols);
}

LocationPickerView PetHomeLocationUi::pickerView() const {
  const LocationFacts f = facts();
  PetHomeController& c = _host.controller();
  const QString locale = AppLocalizations::of(_host.page).localeName();
  // The current label appears only when connected, not switching, and the exit is known. Example:
  // flag 🇩🇪, name Germany and city Berlin give "🇩🇪 Germany, Berlin". A city equal to the name, as
  // with Singapore, is left out.
  const bool connected = f.phase == VudEdePhase::connected;
  LocationPickerView v;
  v.selected = f.code;
  if (ExitLocationsStore* store = c.exitLocations()) v.locations = store->locations.value();
  v.recents = Settings::exitCountryRecents();
  if (f.exit && connected && !f.switching) {
    const QString flag = f.exit->flag();
    const QString name = geoCountryName(*f.exit, locale);
    v.currentLabel = (flag.isEmpty() ? QString() : flag + ' ') + name;
    if (!f.exit->city.isEmpty() && f.exit->city != name) v.currentLabel += QStringLiteral(", ") + f.exit->city;
    // The city shows only if the exit lies in the chosen country, compared in upper case, so an
    // exit code "de" matches "DE". With no chosen country the codes never match.
    if (f.exit->countryCode.toUpper() == f.code) v.currentCity = f.exit->city;
  }
  if (f.fallbackActive) v.fallbackVia = fallbackVia(f, locale);
  v.switchEnabled = switchEnabled(f);
  v.switching = f.switching;
  // Switching counts as live even though the phase is `connecting` then.
  v.live = connected || f.switching;
  return v;
}

// Hides the coach and records the open event first. It then asks for fresh locations without
// waiting, so the sheet reflects them when they arrive through `changes`.
QCoro::Task<void> PetHomeLocationUi::openLocationPicker() {
  QPointer<PetHomeLocationUi> self(this);
  hideSwitchCoach();
  (void)Analytics::locationPickerOpen();
  PetHomeController& c = _host.controller();
  (void)c.refreshExitLocations();
  Navigator* navigator = Navigator::of(_host.page);
  if (navigator == nullptr) co_return;

  // The sheet rebuilds on any controller change and on any change of the offered list.
  QList<Observable*> changes{&c};
  if (ExitLocationsStore* store = c.exitLocations()) changes << &store->locations;
  // The sheet's callbacks are created before the sheet exists, so they share a box that is filled
  // right after construction. Each callback closes the sheet's own route with its result.
  auto sheetBox = std::make_shared<QPointer<QWidget>>();
  auto* sheet = new LocationPickerSheet(
      changes, [self] { return self ? self->pickerView() : LocationPickerView{}; },
      [sheetBox](const QString& code) { completeOwnRoute(*sheetBox, QVariantList{kSelect, code}); },
      [sheetBox] { completeOwnRoute(*sheetBox, QVariantList{kSwitch, QString()}); });
  *sheetBox = sheet;
  BottomSheetOptions options;
  options.topRadius = kSheetRadius;
  options.maxHeightFactor = kPickerHeightFactor;
  auto shown = navigator->showModalBottomSheet(sheet, options);
  auto closed = shown.result();
  const QVariant result = co_await closed;
  // The screen may have gone while the sheet was open; then the choice is dropped.
  if (!self || !self->present()) co_return;
  const QVariantList pair = result.toList();
  // A sheet dismissed without a choice yields no two-item list, and nothing happens.
  if (pair.size() != 2) co_return;
  if (pair[0].toString() == kSelect) {
    auto select = self->_host.controller().selectExitCountry(pair[1].toString());
    co_await select;
  } else if (pair[0].toString() == kSwitch) {
    // The switch goes through `onSwitchServer`, so it gets the same phase checks and the same
    // limit sheet.
    auto switching = self->onSwitchServer();
    co_await switching;
  }
}

// Refuses while the pet is in the air or the tunnel is connecting or disconnecting. Only a
// `limitReached` outcome leads anywhere further.
QCoro::Task<void> PetHomeLocationUi::onSwitchServer() {
  QPointer<PetHomeLocationUi> self(this);
  hideSwitchCoach();
  const VudEdePhase phase = _host.controller().phase();
  if ((_host.inAir && _host.inAir()) || phase == VudEdePhase::connecting || phase == VudEdePhase::disconnecting) {
    co_return;
  }
  auto ask = _host.controller().switchServer();
  const ServerSwitchOutcome outcome = co_await ask;
  if (!self || !self->present() || outcome != ServerSwitchOutcome::limitReached) co_return;
  auto sheet = self->showSwitchLimitSheet();
  co_await sheet;
}

// Waits for the sheet's choice. "Diagnostics" pushes the host's diagnostics page with three
// operations and waits until that page is left. "Support" runs `contactSupport`. Any other result
// does nothing.
QCoro::Task<void> PetHomeLocationUi::showSwitchLimitSheet() {
  QPointer<PetHomeLocationUi> self(this);
  Navigator* navigator = Navigator::of(_host.page);
  if (navigator == nullptr) co_return;
  BottomSheetOptions options;
  options.topRadius = kSheetRadius;
  auto shown = navigator->showModalBottomSheet(new SwitchLimitSheet(AppLocalizations::of(_host.page)), options);
  auto closed = shown.result();
  const QString choice = (co_await closed).toString();
  if (!self || !self->present()) co_return;
  if (choice == QLatin1String(SwitchLimitSheet::kDiagnostics)) {
    // Read through `self`, which the check above proved still alive.
    const auto& n = self->_host.neighbours;
    Navigator* nav = Navigator::of(self->_host.page);
    // An unbound page factory or a missing navigator leaves the choice without effect.
    if (!n.diagnosticsPage || nav == nullptr) co_return;
    DiagnosticsOperations operations;
    operations.collect = n.collectDiagnostics;
    // `refresh` runs the VPN diagnostic sync right away; `copy` puts the report text on the system
    // clipboard.
    operations.refresh = [] { return VpnDiagnosticSync::runNow(); };
    operations.copy = [](const QString& text) { QGuiApplication::clipboard()->setText(text); };
    auto pushed = nav->push(n.diagnosticsPage(std::move(operations)));
    auto left = pushed.result();
    co_await left;
  } else if (choice == QLatin1String(SwitchLimitSheet::kSupport)) {
    auto support = self->contactSupport();
    co_await support;
  }
}

// `opened` stays false when no link maker is bound, when preparing or launching throws, or when
// the launcher reports failure. In each of those cases a snack shows the fallback text, unless the
// screen has gone.
QCoro::Task<void> PetHomeLocationUi::contactSupport() {
  QPointer<PetHomeLocationUi> self(this);
  const AppLocalizations& t = AppLocalizations::of(_host.page);
  const auto ask = _host.neighbours.supportEmailUri;
  bool opened = false;
  // A link that cannot be prepared counts as one that cannot be opened: the
  // address in the notice is still a way to write.
  try {
    if (ask) {
      auto prepare = ask(t.supportEmailPrompt(), t.supportTechnicalDetails());
      const QUrl link = co_await prepare;
      auto open = safeLaunchUrl(link, LaunchMode::externalApplication);
      opened = co_await open;
    }
  } catch (...) {
    debugLog("home", "support mail link failed: " + errorText(std::current_exception()));
  }
  if (opened || !self || !self->present()) co_return;
  showSnack(self->_host.page, AccountActions::supportFallback(t));
}

// `_coachTried` is set before the setting is read, so each instance tries at most once. A covering
// onboarding returns before setting it, which leaves a later call free to try again.
QCoro::Task<void> PetHomeLocationUi::maybeShowSwitchCoach() {
  QPointer<PetHomeLocationUi> self(this);
  const auto* covering = _host.neighbours.covering;
  if ((covering && covering->value()) || _coachTried) co_return;
  _coachTried = true;
  // An unreadable store answers "seen", so the coach never shows then.
  if (Settings::serverSwitchCoachSeen()) co_return;
  // "Seen" is stored before the bubble shows, so a crash while it shows does not bring it back.
  auto store = Settings::setServerSwitchCoachSeen();
  co_await store;
  if (!self || !self->present()) co_return;
  FrameScheduler& frames = self->_host.frames ? *self->_host.frames : AppFrames::instance();
  // The bubble is placed after the next frame, once the ring has its final geometry. The phase is
  // checked again because the connection may have dropped by then.
  frames.addPostFrameCallback([self] {
    if (!self || !self->present() || self->_host.controller().phase() != VudEdePhase::connected) return;
    self->showCoach();
  });
}

// Does nothing when a coach already exists. The overlay is inserted on the page's route, a
// single-shot timer hides it after `kCoachShown` (6 s), and the row's margin grows to fit it.
void PetHomeLocationUi::showCoach() {
  Navigator* navigator = Navigator::of(_host.page);
  if (navigator == nullptr || _coach) return;
  QPointer<PetHomeLocationUi> self(this);
  auto hide = [self] {
    if (self) self->hideSwitchCoach();
  };
  _coach = new SwitchCoach(_ring, AppLocalizations::of(_host.page).petSwitchServerCoach(), hide, navigator);
  navigator->insertOverlay(_coach, Route::of(_host.page));
  _coachTimer = (_host.time ? *_host.time : TimeSource::system()).createTimer();
  connect(_coachTimer.get(), &Timer::timeout, this, hide);
  _coachTimer->start(kCoachShown, true);
  keepRoomForCoach(true);
  // Any press anywhere hides it; the press still reaches its target.
  _pressHook = connect(navigator, &Navigator::pointerPressed, this, hide);
}

// `_rowGap` is captured on the first call, before any room was added. Example: gap 12, card bottom
// 300, bubble bottom 359 give max(12, 359 + 1 − 300 + 12) = 72. If the spare height is 30 over a
// current margin of 12, the clamp gives 42.
void PetHomeLocationUi::keepRoomForCoach(bool room) {
  QLayout* layout = _slot->layout();
  if (!_rowGap) _rowGap = layout->contentsMargins().bottom();
  // Giving back room that was never taken would set the layout needlessly.
  if (!room && layout->contentsMargins().bottom() == *_rowGap) return;
  int gap = *_rowGap;
  if (room && _coach && _coach->parentWidget()) {
    // The bubble's bottom below the card's, and the row's own gap after it;
    // but never so much room that the figures leave the window: in a short
    // one the bubble lies over them for the few seconds it shows.
    const int cardBottom = _card->mapTo(_coach->parentWidget(), QPoint(0, _card->height())).y();
    gap = std::max(gap, _coach->geometry().bottom() + 1 - cardBottom + *_rowGap);
    if (_host.spareHeight) {
      const int current = layout->contentsMargins().bottom();
      gap = std::clamp(current + _host.spareHeight(), *_rowGap, gap);
    }
  }
  QMargins margins = layout->contentsMargins();
  margins.setBottom(gap);
  layout->setContentsMargins(margins);
}

void PetHomeLocationUi::releaseCoachRoom() {
  // While a coach still shows, its room stays.
  if (!_coach) keepRoomForCoach(false);
}

void PetHomeLocationUi::hideSwitchCoach() {
  // The unique_ptr is released first, so `_coachTimer` is empty even before the event loop deletes
  // the timer.
  if (_coachTimer) {
    // Deleted later: this may run inside the timer's own timeout.
    Timer* timer = _coachTimer.release();
    timer->stop();
    timer->deleteLater();
  }
  // Disconnecting an empty connection is harmless in Qt, so this runs whether or not a coach was
  // shown.
  disconnect(_pressHook);
  // The room the bubble took stays until the row changes for another reason:
  // giving it back now would grow the scene and move the row under a pointer
  // that was about to press it.
  if (_coach) {
    // Later: the press that hides it may be on its way to the bubble.
    _coach->hide();
    _coach->deleteLater();
    _coach.clear();
  }
}

}  // namespace ostrel::ui
