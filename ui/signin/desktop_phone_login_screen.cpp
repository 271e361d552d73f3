/*
 * Builds the desktop page for signing in by phone around a TvLoginController that the page owns.
 * The controller's changed signal calls _controllerChanged, which runs _rebuild to bring the QR
 * area, check code, status, countdown and buttons in line with the phase. It also runs the done
 * action once when the phase reaches done. A one-second timer redraws only the countdown, and the
 * first code is fetched from a post-frame callback rather than in the constructor. An approval
 * reaches the completion callback through _onApproved, and busy() locks the buttons and the back
 * action while the sign-in runs.
 */
#include "ui/signin/desktop_phone_login_screen.h"

#include <QAccessible>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/api/api_client.h"
#include "ui/foundation/app_routing.h"
#include "ui/foundation/frames.h"
#include "ui/foundation/icons.h"
#include "ui/foundation/qr_code_view.h"
#include "ui/l10n/app_localizations.h"
#include "ui/records/pairing_link.h"
#include "ui/signin/signin_looks.h"
#include "ui/theme/page_title_bar.h"
#include "ui/theme/pet_theme.h"
#include "ui/theme/spinner.h"
#include "ui/theme/tabular_figures.h"
#include "ui/theme/widget_looks.h"

namespace ostrel::ui {
namespace {

using namespace std::chrono_literals;

constexpr QRgb kStepGreen = 0xFF19B895;
constexpr QRgb kOtherWaysColour = 0xFF0E8F73;

// A numbered step: a green circle with its number and, 12 to its right, the
// step's lines 6 apart; read by accessibility as one item.
QWidget* step(int number, const QList<std::pair<QString, QString>>& lines, QWidget* parent) {
  auto* row = new QWidget(parent);
  row->setObjectName(QStringLiteral("desktop-qr-step-%1").arg(number));
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  auto* circle = new QLabel(QString::number(number), row);
  circle->setFixedSize(26, 26);
  circle->setAlignment(Qt::AlignCenter);
  circle->setFont(sizedFont(circle, 13.5, 800));
  // A radius of 13 on a 26 × 26 label makes the green background a full circle.
  circle->setStyleSheet(QStringLiteral("background: %1; color: white; border-radius: 13px;")
                            .arg(QColor::fromRgba(kStepGreen).name()));
  // Top alignment keeps the circle beside the first line when a step has two lines, as step 2
  // does.
  layout->addWidget(circle, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(6);
  QStringList spoken;
  for (const auto& [key, text] : lines) {
    texts->addWidget(signInText(key, text, 14.5, 400, petColors::ink, 1.35, Qt::AlignLeft, row));
    spoken << text;
  }
  layout->addLayout(texts, 1);
  // Builds a single spoken item, for example "2. " followed by both path lines joined with spaces.
  row->setAccessibleName(QStringLiteral("%1. %2").arg(number).arg(spoken.join(QLatin1Char(' '))));
  return row;
}

// The pixmap is drawn at the button's device pixel ratio so the 18 px icon stays sharp. The same
// button is returned so it can be built and decorated in one expression.
QPushButton* withRefreshIcon(QPushButton* button, QRgb colour) {
  button->setIcon(QIcon(iconPixmap(Icon::refresh, 18, QColor::fromRgba(colour), button->devicePixelRatioF())));
  button->setIconSize(QSize(18, 18));
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

}  // namespace

// Any dependency left empty falls back to the system time, AppFrames, ApiClient authStart as the
// "windows" client, and the controller's own poll.
DesktopPhoneLoginScreen::DesktopPhoneLoginScreen(const AppLocalizations& texts, SignInCompletion complete,
                                                 SignInDoneAction done, DesktopPhoneLoginDeps deps, QWidget* parent)
    : QWidget(parent),
      _texts(texts),
      _complete(std::move(complete)),
      _done(std::move(done)),
      _time(deps.time != nullptr ? *deps.time : TimeSource::system()),
      _frames(deps.frames != nullptr ? *deps.frames : static_cast<FrameScheduler&>(AppFrames::instance())) {
  setObjectName(QStringLiteral("desktopPhoneLogin"));
  TvLoginController::Options options;
  options.start = deps.start ? std::move(deps.start) : TvLoginController::StartOperation([] {
    return ApiClient::authStart({.client = QStringLiteral("windows")});
  });
  options.maxAutoIssues = kMaxAutoIssues;
  // The controller gets the screen's time source, so its timers and the countdown read one clock,
  // which tests replace with virtual time.
  options.time = &_time;
  // _c is declared after _time, so the time reference given to the controller is valid for as long
  // as the controller exists.
  _c = std::make_unique<TvLoginController>([this](Json payload) { return _onApproved(std::move(payload)); },
                                           std::move(options));
  if (deps.poll) _c->poll = std::move(deps.poll);

  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);
  page->addWidget(new PageTitleBar(texts.desktopQrTitle(), QStringLiteral("desktop-qr"), {}, this));
  _scroll = new PageScroll(this);
  page->addWidget(_scroll, 1);

  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(20, 4, 20, 24);
  column->setSpacing(0);
  // #1 What to do, #2 the code.
  column->addWidget(signInText(QStringLiteral("desktop-qr-subtitle"), texts.desktopQrSubtitle(), 14.5, 400,
                               petColors::secondaryInk, 1.4, Qt::AlignHCenter, body));
  column->addSpacing(16);
  // _buildCard creates _qrArea, _expiredNewCode and _qrSpinner. It must run before the connect
  // calls and the first _rebuild, which use them.
  column->addWidget(_buildCard(body), 0, Qt::AlignHCenter);
  column->addSpacing(10);
  _checkCode = new QLabel(body);
  _checkCode->setObjectName(QStringLiteral("desktop-qr-check-code"));
  _checkCode->setTextFormat(Qt::PlainText);
  _checkCode->setAlignment(Qt::AlignCenter);
  _checkCode->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  // Tabular figures give every digit the same width, so the code keeps its shape; the countdown
  // uses them so its text does not jitter each second.
  QFont codeFont = tabularFigures(sizedFont(_checkCode, 20, 800));
  codeFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
  _checkCode->setFont(codeFont);
  _checkCode->setStyleSheet(
      QStringLiteral("color: %1; background: transparent;").arg(QColor::fromRgba(petColors::ink).name()));
  column->addWidget(_checkCode);

  // #3 The status row: a spinner except while waiting or expired, the status
  // text, and while waiting the countdown to the next code.
  column->addSpacing(12);
  _status = new SpinnerStatus(QStringLiteral("desktop-qr-status"), 16, 2.2, body);
  _status->label()->setFont(sizedFont(_status->label(), 14.5, 600));
  _status->label()->setStyleSheet(
      QStringLiteral("color: %1; background: transparent;").arg(QColor::fromRgba(petColors::ink).name()));
  column->addWidget(_status);
  _countdown = new QLabel(body);
  _countdown->setObjectName(QStringLiteral("desktop-qr-refresh"));
  _countdown->setTextFormat(Qt::PlainText);
  _countdown->setAlignment(Qt::AlignCenter);
  _countdown->setFont(tabularFigures(sizedFont(_countdown, 13, 400)));
  _countdown->setStyleSheet(
      QStringLiteral("color: %1; background: transparent; margin-top: 4px;").arg(QColor::fromRgba(petColors::muted).name()));
  column->addWidget(_countdown);

  // #4 The three steps, #5 a new code, #6 no app, #7 the other ways.
  column->addSpacing(20);
  column->addWidget(_buildSteps(body));
  column->addSpacing(12);
  // The outlined button gets a dark-accent icon. The expired button in the card uses the surface
  // colour because it sits on a filled button.
  _newCode = withRefreshIcon(new QPushButton(texts.tvLoginNewCode(), body), petColors::darkAccent);
  _newCode->setObjectName(QStringLiteral("desktop-qr-new-code"));
  setPetRole(_newCode, PetRole::outlinedButton);
  _newCode->setMinimumHeight(48);
  column->addWidget(_newCode);
  column->addSpacing(16);
  column->addWidget(signInText(QStringLiteral("desktop-qr-no-app"), texts.desktopQrNoApp(), 13.5, 400,
                               petColors::secondaryInk, 1.3, Qt::AlignHCenter, body));
  column->addSpacing(4);
  _otherWays = new QPushButton(texts.tvLoginOtherWays(), body);
  _otherWays->setObjectName(QStringLiteral("desktop-qr-other-ways"));
  setPetRole(_otherWays, PetRole::textButton);
  _otherWays->setCursor(Qt::PointingHandCursor);
  _otherWays->setMinimumHeight(44);
  _otherWays->setStyleSheet(QStringLiteral("color: %1; min-height: 44px;").arg(QColor::fromRgba(kOtherWaysColour).name()));
  column->addWidget(_otherWays);
  column->addStretch(1);
  _scroll->setPage(body);

  // Clicks are ignored while busy, so an approved code cannot be replaced mid sign-in.
  connect(_newCode, &QPushButton::clicked, this, [this] {
    if (!busy()) _c->refresh();
  });
  connect(_expiredNewCode, &QPushButton::clicked, this, [this] {
    if (!busy()) _c->refresh();
  });
  connect(_otherWays, &QPushButton::clicked, this, [this] {
    // completeOwnRoute closes this page; the idle test sees the stack go back to "signin".
    if (!busy()) completeOwnRoute(this);
  });

  // Start: listen to the controller, redraw the countdown every second, and
  // fetch the first code after the first frame.
  connect(_c.get(), &Observable::changed, this, [this] { _controllerChanged(); });
  // The timer comes from _time, so tests move it by advancing virtual time.
  _redrawTimer = _time.createTimer();
  connect(_redrawTimer.get(), &Timer::timeout, this, [this] {
    // Only the waiting phase shows a countdown; other phases are redrawn by _controllerChanged
    // instead.
    if (isMounted(this) && _c->phase() == TvLoginPhase::waiting) _showCountdown();
  });
  _redrawTimer->start(1s);
  // The QPointer lets a frame that ends after the screen is gone do nothing. Starting after the
  // first frame keeps the fetch out of construction, so the test sees zero fetches right after
  // open().
  _frames.addPostFrameCallback([self = QPointer<DesktopPhoneLoginScreen>(this)] {
    if (isMounted(self)) self->_c->start();
  });
  // Draws the state before any code exists, which shows the spinner and the loading status.
  _rebuild();
}

DesktopPhoneLoginScreen::~DesktopPhoneLoginScreen() {
  _redrawTimer->stop();
  // Disconnecting first keeps any change signal sent during dispose from reaching _rebuild on a
  // screen being destroyed.
  disconnect(_c.get(), nullptr, this, nullptr);
  _c->dispose();
}

PageOptions DesktopPhoneLoginScreen::pageOptions() {
  PageOptions options;
  // If the screen is already gone, back is allowed; otherwise it is refused while busy.
  options.allowsBack = [self = QPointer<DesktopPhoneLoginScreen>(this)] { return !self || !self->busy(); };
  return options;
}

bool DesktopPhoneLoginScreen::busy() const {
  return _c->phase() == TvLoginPhase::signingIn || _c->phase() == TvLoginPhase::done;
}

QString DesktopPhoneLoginScreen::countdownText(std::chrono::milliseconds left) {
  // Adding 999 before dividing rounds up to whole seconds: 569001 ms gives 570 s ("9:30"), and
  // 569000 ms gives 569 s ("9:29"). A negative time left truncates toward zero or below and is
  // clamped, so -3000 ms shows "0:00".
  const qint64 seconds = std::max<qint64>(0, (left.count() + 999) / 1000);
  // Seconds are padded to two digits, so 65 s reads "1:05".
  return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QCoro::Task<bool> DesktopPhoneLoginScreen::_onApproved(Json payload) {
  // Without a completion the approval ends as false, the same answer a rejected completion gives.
  if (!_complete) co_return false;
  // The method name "phone_qr" and the approved payload go through unchanged, as the signing-in
  // test checks.
  auto complete = _complete(QStringLiteral("phone_qr"), std::optional<Json>(payload));
  co_return co_await complete;
}

void DesktopPhoneLoginScreen::_controllerChanged() {
  if (isMounted(this)) _rebuild();
  // The flag keeps the done action to a single run, even though the controller may keep reporting
  // changes while done.
  if (_c->phase() == TvLoginPhase::done && !_doneRan) {
    _doneRan = true;
    if (_done) _done(this);
  }
}

QWidget* DesktopPhoneLoginScreen::_buildCard(QWidget* parent) {
  auto* card = new QFrame(parent);
  card->setObjectName(QStringLiteral("desktop-qr-card"));
  card->setStyleSheet(QStringLiteral("QFrame#desktop-qr-card { background: white; border: 1px solid %1; "
                                     "border-radius: %2px; }")
                          .arg(QColor::fromRgba(petColors::lines).name())
                          .arg(kCardRadius));
  // 200 + 2 × (14 + 1) = 230, the card width the test expects.
  const int side = kQrSize + 2 * (kCardPadding + 1);  // the padding and the 1 px border
  card->setFixedSize(side, side);
  _qrArea = new QWidget(card);
  _qrArea->setObjectName(QStringLiteral("desktop-qr-area"));
  _qrArea->setGeometry(kCardPadding + 1, kCardPadding + 1, kQrSize, kQrSize);

  _expiredNewCode = withRefreshIcon(new QPushButton(_texts.tvLoginNewCode(), _qrArea), petColors::surface);
  _expiredNewCode->setObjectName(QStringLiteral("desktop-qr-expired-new-code"));
  setPetRole(_expiredNewCode, PetRole::filledButton);
  _expiredNewCode->adjustSize();
  // The button is 16 wider than its size hint, at least 140 and at most the 200 code width, and 48
  // high. For a hint of 90 it is 140 wide, placed at (30, 76).
  const QSize button(std::min(kQrSize, std::max(_expiredNewCode->sizeHint().width() + 16, 140)), 48);
  _expiredNewCode->setGeometry((kQrSize - button.width()) / 2, (kQrSize - button.height()) / 2, button.width(),
                               button.height());

  _qrSpinner = new Spinner(QColor::fromRgba(petColors::accent), 36, 3, _qrArea);
  _qrSpinner->setObjectName(QStringLiteral("desktop-qr-spinner"));
  // Centres the 36 px spinner: (200 − 36) / 2 = 82 on each axis.
  _qrSpinner->move((kQrSize - 36) / 2, (kQrSize - 36) / 2);
  return card;
}

QWidget* DesktopPhoneLoginScreen::_buildSteps(QWidget* parent) {
  auto* steps = new QWidget(parent);
  steps->setObjectName(QStringLiteral("desktop-qr-steps"));
  auto* column = new QVBoxLayout(steps);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  // Both titles are fetched once and passed into both phone paths, so the two lines name the same
  // settings and scan titles.
  const QString settings = _texts.petSettingsTitle();
  const QString scan = _texts.qrScanTitle();
  column->addWidget(step(1, {{QStringLiteral("desktop-qr-step1"), _texts.desktopQrStep1()}}, steps));
  column->addWidget(step(2,
                         {{QStringLiteral("desktop-qr-path-iphone"),
                           _texts.desktopQrPathIphone(settings, _texts.devicesLabel(), scan)},
                          {QStringLiteral("desktop-qr-path-android"), _texts.desktopQrPathAndroid(settings, scan)}},
                         steps));
  column->addWidget(step(3, {{QStringLiteral("desktop-qr-step3"), _texts.desktopQrStep3()}}, steps));
  return steps;
}

void DesktopPhoneLoginScreen::_rebuild() {
  const TvLoginPhase phase = _c->phase();
  const std::optional<QString> url = _c->qrUrl();
  const std::optional<QString>& nonce = _c->nonce();
  const bool expired = phase == TvLoginPhase::expired;

  // The QR area: "New code" when expired, a spinner without a code, else the code.
  const bool focusNewCode = expired && _expiredNewCode->isHidden();
  _expiredNewCode->setVisible(expired);
  if (focusNewCode) _expiredNewCode->setFocus(Qt::OtherFocusReason);
  _qrSpinner->setVisible(!expired && !url);
  if (!expired && url) {
    // The code view is rebuilt only when the URL changes; otherwise only its opacity is updated
    // below.
    if (_qr == nullptr || _qr->text() != *url) {
      // Deleting through the QPointer also clears it, so the checks against nullptr stay correct.
      delete _qr.data();
      // The key "desktop-qr:" plus the URL lets tests find the view for one exact code.
      _qr = new QrCodeView(*url, kQrSize, _texts.desktopQrSemantics(), QStringLiteral("desktop-qr:") + *url, _qrArea);
      _qr->setGeometry(0, 0, kQrSize, kQrSize);
      _qr->setGraphicsEffect(new QGraphicsOpacityEffect(_qr));
      _qr->show();
    }
    static_cast<QGraphicsOpacityEffect*>(_qr->graphicsEffect())
        ->setOpacity(phase == TvLoginPhase::offline ? kOfflineOpacity : 1.0);
  } else if (_qr != nullptr) {
    delete _qr.data();
  }

  // The text is still updated while hidden, so the check code matches the nonce as soon as it
  // shows again.
  _checkCode->setVisible(nonce.has_value() && !expired);
  // The wrapping run keeps the check code's digits in left-to-right order inside right-to-left
  // text.
  if (nonce) _checkCode->setText(_texts.desktopQrCode(leftToRightRun(pairingCheckCode(*nonce))));

  QString status;
  switch (phase) {
    case TvLoginPhase::loading: status = _texts.tvLoginRefreshing(); break;
    case TvLoginPhase::waiting: status = _texts.tvLoginWaiting(); break;
    case TvLoginPhase::offline: status = _texts.tvLoginOffline(); break;
    // signingIn and done share one status, so nothing changes for the user between approval and
    // the done action.
    case TvLoginPhase::signingIn:
    case TvLoginPhase::done: status = _texts.tvLoginSigningIn(); break;
    case TvLoginPhase::expired: status = _texts.desktopQrExpired(); break;
  }
  // The spinner stops only while waiting, where the countdown shows progress instead, and when
  // expired, where nothing is in progress.
  _status->setSpinning(phase != TvLoginPhase::waiting && !expired);
  // Setting the text only on a real change keeps screen readers from re-announcing the same status
  // on every rebuild.
  if (_status->label()->text() != status) {
    _status->setText(status);
    // Qt has no live region: the changed status is announced as a name change.
    QAccessibleEvent announce(_status->label(), QAccessible::NameChanged);
    QAccessible::updateAccessibility(&announce);
  }

  _showCountdown();
  _newCode->setEnabled(!busy());
  _otherWays->setEnabled(!busy());
  // Parts were shown or hidden above, so the scroll page is refitted to the new height.
  _scroll->refit();
}

void DesktopPhoneLoginScreen::_showCountdown() {
  const std::optional<SteadyClock::time_point> refreshAt = _c->refreshAt();
  const bool counting = _c->phase() == TvLoginPhase::waiting && refreshAt.has_value();
  _countdown->setVisible(counting);
  if (counting) {
    // Measured on the same monotonic clock the controller's refreshAt uses.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*refreshAt - _time.monotonicNow());
    _countdown->setText(_texts.desktopQrRefreshIn(countdownText(left)));
  }
}

void DesktopPhoneLoginScreen::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Fills the whole page with the theme's page colour behind every child.
  painter.fillRect(rect(), QColor::fromRgba(petColors::page));
}


}  // namespace ostrel::ui
