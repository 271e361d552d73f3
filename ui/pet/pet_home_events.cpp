/*
 * Turns the connection controller's one-off events into screen reactions: snacks, pet dialogs, a
 * dirt burst, the sign-out flow, the review request and the offer pop-up. Review and offer events
 * are held while the onboarding covers the screen and are replayed in order once it lifts. Every
 * reaction first checks present(). Flows that wait capture a presence() closure, so they stop
 * after a wait once this object or its screen is gone. The message banner part keeps the one
 * banner widget and its message for the slot, and counts each message id's first view once per
 * object.
 */
#include "ui/pet/pet_home_events.h"

#include <QLayout>
#include <QWidget>

#include "ui/account/account.h"
#include "ui/engine/vpn_engine_seam.h"
#include "ui/foundation/app_routing.h"
#include "ui/foundation/debug_log.h"
#include "ui/foundation/navigator.h"
#include "ui/l10n/app_localizations.h"
#include "ui/messages/review_prompt.h"
#include "ui/pet/message_actions.h"
#include "ui/pet/offer_dialog.h"
#include "ui/pet/promo_banner.h"
#include "ui/settings/exit_country_names.h"
#include "ui/telemetry/analytics.h"
#include "ui/theme/pet_dialog.h"

namespace ostrel::ui {
namespace {

const QString kWorry = QStringLiteral("assets/pet/e_worry.png");
// Pixels of top margin above the banner, below whatever precedes it in the slot.
constexpr int kBannerGap = 10;

// Null when the event is another type, so the chain in _handleEvent takes the first branch whose
// type matches; being dynamic_cast, a subclass would also match its base's branch.
template <class E>
const E* as(const VudEdeEvent& event) {
  return dynamic_cast<const E*>(&event);
}

}  // namespace

// _center binds to the injected MessageCenter, or to the shared one when none is given, for the
// whole life of this object.
PetHomeEvents::PetHomeEvents(PetHomeEventHost host, PetHomeEventDeps deps, TimeSource& time, QObject* parent)
    : QObject(parent),
      _host(std::move(host)),
      _deps(std::move(deps)),
      _time(time),
      _center(_deps.messages ? *_deps.messages : MessageCenter::shared()) {
  // Each unset service is filled with a lambda that reaches the production service only when
  // called, so a host may set any subset.
  if (!_deps.openUrl) _deps.openUrl = defaultMessageUrlOpener();
  if (!_deps.resetRetryBrake) _deps.resetRetryBrake = [] { return VpnEngineSeam::current().resetRetryBrake(); };
  if (!_deps.logout) _deps.logout = [] { return Account::logout(); };
  if (!_deps.requestReview) _deps.requestReview = [] { return ReviewPrompt::shared().requestAutomatic(); };
  // The listener ignores the new value and rereads covering() inside _onOnboardingCover.
  if (_host.covering) _host.covering->listen(this, [this](bool) { _onOnboardingCover(); });
}

// The weak_ptr in each presence() closure also expires once _alive is destroyed with this object.
PetHomeEvents::~PetHomeEvents() { *_alive = false; }

// A host with no isPresent callback counts as present; a null screen never does.
bool PetHomeEvents::present() const { return *_alive && _host.screen && (!_host.isPresent || _host.isPresent()); }

std::function<bool()> PetHomeEvents::presence() const {
  const std::weak_ptr<bool> alive = _alive;
  // The weak_ptr is checked first, so present() is only called on this while the object still
  // exists.
  return [alive, this] { return !alive.expired() && present(); };
}

// With no covering observable, the screen is never covered.
bool PetHomeEvents::covering() const { return _host.covering && _host.covering->value(); }

void PetHomeEvents::snack(const QString& text) { showSnack(_host.screen, text); }

// Four texts, chosen by busy versus any other reason and by whether a served country is given. For
// example, requested DE, served NL and busy give the overloaded text naming both countries; an
// empty served code gives the automatic or generic variant.
QString PetHomeEvents::fallbackSnack(const ExitCountryFallbackEvent& event) const {
  const AppLocalizations& t = AppLocalizations::of(_host.screen);
  const QString language = t.localeName();
  const QString requested = exitCountryFlag(event.requested) + ' ' + exitCountryName(event.requested, language);
  // An empty served code means no fallback country was picked, so no via part is built.
  const QString via = event.served.isEmpty()
                          ? QString()
                          : exitCountryFlag(event.served) + ' ' + exitCountryNameVia(event.served, language);
  if (event.reason == ExitLocationReason::busy) {
    return via.isEmpty() ? t.petLocationBusyToastAuto(requested) : t.petLocationBusyToast(requested, via);
  }
  return via.isEmpty() ? t.petLocationFallbackToastGeneric(requested) : t.petLocationFallbackToast(requested, via);
}

void PetHomeEvents::_handleEvent(const VudEdeEvent& event) {
  // Events that arrive after the screen went are dropped, not queued.
  if (!present()) return;
  // Only review and offer events wait for the cover; every other event is handled even while
  // covered.
  if (covering() && (as<ReviewPromptEvent>(event) || as<OfferPopupEvent>(event))) {
    // The event is cloned so the queue owns a copy that outlives the emitter's reference.
    _coverQueue.push_back(event.clone());
    return;
  }
  // Exceptions thrown while dispatching, including those raised by a coroutine before its first
  // wait, are logged with the event's name instead of propagating to the caller.
  try {
    const AppLocalizations& t = AppLocalizations::of(_host.screen);
    if (as<SessionExpiredEvent>(event)) {
      (void)_onSessionExpired();
    } else if (as<ReviewPromptEvent>(event)) {
      (void)_requestReview();
    } else if (const auto* popup = as<OfferPopupEvent>(event)) {
      (void)_showPopup(popup->message);
    } else if (as<ExitCountryRateLimitedEvent>(event)) {
      snack(t.petLocationRateLimitedToast());
    } else if (const auto* fallback = as<ExitCountryFallbackEvent>(event)) {
      snack(fallbackSnack(*fallback));
    } else if (as<ServerSwitchStayedEvent>(event)) {
      snack(t.petSwitchStayed());
    } else if (as<ServerChangedEvent>(event)) {
      // A burst of 3 at position 1.0; nothing happens when the host has no burst callback.
      if (_host.burstAtRoute) _host.burstAtRoute(1.0, 3);
    } else if (const auto* failed = as<ConnectErrorEvent>(event)) {
      // A message text wins over the network flag, so a network error that carries a message still
      // shows that message.
      snack(failed->message ? t.errorWithMsg(*failed->message)
                            : failed->network ? t.connectFailedNetwork() : t.connectFailed());
    } else if (as<VpnConsentUnavailableEvent>(event)) {
      snack(t.vpnConsentUnavailable());
    } else if (as<VpnPermissionDeniedEvent>(event)) {
      (void)showPetDialog(_host.screen, kWorry, t.winServiceUnavailableBody(), t.ok(), t.winServiceUnavailableTitle());
    } else if (const auto* limit = as<DeviceLimitEvent>(event)) {
      // Without an onDeviceLimit callback, the event is ignored.
      if (_host.onDeviceLimit) (void)_host.onDeviceLimit(limit->limit);
    }
  } catch (...) {
    debugLog(QStringLiteral("home event"), event.eventName() + ": " + errorText(std::current_exception()));
  }
}

void PetHomeEvents::_onOnboardingCover() {
  // Runs on every change of covering, so setting it to true again returns here and leaves the
  // queue as it is.
  if (!present() || covering()) return;
  // The queue is taken out before replaying, so an event held again during the replay lands in a
  // fresh queue rather than the one being walked; clear() leaves the moved-from vector definitely
  // empty.
  const auto held = std::move(_coverQueue);
  _coverQueue.clear();
  for (const auto& event : held) {
    // Requeue sends the event back through the pet animation; without it, the event is handled
    // directly.
    if (_host.requeue) {
      _host.requeue(*event);
    } else {
      _handleEvent(*event);
    }
  }
  // The rebuild follows the replay, even when nothing was held.
  if (_host.rebuild) _host.rebuild();
}

// The order is dialog, retry-brake reset, analytics reset, account logout, then a navigation that
// replaces all routes with the onboarding. Each step finishes before the next one starts.
QCoro::Task<void> PetHomeEvents::_onSessionExpired() {
  if (!present()) co_return;
  // The closure is taken before the first wait, because this object may be destroyed while the
  // dialog is open.
  const auto stillPresent = presence();
  QWidget* screen = _host.screen;
  const AppLocalizations& t = AppLocalizations::of(screen);
  auto ask = showPetDialog(screen, kWorry, t.sessionExpiredBody(), t.ok(), t.sessionExpiredTitle());
  (void)co_await ask;
  // If the screen went while the dialog was open, no sign-out step runs at all.
  if (!stillPresent()) co_return;
  // Copies: the screen may go while these run, and the sign-out is finished
  // whatever happens to it.
  auto resetRetryBrake = _deps.resetRetryBrake;
  auto logout = _deps.logout;
  auto reset = resetRetryBrake();
  co_await reset;
  auto analytics = Analytics::reset();
  co_await analytics;
  auto signOut = logout();
  co_await signOut;
  // The sign-out has completed either way; only the navigation depends on the screen still being
  // there.
  if (!stillPresent()) co_return;
  Navigator* navigator = Navigator::of(screen);
  if (navigator == nullptr) co_return;
  try {
    (void)navigator->pushAndRemoveAll(AppRouting::onboarding(screen));
  } catch (...) {
    debugLog(QStringLiteral("session expired"), errorText(std::current_exception()));
  }
}

// The request waits 2 s on the TimeSource, then goes ahead only if the screen still exists, the
// phase is not connected (a host without a phase callback counts as not connected) and its route
// is on top. For example, the request fires at 2000 ms, not at 1999 ms.
QCoro::Task<void> PetHomeEvents::_requestReview() {
  const auto stillPresent = presence();
  auto wait = _time.delay(std::chrono::seconds(2));
  co_await wait;
  if (!stillPresent()) co_return;
  if (_host.phase && _host.phase() == VudEdePhase::connected) co_return;
  Route* route = Route::of(_host.screen);
  if (route == nullptr || !route->isCurrent()) co_return;
  auto request = _deps.requestReview();
  co_await request;
}

QCoro::Task<void> PetHomeEvents::_showPopup(AppMessage message) {
  const auto stillPresent = presence();
  MessageCenter& center = _center;  // outlives every screen
  // Recorded before the dialog shows; neither may fail nor hold it back.
  (void)center.markShown(message.id);
  (void)Analytics::messageView(message.id, center.segment(), center.bucket());
  // The modal resolves with how it was closed.
  auto ask = showOfferModal(_host.screen, message, _time, _deps.network);
  const OfferResult result = co_await ask;
  // If the screen went while the modal was open, neither a click nor a dismissal is recorded.
  if (!stillPresent()) co_return;
  // Only the call-to-action result runs the message's action; any other close is recorded as a
  // dismissal, analytics first, then the center's mark.
  if (result == OfferResult::cta) {
    auto run = _runMessageAction(std::move(message));
    co_await run;
    co_return;
  }
  auto dismissed = Analytics::messageDismiss(message.id, center.segment(), center.bucket());
  co_await dismissed;
  auto mark = center.markDismissed(message.id);
  co_await mark;
}

// Runs the shared message action with this object's center and URL opener, so the pop-up's and the
// banner's calls to action behave alike.
QCoro::Task<void> PetHomeEvents::_runMessageAction(AppMessage message) {
  auto run = runMessageAction(std::move(message), _center, _deps.openUrl);
  co_await run;
}

PromoBanner* PetHomeEvents::_engineBanner(const AppMessage& message) {
  // _bannerSeen belongs to this object, so rebuilding the banner for the same id on one screen
  // neither marks it shown nor logs a view again; a new screen starts empty.
  if (!_bannerSeen.contains(message.id)) {
    _bannerSeen.insert(message.id);
    (void)_center.markShown(message.id);
    (void)Analytics::messageView(message.id, _center.segment(), _center.bucket());
  }
  // Through the QPointer, a click that arrives after this object is deleted does nothing; the
  // message is copied into the callback.
  QPointer<PetHomeEvents> self(this);
  return PromoBanner::forMessage(
      message,
      [self, message] {
        // Presence is checked at click time, not when the banner was built.
        if (self && self->present()) (void)self->_runMessageAction(message);
      },
      _time);
}

void PetHomeEvents::showMessageBanner(QWidget* slot, const QList<AppMessage>& messages) {
  if (slot == nullptr) return;
  // An empty list skips pickBanner and clears the slot.
  const std::optional<AppMessage> picked = messages.isEmpty() ? std::nullopt : _center.pickBanner(messages);
  // The banner is kept only if it still exists and shows the same message; a banner deleted
  // elsewhere nulls the QPointer and gets rebuilt.
  if (picked && _banner && _bannerMessage == picked) return;
  if (_banner) {
    _banner->hide();
    slot->layout()->removeWidget(_banner);
    _banner->deleteLater();  // its own click may be what rebuilt the panel
  }
  _banner = nullptr;
  // The slot's message is recorded even when it is none, so the next pick is always compared with
  // what the slot currently holds.
  _bannerMessage = picked;
  if (!picked) {
    slot->hide();
    return;
  }
  _banner = _engineBanner(*picked);
  // The top margin puts kBannerGap between the banner and what precedes it in the slot.
  slot->layout()->setContentsMargins(0, kBannerGap, 0, 0);
  slot->layout()->addWidget(_banner);
  slot->show();
}

}  // namespace ostrel::ui
