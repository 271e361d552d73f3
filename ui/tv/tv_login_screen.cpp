/*
 * Builds the TV sign-in page and keeps it in step with a TvLoginController that is made on first
 * use. The left column holds the QR code (a spinner until a code exists) and a status line; the
 * right column holds numbered steps, e-mail and new-code buttons, and a hint. The controller's
 * changed signal drives _rebuild, and reaching the done phase replaces the whole navigator stack
 * with the TV home, at most once. Starting is deferred to the frame after the first show. After
 * that, lifecycle events pause and resume the controller, and each resume also retries finishing a
 * pending provisioning sign-in. While the e-mail screen is open, resumes are ignored until it
 * closes.
 */
#include "ui/tv/tv_login_screen.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/account/auth_session.h"
#include "ui/api/api_client.h"
#include "ui/foundation/app_lifecycle.h"
#include "ui/foundation/debug_log.h"
#include "ui/foundation/frames.h"
#include "ui/foundation/navigator.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/build_under_scope.h"
#include "ui/l10n/localization_scope.h"
#include "ui/theme/reading_margins.h"
#include "ui/theme/spinner.h"
#include "ui/tv/tv_button.h"
#include "ui/tv/tv_email_screen.h"
#include "ui/tv/tv_fit.h"
#include "ui/tv/tv_focus.h"
#include "ui/tv/tv_look.h"
#include "ui/tv/tv_scaffold.h"
#include "ui/tv/tv_startup_gate.h"
#include "ui/tv/tv_text.h"

namespace ostrel::ui {
namespace {

// A numbered step: the number in a green circle, the text beside it.
QWidget* step(int number, const QString& text) {
  auto* row = new QWidget;
  row->setObjectName(QStringLiteral("tv-login-step%1").arg(number));
  row->setAttribute(Qt::WA_TranslucentBackground);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(16);
  auto* circle = tvText(row, {}, QString::number(number), 18, QFont::ExtraBold, 0xFFFFFFFF, false);
  circle->setFixedSize(34, 34);
  circle->setAlignment(Qt::AlignCenter);
  // The fixed 34 px square with a 17 px border radius draws as a circle, and AlignTop keeps it
  // level with the first line when the text wraps.
  circle->setStyleSheet(QStringLiteral("background:%1;color:#FFFFFF;border-radius:17px;")
                            .arg(QColor::fromRgba(tvColors::accent).name()));
  layout->addWidget(circle, 0, Qt::AlignTop);
  layout->addWidget(tvText(row, {}, text, 20, QFont::Normal, 0xFFFFFFFF), 1);
  // Gives the row one spoken name, such as "2. text", because the number and the text are separate
  // labels.
  row->setAccessibleName(QStringLiteral("%1. %2").arg(number).arg(text));
  return row;
}

}  // namespace

TvLoginScreen::TvLoginScreen(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("tv-login"));
  // Lifecycle changes that arrive before the first show only record _inForeground, since _started
  // is still false.
  AppLifecycle::state().listen(this, [this](AppLifecycleState state) { _lifecycleChanged(state); });
  buildOnceUnderScope(this, [this](LocalizationScope& scope) { build(scope); });
}

TvLoginScreen::~TvLoginScreen() {
  // The controller exists only if something used it. Disconnecting first keeps a change emitted
  // during dispose from reaching a screen that is being destroyed.
  if (_c) {
    disconnect(_c.get(), nullptr, this, nullptr);
    _c->dispose();
  }
}

TvLoginController& TvLoginScreen::controller() {
  if (!_c) {
    TvLoginController::Options options;  // the TV's start operation, no replacement limit
    // Without a navigator the controller keeps its default clock; with one it runs on the
    // navigator's time, which tests step virtually.
    if (Navigator* navigator = Navigator::of(this)) options.time = &navigator->time();
    // The approval callback completes the sign-in, and the resulting phase changes come back
    // through _onChange.
    _c = std::make_unique<TvLoginController>([this](Json payload) { return _onApproved(std::move(payload)); },
                                             std::move(options));
    connect(_c.get(), &Observable::changed, this, [this] { _onChange(); });
  }
  return *_c;
}

void TvLoginScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Only the first show starts the controller, so later shows do not restart polling or recovery.
  if (_started) return;
  _started = true;
  // The first code and the recovery after the first frame.
  AppFrames::instance().addPostFrameCallback([self = QPointer<TvLoginScreen>(this)] {
    // The QPointer and the isMounted check skip a screen that was deleted or unmounted before the
    // frame ran.
    if (!isMounted(self)) return;
    self->controller().start();
    self->_recoverProvisioning();
  });
}

void TvLoginScreen::build(LocalizationScope& scope) {
  // Set first so that the _rebuild at the end of build can paint the initial phase.
  _built = true;
  const AppLocalizations& t = scope.catalogue();

  auto* body = new QWidget;
  auto* columns = new QHBoxLayout(body);
  columns->setContentsMargins(0, 0, 0, 0);
  columns->setSpacing(64);

  // Left: the code (a spinner until there is one) and the status under it.
  auto* left = new QWidget(body);
  left->setObjectName(QStringLiteral("tv-login-code-column"));
  left->setFixedWidth(kLeftWidth);
  auto* leftColumn = new QVBoxLayout(left);
  leftColumn->setContentsMargins(0, 0, 0, 0);
  leftColumn->setSpacing(14);
  leftColumn->addStretch(1);
  _codeArea = new QWidget(left);
  _codeArea->setObjectName(QStringLiteral("tv-login-code-area"));
  _codeArea->setFixedSize(kLeftWidth, kCodeAreaHeight);
  _codeSpinner = new Spinner(QColor::fromRgba(tvColors::accent), 48, 4, _codeArea);
  _codeSpinner->setObjectName(QStringLiteral("tv-login-code-spinner"));
  // Centres the 48 px spinner in the fixed code area: (300 − 48) / 2 = 126 across and (274 − 48) /
  // 2 = 113 down.
  _codeSpinner->move((kLeftWidth - 48) / 2, (kCodeAreaHeight - 48) / 2);
  leftColumn->addWidget(_codeArea);
  auto* statusRow = new QHBoxLayout;
  statusRow->setSpacing(10);
  statusRow->addStretch(1);
  _statusSpinner = new Spinner(QColor::fromRgba(tvColors::accent), 18, 2.5, left);
  _statusSpinner->setObjectName(QStringLiteral("tv-login-status-spinner"));
  _statusSpinner->setFixedSize(18, 18);
  statusRow->addWidget(_statusSpinner, 0, Qt::AlignVCenter);
  _statusText = tvText(left, QStringLiteral("tv-login-status"), {}, 16, QFont::DemiBold, tvColors::secondaryText);
  _statusText->setAlignment(Qt::AlignCenter);
  statusRow->addWidget(_statusText, 0, Qt::AlignVCenter);
  statusRow->addStretch(1);
  leftColumn->addLayout(statusRow);
  leftColumn->addStretch(1);
  columns->addWidget(left);

  // Right, in its own focus group: what to do, the other ways, the hint.
  auto* right = new QWidget;
  right->setObjectName(QStringLiteral("tv-login-ways"));
  markTvFocusGroup(right);
  auto* rightColumn = new QVBoxLayout(right);
  rightColumn->setContentsMargins(0, 0, 0, 0);
  rightColumn->setSpacing(16);
  rightColumn->addWidget(tvText(right, QStringLiteral("tv-login-title"), t.tvLoginTitle(), 34, QFont::ExtraBold,
                                0xFFFFFFFF));
  rightColumn->addWidget(step(1, t.tvLoginStep1()));
  rightColumn->addWidget(step(2, t.tvLoginStep2()));
  rightColumn->addWidget(step(3, t.tvLoginStep3()));
  rightColumn->addSpacing(10);
  rightColumn->addWidget(tvText(right, QStringLiteral("tv-login-other-ways"), t.tvLoginOtherWays(), 20, QFont::Bold,
                                tvColors::secondaryText));
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  // The button actions hold a QPointer, so a press that arrives after the screen is gone does
  // nothing.
  QPointer<TvLoginScreen> self(this);
  buttons->addWidget(new TvButton(t.loginEmail(), [self] {
    if (self) self->_loginEmail();
  }, {.icon = Icon::mail, .autofocus = true, .style = TvButtonStyle::secondary, .height = 60,
      .key = QStringLiteral("tv-login-email")}));
  buttons->addWidget(new TvButton(t.tvLoginNewCode(), [self] {
    // A new code is requested through the controller, and the replacement QR arrives through
    // _onChange.
    if (self) self->controller().refresh();
  }, {.icon = Icon::refresh, .style = TvButtonStyle::secondary, .height = 60,
      .key = QStringLiteral("tv-login-refresh")}));
  buttons->addStretch(1);
  rightColumn->addLayout(buttons);
  rightColumn->addWidget(tvText(right, QStringLiteral("tv-login-telegram-hint"), t.tvLoginTelegramHint(), 16,
                                QFont::Normal, tvColors::secondaryText));
  // The right column is handed to a TvFit, so its widgets are reached through the fit's child
  // rather than as the screen's children. The fit takes all the width left after the 300 px code
  // column and the 64 px gap.
  auto* fit = new TvFit(right, body);
  fit->setObjectName(QStringLiteral("tv-login-fit"));
  columns->addWidget(fit, 1);

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->addWidget(new TvScaffold(QString(), body));
  // Paints the current state at once; a controller that was never made reads as loading with no
  // URL.
  _rebuild();
}

QCoro::Task<bool> TvLoginScreen::_onApproved(Json payload) {
  // Records the sign-in method as "tv_qr"; the controller awaits the returned bool.
  auto complete = completeAuthSession(QStringLiteral("tv_qr"), std::optional<Json>(payload));
  co_return co_await complete;
}

void TvLoginScreen::_onChange() {
  if (isMounted(this)) _rebuild();
  // _goHome runs even when the rebuild was skipped, and its own guards make repeated done
  // notifications harmless.
  if (_c && _c->phase() == TvLoginPhase::done) _goHome();
}

void TvLoginScreen::_goHome() {
  // _wentHome is set only after a navigator is found, so a screen without one can try again on a
  // later done notification. Pausing stops polling before the stack is replaced.
  if (_wentHome || !isMounted(this)) return;
  Navigator* navigator = Navigator::of(this);
  if (navigator == nullptr) return;
  _wentHome = true;
  controller().pause();
  navigator->pushAndRemoveAll(TvStartupGateHooks::home());
}

QCoro::Task<void> TvLoginScreen::_recoverProvisioning() {
  // Allows one recovery at a time, so a resume during an in-flight recovery returns at once.
  if (_recovering) co_return;
  _recovering = true;
  QPointer<TvLoginScreen> self(this);
  try {
    // #1 A pending e-mail sign-in's payload, #2 none: stop, #3 gone: stop.
    auto resume = ApiClient::resumeProvisioning();
    // An empty optional means nothing is pending, and the screen is left as it is.
    std::optional<Json> payload = co_await resume;
    if (payload && isMounted(self)) {
      // #4 The method stored with it, #5 the sign-in and home.
      const QString method = takeProvisioningAuthMethod(*payload);
      // The method stored with the payload becomes the account's sign-in method; the test shows
      // that an empty stored method signs in as "pending".
      auto complete = completeAuthSession(method, std::move(payload));
      // self is checked again after the await because the screen can be deleted while the sign-in
      // completes.
      if (co_await complete && self) self->_goHome();
    }
  } catch (...) {
    // Failures are only logged, so recovery stays silent and is tried again on the next resume.
    debugLog("tv login", "recovery failed: " + errorText(std::current_exception()));
  }
  // The flag is cleared only if the screen still exists.
  if (self) self->_recovering = false;
}

void TvLoginScreen::_lifecycleChanged(AppLifecycleState state) {
  switch (state) {
    case AppLifecycleState::resumed:
      // _inForeground is recorded even while the e-mail screen is open, so _loginEmail knows
      // whether to resume when it closes.
      _inForeground = true;
      // The e-mail screen resumes the code itself when it closes.
      if (_emailOpen || !_started) return;
      controller().resume();
      _recoverProvisioning();
      return;
    case AppLifecycleState::paused:
    case AppLifecycleState::hidden:
      _inForeground = false;
      // Before the first show there is nothing to pause, and calling controller() here would
      // create the controller early.
      if (_started) controller().pause();
      return;
    // Inactive changes nothing, and polling carries on.
    case AppLifecycleState::inactive: return;
  }
}

QCoro::Task<void> TvLoginScreen::_loginEmail() {
  const TvLoginPhase phase = controller().phase();
  // Once the phone's approval is being completed, the press is ignored, so no e-mail route can be
  // stacked over a finishing sign-in.
  if (phase == TvLoginPhase::signingIn || phase == TvLoginPhase::done) co_return;
  Navigator* navigator = Navigator::of(this);
  if (navigator == nullptr) co_return;
  _emailOpen = true;
  // Pausing first keeps the code from being polled or replaced while the e-mail screen is on top.
  controller().pause();
  QPointer<TvLoginScreen> self(this);
  auto closed = navigator->push(new TvEmailScreen).result();
  // Resolves when the e-mail screen pops. A Json value is a sign-in payload; anything else means
  // the user backed out.
  const QVariant result = co_await closed;
  if (!isMounted(self)) co_return;
  if (result.metaType() == QMetaType::fromType<Json>()) {
    try {
      auto complete = completeAuthSession(QStringLiteral("email"), result.value<Json>());
      const bool signedIn = co_await complete;
      if (!isMounted(self)) co_return;
      if (signedIn) {
        // On success _emailOpen is left set, because the screen is being replaced.
        self->_goHome();
        co_return;
      }
    } catch (...) {
      // A failed e-mail sign-in falls through to resume the code, just as a plain close does.
      debugLog("tv login", "e-mail sign-in failed: " + errorText(std::current_exception()));
      if (!isMounted(self)) co_return;
    }
  }
  // Resumes only in the foreground. If the app was hidden meanwhile, the next resumed event does
  // the resume, now that _emailOpen is false.
  self->_emailOpen = false;
  if (self->_inForeground) self->controller().resume();
}

QString TvLoginScreen::_status() const {
  LocalizationScope* scope = LocalizationScope::nearest(this);
  // Without a localization scope above it, the status is empty.
  if (!scope) return {};
  const AppLocalizations& t = scope->catalogue();
  // Expired shows the refreshing text while the code is replaced, and done keeps saying signing in
  // until navigation happens.
  switch (_c ? _c->phase() : TvLoginPhase::loading) {
    case TvLoginPhase::loading:
    case TvLoginPhase::expired: return t.tvLoginRefreshing();
    case TvLoginPhase::waiting: return t.tvLoginWaiting();
    case TvLoginPhase::offline: return t.tvLoginOffline();
    case TvLoginPhase::signingIn:
    case TvLoginPhase::done: return t.tvLoginSigningIn();
  }
  return {};
}

void TvLoginScreen::_rebuild() {
  // Before build the widgets do not exist yet.
  if (!_built) return;
  const TvLoginPhase phase = _c ? _c->phase() : TvLoginPhase::loading;
  const std::optional<QString> url = _c ? _c->qrUrl() : std::nullopt;

  // The code: a spinner until there is one, dimmed while offline.
  _codeSpinner->setVisible(!url);
  // A new QR widget is made only when the URL changed; the same URL keeps the existing one.
  if (url && (_qr == nullptr || _qrShown != *url)) {
    // _qr is a QPointer, so deleting its widget nulls it, and the checks below rely on that.
    delete _qr.data();
    _qr = new TvQr(*url, kQrSize, QString(), _codeArea);
    _qrShown = *url;
    _qr->adjustSize();
    // Centred in the code area like the spinner, after adjustSize has given the widget its natural
    // size.
    _qr->move((kLeftWidth - _qr->width()) / 2, (kCodeAreaHeight - _qr->height()) / 2);
    // The effect is owned by the QR widget and dims the whole code while offline.
    _qr->setGraphicsEffect(new QGraphicsOpacityEffect(_qr));
    _qr->show();
  } else if (!url && _qr != nullptr) {
    delete _qr.data();
    _qrShown.clear();
  }
  if (_qr != nullptr) {
    static_cast<QGraphicsOpacityEffect*>(_qr->graphicsEffect())
        ->setOpacity(phase == TvLoginPhase::offline ? kOfflineOpacity : 1.0);
  }

  // The status spinner hides only while waiting for the phone; every other phase shows activity.
  _statusSpinner->setVisible(phase != TvLoginPhase::waiting);
  // One line beside the spinner while it fits, else wrapped in the column.
  const QString status = _status();
  // 28 is the 18 px spinner plus the 10 px row spacing. For example, a status 320 px wide next to
  // a visible spinner exceeds the 272 px of room, so it wraps at 272; a 200 px status fits at 202
  // on one line.
  const int room = kLeftWidth - (_statusSpinner->isVisibleTo(this) ? 28 : 0);
  const int width = _statusText->fontMetrics().horizontalAdvance(status) + 2;
  _statusText->setWordWrap(width > room);
  _statusText->setFixedWidth(std::min(width, room));
  setReadingParagraph(_statusText, status);
}

}  // namespace ostrel::ui
