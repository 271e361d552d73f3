/*
 * The TV home screen. The left column shows the connection phase as a picture, a title and a
 * subtitle, with the connect button, a "try now" button and live statistics. The right column
 * holds the account card, sign-out, two legal QR codes and the version. The controller comes from
 * the replaceable `makeController` factory the first time it is needed. build subscribes to the
 * app lifecycle, to the controller's changes (which call _rebuild) and to its events (dialogs,
 * snacks, the devices screen), and starts the controller after the first frame. Signing out and an
 * expired session both end in _endSession, which replaces every route with onboarding. _dialog
 * lets only one dialog be open at a time.
 */
#include "ui/tv/tv_home_screen.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ui/account/account.h"
#include "ui/connection/vud_ede_controller.h"
#include "ui/engine/vpn_engine_seam.h"
#include "ui/foundation/app_lifecycle.h"
#include "ui/foundation/app_routing.h"
#include "ui/foundation/debug_log.h"
#include "ui/foundation/frames.h"
#include "ui/foundation/navigator.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/build_under_scope.h"
#include "ui/l10n/localization_scope.h"
#include "ui/settings/app_config.h"
#include "ui/telemetry/analytics.h"
#include "ui/theme/asset_picture.h"
#include "ui/theme/reading_margins.h"
#include "ui/tv/tv_button.h"
#include "ui/tv/tv_devices_screen.h"
#include "ui/tv/tv_dialog.h"
#include "ui/tv/tv_fit.h"
#include "ui/tv/tv_focus.h"
#include "ui/tv/tv_list_tile.h"
#include "ui/tv/tv_look.h"
#include "ui/tv/tv_scaffold.h"
#include "ui/tv/tv_snack.h"
#include "ui/tv/tv_text.h"

namespace ostrel::ui {
namespace {

// Maps each phase to its picture; disconnected and blocked share one, so switching between them
// keeps the same widget.
QString pictureOf(VudEdePhase phase) {
  switch (phase) {
    case VudEdePhase::connected: return QStringLiteral("assets/pet/e_shield.png");
    case VudEdePhase::connecting: return QStringLiteral("assets/pet/e_dig.png");
    case VudEdePhase::disconnecting: return QStringLiteral("assets/pet/e_wave.png");
    case VudEdePhase::disconnected:
    case VudEdePhase::blocked: return QStringLiteral("assets/pet/e_sit.png");
  }
  return {};
}

QString flagAndPlace(const GeoLocation& location) {
  const QString flag = location.flag();
  // With no flag, only the place is shown; otherwise the flag, a space and then the place.
  return flag.isEmpty() ? location.place() : flag + QLatin1Char(' ') + location.place();
}

}  // namespace

// A static factory, so every screen built after a replacement uses the new controller type.
std::function<std::unique_ptr<PetHomeController>()> TvHomeScreen::makeController = [] {
  return std::make_unique<VudEdeHomeController>(std::make_unique<VudEdeController>());
};

QString tvSessionClock(std::chrono::milliseconds session) {
  // Negative durations count as zero, and the time is cut to whole seconds before splitting.
  const qint64 total = std::max<qint64>(0, std::chrono::duration_cast<std::chrono::seconds>(session).count());
  const qint64 h = total / 3600;
  const qint64 m = total % 3600 / 60;
  const qint64 s = total % 60;
  const QString minutesSeconds = QStringLiteral("%1:%2").arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'));
  // Example: 3725 s gives h 1, m 2, s 5, so "1:02:05". 65 s gives "01:05", with no hour field and
  // padded minutes.
  return h >= 1 ? QString::number(h) + QLatin1Char(':') + minutesSeconds : minutesSeconds;
}

// Bytes per second to megabits with one decimal: 1,250,000 B/s × 8 / 1,000,000 gives "10.0".
QString tvRateMbps(double bytesPerSecond) { return QString::number(bytesPerSecond * 8 / 1000000.0, 'f', 1); }

TvHomeScreen::TvHomeScreen(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("tv-home"));
  // The layout is made by build, which receives the LocalizationScope the texts come from.
  buildOnceUnderScope(this, [this](LocalizationScope& scope) { build(scope); });
}

TvHomeScreen::~TvHomeScreen() {
  // Close, in order: the lifecycle, the events, the changes, the controller.
  _closed = true;
  disconnect(_eventSubscription);
  disconnect(_changes);
  if (_c) _c->dispose();
}

PetHomeController& TvHomeScreen::controller() {
  // Created on first use. titleText and subtitleText read `_c` directly, so they never create it.
  if (!_c) _c = makeController();
  return *_c;
}

void TvHomeScreen::build(LocalizationScope& scope) {
  _built = true;
  // The catalogue pointer is kept for the builders, the text helpers and the event handlers that
  // run later.
  _texts = &scope.catalogue();

  // Start: the lifecycle, the controller's changes and events; `start` after
  // the first frame.
  AppLifecycle::state().listen(this, [this](AppLifecycleState state) { _lifecycleChanged(state); });
  _changes = connect(&controller(), &Observable::changed, this, [this] {
    // Changes that arrive while the screen is not mounted are ignored.
    if (isMounted(this)) _rebuild();
  });
  _eventSubscription = controller().events().listen(this, [this](const VudEdeEvent& e) { _onEvent(e); });
  AppFrames::instance().addPostFrameCallback([self = QPointer<TvHomeScreen>(this)] {
    // `_started` makes `start` run at most once, even if more frame callbacks arrive.
    if (isMounted(self) && !self->_started) {
      self->_started = true;
      self->controller().start();
    }
  });

  auto* body = new QWidget;
  auto* row = new QHBoxLayout(body);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(36);
  // The columns share the width 11 to 9.
  row->addWidget(buildLeft(), 11);
  row->addWidget(buildRight(), 9);
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->addWidget(new TvScaffold(QString(), body));
  _rebuild();
}

QWidget* TvHomeScreen::buildLeft() {
  auto* left = new QWidget;
  left->setObjectName(QStringLiteral("tv-home-main"));
  // Marked as a group, so arrows inside the left column look there before the rest of the window.
  markTvFocusGroup(left);
  auto* column = new QVBoxLayout(left);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  // #1 The picture beside the title and subtitle.
  auto* head = new QHBoxLayout;
  head->setSpacing(20);
  _pictureSlot = new QVBoxLayout;
  _pictureSlot->setContentsMargins(0, 0, 0, 0);
  head->addLayout(_pictureSlot);
  auto* words = new QVBoxLayout;
  words->setSpacing(6);
  words->addStretch(1);
  _title = tvText(left, QStringLiteral("tv-home-status"), {}, 34, QFont::ExtraBold, 0xFFFFFFFF);
  words->addWidget(_title);
  _subtitle = tvText(left, QStringLiteral("tv-home-subtitle"), {}, 18, QFont::Normal, tvColors::secondaryText);
  // Caps the subtitle at two lines of its font plus 2 px.
  _subtitle->setMaximumHeight(_subtitle->fontMetrics().lineSpacing() * 2 + 2);  // at most two lines
  words->addWidget(_subtitle);
  words->addStretch(1);
  head->addLayout(words, 1);
  column->addLayout(head);

  // #2 The connect button, first to take the focus.
  column->addSpacing(28);
  QPointer<TvHomeScreen> self(this);
  _connect = new TvButton(_texts->petCtaConnect(), [self] {
    if (self) self->_onConnect();
  }, {.icon = Icon::power, .autofocus = true, .height = 80, .key = QStringLiteral("tv-home-connect")});
  column->addWidget(_connect, 0, Qt::AlignLeading);

  // #3 "Try now" while the retry brake holds.
  _retryGap = new QWidget(left);
  _retryGap->setFixedHeight(14);
  column->addWidget(_retryGap);
  _retry = new TvButton(_texts->petRetryBrakeTryNow(), [self] {
    if (self) (void)self->controller().retryNow();
  }, {.icon = Icon::refresh, .style = TvButtonStyle::secondary, .height = 64,
      .key = QStringLiteral("tv-home-retry-now")});
  column->addWidget(_retry, 0, Qt::AlignLeading);

  // #4 The session and the throughput while connected.
  column->addSpacing(22);
  _stats = tvText(left, QStringLiteral("tv-home-stats"), {}, 18, QFont::Normal, 0xFFFFFFFF, false);
  column->addWidget(_stats);
  column->addStretch(1);

  // TvFit scales the column down uniformly when it is taller than the room available.
  auto* fit = new TvFit(left);
  fit->setObjectName(QStringLiteral("tv-home-fit"));
  return fit;
}

QWidget* TvHomeScreen::buildRight() {
  auto* side = new QWidget;
  markTvFocusGroup(side);
  auto* column = new QVBoxLayout(side);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  // #1 The account card: the person and, when known, the address.
  auto* card = new QFrame(side);
  card->setObjectName(QStringLiteral("tv-home-account"));
  card->setStyleSheet(QStringLiteral("QFrame#tv-home-account { background:%1; border:2px solid %2; "
                                     "border-radius:18px; }")
                          .arg(QColor::fromRgba(tvColors::surface).name(),
                               QColor::fromRgba(tvColors::fieldOutline).name()));
  auto* cardRow = new QHBoxLayout(card);
  cardRow->setContentsMargins(18, 14, 18, 14);
  cardRow->setSpacing(14);
  auto* person = new QLabel(card);
  person->setObjectName(QStringLiteral("tv-home-account-icon"));
  person->setStyleSheet(QStringLiteral("background:transparent;border:none;"));
  person->setPixmap(iconPixmap(Icon::person, 28, QColor::fromRgba(tvColors::lightAccent), devicePixelRatioF()));
  cardRow->addWidget(person);
  // The address is read once, at build; _rebuild does not refresh the card.
  const QString email = Account::email().trimmed();
  if (!email.isEmpty()) {
    auto* address = tvText(card, QStringLiteral("tv-home-email"), email, 16, QFont::Normal, tvColors::secondaryText);
    address->setStyleSheet(address->styleSheet() + QStringLiteral("border:none;"));
    cardRow->addWidget(address, 1);
  } else {
    // With no address, the stretch keeps the icon at the leading edge.
    cardRow->addStretch(1);
  }
  column->addWidget(card);

  // #2 Sign out.
  column->addSpacing(10);
  QPointer<TvHomeScreen> self(this);
  column->addWidget(new TvListTile(_texts->logout(), QString(), Icon::logout, [self] {
    if (self) (void)self->_signOut();
  }, QStringLiteral("tv-home-signout")));

  // #3 The legal pages to read on a phone.
  column->addSpacing(14);
  auto* codes = new QHBoxLayout;
  codes->setSpacing(16);
  // The locale name picks the language of the terms and privacy addresses.
  const QString language = _texts->localeName();
  codes->addWidget(new TvQr(AppConfig::termsUrlFor(language), kQrSize, _texts->termsOfService(), side), 1);
  codes->addWidget(new TvQr(AppConfig::privacyUrlFor(language), kQrSize, _texts->privacyPolicy(), side), 1);
  column->addLayout(codes);

  // #4 The version.
  column->addSpacing(8);
  auto* version = tvText(side, QStringLiteral("tv-home-version"), _texts->tvVersion(AppConfig::versionLabel()), 15,
                         QFont::Normal, tvColors::secondaryText);
  version->setAlignment(Qt::AlignHCenter);
  column->addWidget(version);
  column->addStretch(1);
  // The right column scrolls when it is too tall, while the left one is scaled.
  auto* scroll = tvScrollArea(side);
  scroll->setObjectName(QStringLiteral("tv-home-side"));
  return scroll;
}

QString TvHomeScreen::titleText() const {
  // With no controller yet, the title is the one for disconnected.
  switch (_c ? _c->phase() : VudEdePhase::disconnected) {
    case VudEdePhase::disconnected: return _texts->bannerUnsafeTitle();
    case VudEdePhase::connecting: return _texts->petConnecting();
    case VudEdePhase::connected: return _texts->statusProtected();
    case VudEdePhase::disconnecting: return _texts->petDisconnecting();
    case VudEdePhase::blocked: return _texts->winTrafficBlocked();
  }
  return {};
}

QString TvHomeScreen::subtitleText() const {
  if (!_c) return _texts->tapToConnect();
  switch (_c->phase()) {
    case VudEdePhase::disconnected:
      // For disconnected, the first that applies wins: service unavailable, then the detected own
      // location, then the prompt.
      if (_c->serviceUnavailable()) return _texts->winServiceUnavailableBody();
      if (const auto own = _c->detectedLocation()) return _texts->petExposedPrefix() + flagAndPlace(*own);
      return _texts->tapToConnect();
    case VudEdePhase::connecting: return _texts->petConnectingSub();
    case VudEdePhase::connected:
      // For connected, the first that applies wins: the retry brake, then the saved route, then
      // the exit location, then "resolving".
      if (_c->retryBrakeActive()) return _texts->petRetryBrakeBody();
      if (_c->usingSavedRoute()) return _texts->petUsingSavedRoute();
      if (const auto exit = _c->exitLocation()) return _texts->tvServerAuto(flagAndPlace(*exit));
      return _texts->resolvingServer();
    case VudEdePhase::disconnecting: return _texts->petDisconnectingSub();
    case VudEdePhase::blocked: return _texts->winTrafficBlockedHelp();
  }
  return {};
}

void TvHomeScreen::_rebuild() {
  if (!_built) return;
  const VudEdePhase phase = controller().phase();
  const bool connected = phase == VudEdePhase::connected;

  const QString picture = pictureOf(phase);
  // The picture widget is replaced only when the asset changes, so most phase changes keep it.
  if (picture != _pictureName) {
    // On the first pass `_picture` is still null.
    delete _picture;
    // An empty space of the same height when the picture cannot be loaded.
    _picture = new AssetPicture(picture, kPictureHeight, Icon::shield, kPictureHeight, Qt::transparent);
    _picture->setObjectName(QStringLiteral("tv-home-picture"));
    _picture->setProperty("asset", picture);
    _pictureSlot->addWidget(_picture);
    _pictureName = picture;
  }
  setReadingParagraph(_title, titleText());
  _title->setStyleSheet(QStringLiteral("background:transparent;color:%1;")
                            .arg(QColor::fromRgba(connected ? tvColors::lightAccent : 0xFFFFFFFF).name()));
  setReadingParagraph(_subtitle, subtitleText());

  _connect->setLabel(connected ? _texts->petCtaDisconnect() : _texts->petCtaConnect());
  _connect->setStyle(connected ? TvButtonStyle::secondary : TvButtonStyle::primary);
  // The button is busy during both transitions, matching the phases in which _onConnect does
  // nothing.
  _connect->setBusy(phase == VudEdePhase::connecting || phase == VudEdePhase::disconnecting);

  // The retry brake is shown only while connected.
  const bool braked = connected && controller().retryBrakeActive();
  _retryGap->setVisible(braked);
  _retry->setVisible(braked);

  _stats->setVisible(connected);
  if (connected) {
    // Example: session text, then "1:02:05   ·   ↓ 10.0  ↑ 2.5" followed by the unit.
    _stats->setText(_texts->statSession() + QLatin1Char(' ') + tvSessionClock(controller().session()) +
                    QStringLiteral("   ·   ↓ ") + tvRateMbps(controller().downloadRate()) + QStringLiteral("  ↑ ") +
                    tvRateMbps(controller().uploadRate()) + QLatin1Char(' ') + _texts->petStatMbps());
  }
}

void TvHomeScreen::_lifecycleChanged(AppLifecycleState state) {
  if (_closed) return;
  const bool resumed = state == AppLifecycleState::resumed;
  // The controller learns whether the app is in the foreground, and a resume also asks it to
  // refresh.
  controller().setAppForeground(resumed);
  if (resumed) (void)controller().refreshOnResume();
}

void TvHomeScreen::_onEvent(const VudEdeEvent& event) {
  if (_closed || !isMounted(this)) return;
  if (dynamic_cast<const SessionExpiredEvent*>(&event) != nullptr) {
    QPointer<TvHomeScreen> self(this);
    // The coroutine takes `self` as a parameter, which lives in its frame, because the lambda is a
    // temporary that ends when the coroutine first suspends.
    [](QPointer<TvHomeScreen> self) -> QCoro::Task<void> {
      auto shown = self->_info(self->_texts->sessionExpiredTitle(), self->_texts->sessionExpiredBody());
      co_await shown;
      // After the dialog is dismissed, the session ends only if the screen is still mounted.
      if (isMounted(self)) co_await self->_endSession();
    }(self);
  } else if (const auto* error = dynamic_cast<const ConnectErrorEvent*>(&event)) {
    // The backend message takes precedence, then the network failure, then the generic failure.
    const QString text = error->message ? _texts->errorWithMsg(*error->message)
                         : error->network ? _texts->connectFailedNetwork()
                                          : _texts->connectFailed();
    showTvSnack(this, text);
  } else if (dynamic_cast<const VpnConsentUnavailableEvent*>(&event) != nullptr) {
    (void)_info(_texts->connectFailed(), _texts->vpnConsentUnavailable());
  } else if (dynamic_cast<const VpnPermissionDeniedEvent*>(&event) != nullptr) {
    showTvSnack(this, _texts->vpnPermissionNeeded());
  } else if (dynamic_cast<const DeviceLimitEvent*>(&event) != nullptr) {
    (void)_openDevices();
  }
}

QCoro::Task<bool> TvHomeScreen::_dialog(QString title, QString body, QString confirmLabel,
                                        std::optional<QString> cancelLabel, bool danger) {
  // One dialog at a time: a second request counts as not confirmed.
  if (_dialogOpen) co_return false;
  // A thrown dialog is logged and counts as not confirmed. The flag is cleared only if the screen
  // still exists after the await.
  _dialogOpen = true;
  QPointer<TvHomeScreen> self(this);
  bool answer = false;
  try {
    auto ask = showTvDialog(this, std::move(title), std::move(body), std::move(confirmLabel), std::move(cancelLabel),
                            danger);
    answer = co_await ask;
  } catch (...) {
    debugLog("tv home", "dialog failed: " + errorText(std::current_exception()));
  }
  if (self) self->_dialogOpen = false;
  co_return answer;
}

QCoro::Task<void> TvHomeScreen::_info(QString title, QString body) {
  // A single OK button and no cancel; it returns at once, with nothing shown, when another dialog
  // is open.
  auto shown = _dialog(std::move(title), std::move(body), _texts->ok(), std::nullopt, false);
  co_await shown;
}

QCoro::Task<void> TvHomeScreen::_endSession() {
  QPointer<TvHomeScreen> self(this);
  // The order is reset the retry brake (a failure is only logged), reset analytics, log out, and
  // only then go to onboarding.
  try {
    auto brake = VpnEngineSeam::current().resetRetryBrake();
    co_await brake;
  } catch (...) {
    debugLog("tv home", "resetting the retry brake failed: " + errorText(std::current_exception()));
  }
  auto reset = Analytics::reset();
  co_await reset;
  auto logout = Account::logout();
  co_await logout;
  if (!isMounted(self)) co_return;
  // pushAndRemoveAll leaves onboarding as the only route, so Back cannot return to home.
  if (Navigator* navigator = Navigator::of(self)) navigator->pushAndRemoveAll(AppRouting::onboarding(self));
}

QCoro::Task<void> TvHomeScreen::_openDevices() {
  Navigator* navigator = Navigator::of(this);
  if (navigator == nullptr) co_return;
  QPointer<TvHomeScreen> self(this);
  // The left column is rebuilt once the devices screen closes, if the screen is still mounted.
  auto closed = navigator->push(new TvDevicesScreen(true)).result();
  co_await closed;
  if (isMounted(self)) self->_rebuild();
}

void TvHomeScreen::_onConnect() {
  const VudEdePhase phase = controller().phase();
  // Presses during a transition are ignored.
  if (phase == VudEdePhase::connecting || phase == VudEdePhase::disconnecting) return;
  // A device the limit blocks goes to its devices instead of connecting.
  if (phase != VudEdePhase::connected && Account::deviceBlocked()) {
    (void)_openDevices();
    return;
  }
  (void)controller().toggle();
}

QCoro::Task<void> TvHomeScreen::_signOut() {
  QPointer<TvHomeScreen> self(this);
  // A danger dialog with a cancel button; declining, or losing the mount while it is open, stops
  // here.
  auto ask = _dialog(_texts->logoutTitle(), _texts->logoutBody(), _texts->logout(), _texts->cancel(), true);
  const bool confirmed = co_await ask;
  if (!confirmed || !isMounted(self)) co_return;
  try {
    // The tunnel is stopped before the session ends. After the await, the mount is checked again.
    auto stop = VpnEngineSeam::current().stop();
    co_await stop;
  } catch (...) {
    // A tunnel that will not stop keeps nobody signed in.
    debugLog("tv home", "stopping the tunnel failed: " + errorText(std::current_exception()));
  }
  if (!isMounted(self)) co_return;
  auto end = self->_endSession();
  co_await end;
}

}  // namespace ostrel::ui
