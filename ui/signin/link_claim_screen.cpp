/*
 * Draws the phase of a LinkClaimController it owns: a title bar, a scrolling column with picture,
 * title, optional body and spinner, and bottom buttons under the scroll. The constructor creates
 * the controller, forwards the application's lifecycle to it and starts it unless the code must be
 * confirmed first. It then builds the page once and asks whether a scanner exists. Each controller
 * change rebuilds both parts from the Look that lookOf picks, and the done phase runs
 * continueAfterSignIn exactly once. scanPairingCodeSignedIn handles a scanned code on a device
 * that is already signed in.
 */
#include "ui/signin/link_claim_screen.h"

#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/account/account.h"
#include "ui/foundation/app_lifecycle.h"
#include "ui/foundation/icons.h"
#include "ui/foundation/navigator.h"
#include "ui/l10n/app_localizations.h"
#include "ui/links/link_code_notice.h"
#include "ui/records/pairing_link.h"
#include "ui/signin/continue_after_sign_in.h"
#include "ui/signin/qr_scan_screen.h"
#include "ui/signin/signin_looks.h"
#include "ui/signin/tv_approve_screen.h"
#include "ui/theme/asset_picture.h"
#include "ui/theme/page_content.h"
#include "ui/theme/page_title_bar.h"
#include "ui/theme/pet_theme.h"
#include "ui/theme/spinner.h"
#include "ui/ui_v3/ui_v3.h"

namespace ostrel::ui {
namespace {

// kDig goes with claiming and signing in, kShield with waiting and the confirmation, kWorry with
// every phase that stops.
constexpr char kDig[] = "assets/pet/e_dig.png";
constexpr char kShield[] = "assets/pet/e_shield.png";
constexpr char kWorry[] = "assets/pet/e_worry.png";

// The buttons at the bottom of a phase.
enum class Buttons {
  none,
  cancel,      // back labelled "Cancel"
  ok,          // back labelled "OK"
  scanOrBack,  // "Scan again" and back labelled "Cancel" with a scanner, else back labelled "OK"
  retry,       // "Try again" and back labelled "Cancel"
  confirm,     // "Confirm" and back labelled "Cancel"
};

// Everything _rebuild draws for one phase. An empty body skips the body text and its spacing.
struct Look {
  const char* picture;
  QString title;
  QString body;
  bool spinner = false;
  Buttons buttons = Buttons::none;
};

// signingIn and done share one look, and only waiting has a body, which names this device.
// Example: rateLimited gives kWorry, the TV approval's rate-limit text, no spinner and
// Buttons::retry, so the bottom shows "Try again" over "Cancel".
Look lookOf(LinkClaimPhase phase, const AppLocalizations& t) {
  switch (phase) {
    case LinkClaimPhase::claiming: return {kDig, t.linkClaimChecking(), {}, true, Buttons::none};
    case LinkClaimPhase::waiting:
      return {kShield, t.linkClaimWaitingTitle(), t.linkClaimWaitingBody(Account::deviceName()), true, Buttons::cancel};
    case LinkClaimPhase::signingIn:
    case LinkClaimPhase::done: return {kDig, t.linkClaimSigningIn(), {}, true, Buttons::none};
    case LinkClaimPhase::denied: return {kWorry, t.linkClaimDenied(), {}, false, Buttons::scanOrBack};
    case LinkClaimPhase::expired: return {kWorry, t.linkClaimExpired(), {}, false, Buttons::scanOrBack};
    case LinkClaimPhase::takenByOther: return {kWorry, t.linkClaimTaken(), {}, false, Buttons::scanOrBack};
    case LinkClaimPhase::sameDevice: return {kWorry, t.linkClaimSameDevice(), {}, false, Buttons::ok};
    case LinkClaimPhase::invalid: return {kWorry, t.linkClaimInvalid(), {}, false, Buttons::scanOrBack};
    case LinkClaimPhase::rateLimited: return {kWorry, t.tvApproveRateLimited(), {}, false, Buttons::retry};
    case LinkClaimPhase::failed: return {kWorry, t.linkClaimFailed(), {}, false, Buttons::retry};
    case LinkClaimPhase::network: return {kWorry, t.connectFailedNetwork(), {}, false, Buttons::retry};
  }
  // Reached only for a phase value that none of the cases names: an empty title with an "OK" back
  // button.
  return {kWorry, {}, {}, false, Buttons::ok};
}

// The key becomes the object name. The height is set both as the widget minimum and as a
// style-sheet min-height, each kButtonHeight (52).
QPushButton* filledButton(const QString& text, const QString& key, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(key);
  setPetRole(button, PetRole::filledButton);
  button->setMinimumHeight(LinkClaimScreen::kButtonHeight);
  button->setStyleSheet(QStringLiteral("min-height: %1px;").arg(LinkClaimScreen::kButtonHeight));
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

}  // namespace

LinkClaimScreen::LinkClaimScreen(const AppLocalizations& texts, QString code, SignInCompletion complete,
                                 LinkClaimScreenOptions options, QWidget* parent)
    : QWidget(parent), _texts(texts), _complete(std::move(complete)), _asking(options.askFirst) {
  setObjectName(QStringLiteral("linkClaim"));
  fillWith(this, petColors::page);
  // Approval goes through _onApproved, so this screen's SignInCompletion finishes the sign-in. A
  // given time source replaces the system one.
  _c = std::make_unique<LinkClaimController>(
      std::move(code), [this](Json payload) { return _onApproved(std::move(payload)); },
      options.time != nullptr ? *options.time : TimeSource::system());
  // An empty std::function leaves the controller's own claim or poll in place.
  if (options.claim) _c->claim = std::move(options.claim);
  if (options.poll) _c->poll = std::move(options.poll);

  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);
  page->addWidget(new PageTitleBar(texts.loginWithOtherDevice(), QStringLiteral("link-claim-page"), {}, this));
  _scroll = new PageScroll(this);
  page->addWidget(_scroll, 1);
  _content = new QWidget;
  _column = new QVBoxLayout(_content);
  _column->setContentsMargins(24, 16, 24, 16);
  _column->setSpacing(0);
  _scroll->setPage(_content);
  // The buttons sit in their own widget after the stretching scroll, so they stay at the bottom
  // while the column scrolls.
  auto* bottom = new QWidget(this);
  bottom->setObjectName(QStringLiteral("link-claim-buttons"));
  _buttons = new QVBoxLayout(bottom);
  _buttons->setContentsMargins(24, 0, 24, 16);
  _buttons->setSpacing(8);
  page->addWidget(bottom);

  // Start: the lifecycle, the controller, the claim unless it must ask first,
  // and whether a scanner exists.
  AppLifecycle::state().listen(this, [this](AppLifecycleState state) {
    // Resumed resumes the controller, hidden or paused pauses it, and any other state changes
    // nothing.
    if (state == AppLifecycleState::resumed) {
      _c->resume();
    } else if (state == AppLifecycleState::hidden || state == AppLifecycleState::paused) {
      _c->pause();
    }
  });
  // Connected before start(), so the changes that starting causes are already drawn.
  connect(_c.get(), &Observable::changed, this, [this] { _controllerChanged(); });
  // With askFirst nothing is claimed until _confirm runs.
  if (!_asking) _c->start();
  // Builds once so the page has content before any change arrives. _askScanner may rebuild later.
  _rebuild();
  _askScanner();
}

LinkClaimScreen::~LinkClaimScreen() {
  // Disconnects before dispose, so any change dispose reports no longer reaches _controllerChanged
  // during destruction.
  disconnect(_c.get(), nullptr, this, nullptr);
  _c->dispose();
}

// Without a completion the approval reports false. Otherwise the payload goes on under the method
// name "link_qr", and the completion's own result is returned.
QCoro::Task<bool> LinkClaimScreen::_onApproved(Json payload) {
  if (!_complete) co_return false;
  auto complete = _complete(QStringLiteral("link_qr"), std::optional<Json>(std::move(payload)));
  co_return co_await complete;
}

// The guard makes repeated clicks harmless: only the first clears _asking and starts the
// controller. The rebuild replaces the confirmation with the controller's current phase, and
// starting then brings further changes.
void LinkClaimScreen::_confirm() {
  if (!_asking) return;
  _asking = false;
  _rebuild();
  _c->start();
}

void LinkClaimScreen::_controllerChanged() {
  // A change while the screen is not mounted skips drawing but is still checked for done. _doneRan
  // keeps continueAfterSignIn, which clears the stack, to one run even if later changes report
  // done again.
  if (isMounted(this)) _rebuild();
  if (_c->phase() == LinkClaimPhase::done && !_doneRan) {
    _doneRan = true;
    continueAfterSignIn(this, /*clearStack=*/true);
  }
}

QCoro::Task<void> LinkClaimScreen::_askScanner() {
  // The QPointer lets the check after the await notice that the screen has gone.
  QPointer<LinkClaimScreen> self(this);
  auto ask = QrScanSupport::isAvailable();
  const bool available = co_await ask;
  // The screen is built without the scanner's button: only a scanner redraws it.
  if (!isMounted(self) || available == _scannerAvailable) co_return;
  _scannerAvailable = available;
  _rebuild();
}

// A cancelled scan does nothing. A device-link code restarts the controller on that code, and any
// other kind only gets the tvApproveSignInFirst snack.
QCoro::Task<void> LinkClaimScreen::_scanAgain() {
  QPointer<LinkClaimScreen> self(this);
  auto scan = showQrScanner(this);
  const std::optional<PairingCode> code = co_await scan;
  if (!isMounted(self) || !code) co_return;
  if (code->kind == PairingKind::deviceLink) {
    _c->useCode(code->value);
  } else {
    snack(_texts.tvApproveSignInFirst());
  }
}

// Pops only while this screen's route is current and has a navigator, so a late click after
// another page was pushed does not pop that page.
void LinkClaimScreen::_back() {
  Route* route = Route::of(this);
  if (route != nullptr && route->isCurrent() && route->navigator() != nullptr) route->navigator()->maybePop();
}

void LinkClaimScreen::_rebuild() {
  // While asking, the confirmation look replaces whatever phase the controller is in.
  Look look = _asking ? Look{kShield, _texts.linkClaimConfirmTitle(), _texts.linkClaimConfirmBody(), false,
                             Buttons::confirm}
                      : lookOf(_c->phase(), _texts);

  // The upper part, made again for the phase.
  clearLayout(_column);
  // The stretches here and after the last widget keep the group centred vertically.
  _column->addStretch(1);
  auto* picture = new AssetPicture(QString::fromLatin1(look.picture), kPictureHeight, Icon::devices, 96,
                                   QColor::fromRgba(petColors::accent), _content);
  picture->setObjectName(QStringLiteral("link-claim-picture"));
  picture->setProperty("asset", QString::fromLatin1(look.picture));
  _column->addWidget(picture, 0, Qt::AlignHCenter);
  _column->addSpacing(20);
  _column->addWidget(
      signInText(QStringLiteral("link-claim-title"), look.title, 22, 800, petColors::ink, 1.2, Qt::AlignHCenter,
                 _content));
  if (!look.body.isEmpty()) {
    _column->addSpacing(12);
    _column->addWidget(signInText(QStringLiteral("link-claim-body"), look.body, 15.5, 400, petColors::secondaryInk,
                                  1.45, Qt::AlignHCenter, _content));
  }
  if (look.spinner) {
    _column->addSpacing(24);
    auto* spinner = new Spinner(QColor::fromRgba(petColors::accent), 28, 3, _content);
    spinner->setObjectName(QStringLiteral("link-claim-spinner"));
    _column->addWidget(spinner, 0, Qt::AlignHCenter);
  }
  _column->addStretch(1);

  // The buttons at the bottom.
  clearLayout(_buttons);
  // New buttons are parented to the bottom widget that owns _buttons.
  QWidget* holder = _buttons->parentWidget();
  // Every back button shares one key and calls _back; only the label differs.
  auto addBack = [&](const QString& label) {
    auto* back = new QPushButton(label, holder);
    back->setObjectName(QStringLiteral("link-claim-back"));
    setPetRole(back, PetRole::textButton);
    back->setMinimumHeight(44);
    back->setCursor(Qt::PointingHandCursor);
    connect(back, &QPushButton::clicked, this, [this] { _back(); });
    _buttons->addWidget(back);
  };
  switch (look.buttons) {
    case Buttons::none: break;
    case Buttons::cancel: addBack(_texts.cancel()); break;
    case Buttons::ok: addBack(_texts.ok()); break;
    // Example: denied with a scanner shows "Scan again" over "Cancel", and without one only "OK".
    case Buttons::scanOrBack:
      if (_scannerAvailable) {
        auto* scan = filledButton(_texts.linkClaimScanAgain(), QStringLiteral("link-claim-scan"), holder);
        connect(scan, &QPushButton::clicked, this, [this] { _scanAgain(); });
        _buttons->addWidget(scan);
        addBack(_texts.cancel());
      } else {
        addBack(_texts.ok());
      }
      break;
    case Buttons::retry: {
      auto* retry = filledButton(_texts.tryAgain(), QStringLiteral("link-claim-retry"), holder);
      connect(retry, &QPushButton::clicked, this, [this] { _c->retry(); });
      _buttons->addWidget(retry);
      addBack(_texts.cancel());
      break;
    }
    case Buttons::confirm: {
      auto* confirm = filledButton(_texts.confirm(), QStringLiteral("link-claim-confirm"), holder);
      connect(confirm, &QPushButton::clicked, this, [this] { _confirm(); });
      _buttons->addWidget(confirm);
      addBack(_texts.cancel());
      break;
    }
  }
  // The column was just refilled, so the scroll is refitted to its new size.
  _scroll->refit();
}

QWidget* LinkClaimScreen::wrapped(const AppLocalizations& texts, QString code, SignInCompletion complete,
                                  LinkClaimScreenOptions options) {
  // Routes get the UiV3Themed wrapper, with the screen inside it.
  auto* themed = new UiV3Themed(new LinkClaimScreen(texts, std::move(code), std::move(complete), std::move(options)));
  themed->setObjectName(QStringLiteral("linkClaimThemed"));
  return themed;
}

QCoro::Task<void> scanPairingCodeSignedIn(QWidget* context) {
  // The QPointer lets the code after the await skip the rest when the context has gone.
  QPointer<QWidget> shown(context);
  auto scan = showQrScanner(context);
  const std::optional<PairingCode> code = co_await scan;
  if (!isMounted(shown) || !code) co_return;
  // A device-link code belongs to the new device, so here it only gets the notice.
  if (code->kind == PairingKind::deviceLink) {
    showLinkCodeIsForNewDevice(shown);
    co_return;
  }
  Navigator* navigator = Navigator::of(shown);
  if (navigator == nullptr) co_return;
  // Any other code opens its approval. The task waits on the route's result, so it completes when
  // that page closes; without a navigator it ends at once.
  auto pushed = navigator->push(TvApproveScreen::wrapped(AppLocalizations::of(shown), code->value));
  auto closed = pushed.result();
  co_await closed;
}

}  // namespace ostrel::ui
