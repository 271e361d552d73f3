/*
 * Implements the QR scanner screen. The constructor builds a title bar over a stretch, and
 * `_check` then reads the stored consent to move the phase from checking to rationale or scanning.
 * Every phase change goes through `_setPhase` and `_rebuild`, which swaps the body widget below
 * the title bar. While scanning, the body layers the camera preview, a frame, a notice and a hint;
 * the camera's signals feed `_onCode` and `_onCameraError`. A pairing code completes the route,
 * which `showQrScanner` awaits; other non-blank text shows a notice that hides `kNoticeMs` after
 * the last such text.
 */
#include "ui/signin/qr_scan_screen.h"

#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/foundation/app_lifecycle.h"
#include "ui/foundation/app_routing.h"
#include "ui/foundation/icons.h"
#include "ui/foundation/navigator.h"
#include "ui/foundation/route_fade.h"
#include "ui/foundation/preference_keys.h"
#include "ui/foundation/preferences.h"
#include "ui/foundation/time_source.h"
#include "ui/l10n/app_localizations.h"
#include "ui/signin/signin_looks.h"
#include "ui/theme/page_title_bar.h"
#include "ui/theme/pet_theme.h"
#include "ui/theme/spinner.h"
#include "ui/theme/widget_looks.h"
#include "ui/ui_v3/ui_v3.h"

namespace ostrel::ui {
namespace {

using namespace std::chrono_literals;

// Colours for the unknown-code notice's text and fill, and for the second button on the denied
// message.
constexpr QRgb kNoticeInk = 0xFF9A6500;
constexpr QRgb kNoticeFill = 0xFFFFF4DF;
constexpr QRgb kSecondAction = 0xFF0E8F73;

// No camera on this platform: reports an error of the kind "other" at once,
// after the frame that showed it.
class NoCameraView final : public CameraScannerView {
 public:
  explicit NoCameraView(QWidget* parent) : CameraScannerView(parent) {
    // Deferring to the event loop lets the constructor return first, so `_scannerView` can connect
    // `failed` before it is emitted. An emit inside the constructor would reach no receiver.
    QTimer::singleShot(0, this, [this] { emit failed(CameraErrorKind::other); });
  }

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Qt::black); }
};

// The centred 240 × 240 frame: corners rounded 24, a white border 3 wide.
class ScanFrame final : public QWidget {
 public:
  explicit ScanFrame(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("qr-frame"));
    // Clicks and touches pass through the frame to the camera preview beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(QrScanScreen::kFrameSize, QrScanScreen::kFrameSize);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 3));
    // The rectangle is inset by half the 3-wide pen, so the whole stroke stays inside the 240 ×
    // 240 widget and is not clipped at its edges.
    painter.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 24, 24);
  }
};


}  // namespace

// The default factory: a view that fails with "other" as soon as the event loop runs, which moves
// the screen to unavailable.
std::function<CameraScannerView*(QWidget*)> QrScanPlatform::makeCameraView = [](QWidget* parent) {
  return static_cast<CameraScannerView*>(new NoCameraView(parent));
};
std::function<void()> QrScanPlatform::openAppSettings = [] {};
std::function<void()> QrScanPlatform::selectionClick = [] {};

// Puts back the same defaults as the static initialisers, so fakes installed by one test do not
// reach the next.
void QrScanPlatform::restoreDefaults() {
  makeCameraView = [](QWidget* parent) { return static_cast<CameraScannerView*>(new NoCameraView(parent)); };
  openAppSettings = [] {};
  selectionClick = [] {};
}

// Answers only the test flag, which starts false.
QCoro::Task<bool> QrScanSupport::isAvailable() { co_return availableForTests; }

// Consent is nothing more than the stored `kQrCameraAsked` flag; a missing key reads as false.
QCoro::Task<bool> PlatformQrCameraPermission::isGranted() {
  auto open = Preferences::instance();
  std::shared_ptr<Preferences> prefs = co_await open;
  co_return prefkeys::read(*prefs, prefkeys::kQrCameraAsked).value_or(false);
}

// Stores true and answers true without asking the platform, so `_allow` reaches scanning unless
// the preferences throw.
QCoro::Task<bool> PlatformQrCameraPermission::request() {
  auto open = Preferences::instance();
  std::shared_ptr<Preferences> prefs = co_await open;
  auto write = prefs->setBool(prefkeys::name(prefkeys::kQrCameraAsked), true);
  co_await write;
  co_return true;
}

// With no `time`, the system source is used. The notice timer is made from the same source, so a
// test that drives fake time also drives the notice.
QrScanScreen::QrScanScreen(const AppLocalizations& texts, TimeSource* time, QWidget* parent)
    : QWidget(parent),
      _texts(texts),
      _time(time != nullptr ? *time : TimeSource::system()),
      _noticeTimer(_time.createTimer()) {
  setObjectName(QStringLiteral("qrScan"));
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);
  auto* bar = new PageTitleBar(texts.qrScanTitle(), QStringLiteral("qr"), {}, this);
  bar->titleLabel()->setFont(sizedFont(bar->titleLabel(), 17, 800));
  _titleBar = bar;
  page->addWidget(bar);
  // This stretch at index 1 is a placeholder, and the first `_rebuild` swaps it for the body.
  page->addStretch(1);
  // The timer firing ends the notice's time and starts its fade-out. The guard skips this once the
  // screen is no longer mounted.
  connect(_noticeTimer.get(), &Timer::timeout, this, [this] {
    if (!isMounted(this)) return;
    _setNoticeShown(false);
  });
  // A resume while denied may mean the user came back from the settings page. The recheck passes
  // `fromSettings`, so missing consent leaves the phase at denied instead of returning to the
  // rationale.
  AppLifecycle::state().listen(this, [this](AppLifecycleState state) {
    if (state == AppLifecycleState::resumed && _phase == ScanPhase::denied) _check(/*fromSettings=*/true);
  });
  // The first rebuild shows the checking spinner. `_check` then runs on its own; its task is not
  // awaited here.
  _rebuild();
  _check();
}

// Stops the notice timer before the members are torn down.
QrScanScreen::~QrScanScreen() { _noticeTimer->stop(); }

void QrScanScreen::paintEvent(QPaintEvent*) {
  // The background is black while scanning, to sit under the camera preview, and the page colour
  // in every other phase.
  QPainter(this).fillRect(rect(), _phase == ScanPhase::scanning ? QColor(Qt::black) : QColor::fromRgba(petColors::page));
}

QCoro::Task<void> QrScanScreen::_check(bool fromSettings) {
  // The QPointer turns null if the screen is deleted during the await, so the code after it can
  // tell whether to touch the screen.
  QPointer<QrScanScreen> self(this);
  bool granted = false;
  try {
    auto read = PlatformQrCameraPermission::isGranted();
    granted = co_await read;
  } catch (...) {
    granted = false;  // an unreadable consent counts as none
  }
  // If the screen went away while the read was pending, nothing is changed.
  if (!isMounted(self)) co_return;
  if (granted) {
    _setPhase(ScanPhase::scanning);
  } else if (!fromSettings) {
    _setPhase(ScanPhase::rationale);
  }
}

QCoro::Task<void> QrScanScreen::_allow() {
  // Guards the screen across the await, as in `_check`. A throwing request counts as refused and
  // leads to denied.
  QPointer<QrScanScreen> self(this);
  bool granted = false;
  try {
    auto ask = PlatformQrCameraPermission::request();
    granted = co_await ask;
  } catch (...) {
    granted = false;
  }
  if (!isMounted(self)) co_return;
  _setPhase(granted ? ScanPhase::scanning : ScanPhase::denied);
}

void QrScanScreen::_onCameraError(CameraErrorKind kind) {
  if (!isMounted(this)) return;
  // Only `permissionDenied` leads to denied; every other kind leads to unavailable. A repeat of
  // the current phase is skipped, so a second failure does not rebuild the message under the user.
  const ScanPhase next = kind == CameraErrorKind::permissionDenied ? ScanPhase::denied : ScanPhase::unavailable;
  if (_phase != next) _setPhase(next);
}

void QrScanScreen::_onCode(const QString& rawText) {
  // The first pairing code wins. Later texts, whether in the same batch or in later ones, are
  // dropped. For the batch {"hello", TV link, device link}, "hello" starts the notice, the TV link
  // is accepted and the device link is ignored.
  if (_codeAccepted || !isMounted(this)) return;
  if (const std::optional<PairingCode> code = parsePairingQr(rawText)) {
    _codeAccepted = true;
    if (QrScanPlatform::selectionClick) QrScanPlatform::selectionClick();
    // Closes this screen's route with the code as its result, which `showQrScanner` reads.
    completeOwnRoute(this, QVariant::fromValue(*code));
    return;
  }
  // Blank or whitespace-only text, such as "   ", shows no notice.
  if (rawText.trimmed().isEmpty()) return;
  // Restarting the single-shot timer on every unknown text makes the notice end 3000 ms after the
  // last one. Texts at 0 s and 2 s hide it at 5 s.
  _noticeTimer->start(std::chrono::milliseconds(kNoticeMs), /*singleShot=*/true);
  // A fade starts only when the state changes. A repeat while the notice is shown only extends its
  // time.
  if (!_noticeShown) _setNoticeShown(true);
}

void QrScanScreen::_setNoticeShown(bool shown) {
  _noticeShown = shown;
  // The state is kept even with no label (outside scanning), and `_scannerView` applies it when it
  // builds one.
  if (_notice == nullptr) return;
  // A fade still running hands over its opacity to the new one.
  double from = shown ? 0.0 : 1.0;
  // A running fade gives its current opacity as the start. A fade-out reversed at 0.5 fades back
  // in from 0.5 instead of jumping to 0.
  if (_noticeFade) {
    from = _noticeFade->opacity();
    // The old fade is deleted before the new one is made, so only one animates the label.
    delete _noticeFade.data();
  }
  // The label must be visible for a fade-in to be drawn at all.
  if (shown) _notice->setVisible(true);
  auto* fade = new RouteFade(_notice, shown ? RouteFade::Direction::in : RouteFade::Direction::out, from,
                             std::chrono::milliseconds(kNoticeFadeMs), _time);
  _noticeFade = fade;
  QPointer<QLabel> notice(_notice);
  // When a fade-out finishes, the label is hidden. The QPointer skips this if a rebuild has
  // already deleted the label. The fade then deletes itself.
  connect(fade, &RouteFade::finished, this, [fade, notice, shown] {
    if (!shown && notice) notice->setVisible(false);
    fade->deleteLater();
  });
}

void QrScanScreen::_setPhase(ScanPhase phase) {
  _phase = phase;
  _rebuild();
}

void QrScanScreen::_rebuild() {
  // The title bar goes white on black only while scanning, to match the preview.
  const bool dark = _phase == ScanPhase::scanning;
  _titleBar->setStyleSheet(dark ? QStringLiteral("background: black; color: white;")
                                : QStringLiteral("background: %1; color: %2;")
                                      .arg(QColor::fromRgba(petColors::page).name(),
                                           QColor::fromRgba(petColors::ink).name()));
  // The cast holds because the constructor stores a PageTitleBar in `_titleBar`.
  static_cast<PageTitleBar*>(_titleBar)->setForeground(dark ? QColor(Qt::white) : QColor::fromRgba(petColors::ink));
  update();

  auto* page = static_cast<QVBoxLayout*>(layout());
  if (_body != nullptr) {
    // Out of the tree at once (a camera signal may be running from inside it), deleted later.
    page->removeWidget(_body);
    _body->setParent(nullptr);
    _body->deleteLater();
  }
  // Only `_scannerView` sets these again, so outside scanning `cameraView()` answers null and the
  // notice exists only as `_noticeShown`.
  _camera = nullptr;
  _notice = nullptr;
  switch (_phase) {
    case ScanPhase::checking: {
      _body = new QWidget(this);
      auto* column = new QVBoxLayout(_body);
      auto* spinner = new Spinner(QColor::fromRgba(petColors::accent), 36, 3, _body);
      spinner->setObjectName(QStringLiteral("qr-checking"));
      column->addWidget(spinner, 0, Qt::AlignCenter);
      break;
    }
    case ScanPhase::rationale:
      _body = _message(QStringLiteral("qr-rationale"), _texts.qrCameraRationaleTitle(), _texts.qrCameraRationaleBody(),
                       QStringLiteral("qr-allow"), _texts.qrCameraContinue(), [this] { _allow(); });
      break;
    case ScanPhase::denied:
      _body = _message(
          QStringLiteral("qr-denied"), _texts.qrCameraDeniedTitle(), _texts.qrCameraDeniedBody(),
          QStringLiteral("qr-open-settings"), _texts.qrOpenSettings(),
          [] {
            if (QrScanPlatform::openAppSettings) QrScanPlatform::openAppSettings();
          },
          _texts.tryAgain(), [this] { _allow(); });
      break;
    case ScanPhase::unavailable:
      _body = _message(QStringLiteral("qr-unavailable"), _texts.qrCameraUnavailable(), {}, QStringLiteral("qr-retry"),
                       _texts.tryAgain(), [this] { _setPhase(ScanPhase::scanning); });
      break;
    case ScanPhase::scanning: _body = _scannerView(); break;
  }
  // The body takes the place of the stretch below the title bar.
  if (QLayoutItem* stretch = page->itemAt(1); stretch != nullptr && stretch->spacerItem() != nullptr) {
    delete page->takeAt(1);
  }
  // A stretch factor of 1 lets the body fill everything below the title bar.
  page->addWidget(_body, 1);
}

QWidget* QrScanScreen::_message(const QString& key, const QString& title, const QString& body,
                                const QString& buttonKey, const QString& buttonText, std::function<void()> action,
                                const QString& secondText, std::function<void()> secondAction) {
  auto* message = new QWidget(this);
  message->setObjectName(key);
  auto* column = new QVBoxLayout(message);
  column->setContentsMargins(24, 0, 24, 24);
  column->setSpacing(0);
  column->addStretch(1);
  auto* icon = new QLabel(message);
  icon->setObjectName(key + QStringLiteral("-icon"));
  // The rationale message gets the scanner icon; the denied and unavailable messages get the
  // no-camera icon.
  const Icon which = key == QStringLiteral("qr-rationale") ? Icon::qrScanner : Icon::noCamera;
  icon->setPixmap(iconPixmap(which, 72, QColor::fromRgba(petColors::accent), devicePixelRatioF()));
  icon->setFixedSize(72, 72);
  column->addWidget(icon, 0, Qt::AlignHCenter);
  column->addSpacing(20);
  column->addWidget(signInText(key + QStringLiteral("-title"), title, 22, 800, petColors::ink, 1.2, Qt::AlignHCenter,
                               message));
  // The unavailable message passes no body, so it has no body text or spacing.
  if (!body.isEmpty()) {
    column->addSpacing(12);
    column->addWidget(signInText(key + QStringLiteral("-body"), body, 15.5, 400, petColors::secondaryInk, 1.45,
                                 Qt::AlignHCenter, message));
  }
  column->addStretch(1);
  auto* button = new QPushButton(buttonText, message);
  button->setObjectName(buttonKey);
  setPetRole(button, PetRole::filledButton);
  button->setMinimumHeight(52);
  button->setStyleSheet(QStringLiteral("min-height: 52px;"));
  connect(button, &QPushButton::clicked, this, [action] { action(); });
  column->addWidget(button);
  // Only the denied message passes a second text, so only it gets the second button.
  if (!secondText.isEmpty()) {
    column->addSpacing(8);
    auto* second = new QPushButton(secondText, message);
    second->setObjectName(key + QStringLiteral("-second"));
    setPetRole(second, PetRole::textButton);
    second->setStyleSheet(QStringLiteral("color: %1; min-height: 44px;").arg(QColor::fromRgba(kSecondAction).name()));
    connect(second, &QPushButton::clicked, this, [secondAction] { secondAction(); });
    column->addWidget(second);
  }
  return message;
}

QWidget* QrScanScreen::_scannerView() {
  // Layered over the whole page: the preview, the frame, the notice and hint.
  class Layers final : public QWidget {
   public:
    using QWidget::QWidget;
    QWidget* preview = nullptr;
    QWidget* frame = nullptr;
    QWidget* bottom = nullptr;

   protected:
    void resizeEvent(QResizeEvent*) override {
      preview->setGeometry(rect());
      // The frame is centred. On a 420-wide body its left edge is (420 − 240) / 2 = 90.
      frame->move((width() - frame->width()) / 2, (height() - frame->height()) / 2);
      const int w = width() - 48;
      // The block is 24 in from each side and 40 above the bottom edge. Its height comes from
      // `heightForWidth`, which word-wrapped labels provide, and otherwise from its size hint. A
      // width of 420 gives w = 372.
      const int h = bottom->heightForWidth(w) > 0 ? bottom->heightForWidth(w) : bottom->sizeHint().height();
      bottom->setGeometry(24, height() - 40 - h, w, h);
    }
  };
  auto* layers = new Layers(this);
  layers->setObjectName(QStringLiteral("qr-scanner"));
  _camera = QrScanPlatform::makeCameraView(layers);
  _camera->setObjectName(QStringLiteral("qr-camera"));
  // The texts of one detection are handed to `_onCode` in their order, which decides which code
  // wins.
  connect(_camera, &CameraScannerView::detected, this, [this](const QStringList& texts) {
    for (const QString& text : texts) _onCode(text);
  });
  connect(_camera, &CameraScannerView::failed, this, [this](CameraErrorKind kind) { _onCameraError(kind); });
  layers->preview = _camera;
  layers->frame = new ScanFrame(layers);

  auto* bottom = new QWidget(layers);
  auto* column = new QVBoxLayout(bottom);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  _notice = new QLabel(_texts.qrScanNotOstrel(), bottom);
  _notice->setObjectName(QStringLiteral("qr-unknown"));
  // Plain text, so the translated string is never read as rich text.
  _notice->setTextFormat(Qt::PlainText);
  _notice->setWordWrap(true);
  _notice->setAlignment(Qt::AlignCenter);
  _notice->setFont(sizedFont(_notice, 14, 700));
  _notice->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 14px; padding: 10px 14px;")
                             .arg(QColor::fromRgba(kNoticeInk).name(), QColor::fromRgba(kNoticeFill).name()));
  // It fades in and out in its own place: the hint below does not move.
  QSizePolicy keepPlace = _notice->sizePolicy();
  // The hidden notice keeps its height, so the hint below stays in place while the notice fades in
  // and out.
  keepPlace.setRetainSizeWhenHidden(true);
  _notice->setSizePolicy(keepPlace);
  // Takes over the state recorded while no label existed, so a rebuild during the notice's time
  // shows it again.
  _notice->setVisible(_noticeShown);
  column->addWidget(_notice);
  auto* hint = signInText(QStringLiteral("qr-hint"), _texts.qrScanHint(), 15.5, 400, 0xFFFFFFFF, 1.4,
                          Qt::AlignHCenter, bottom);
  // A black glow with no offset outlines the white hint against whatever the preview shows.
  auto* shadow = new QGraphicsDropShadowEffect(hint);
  shadow->setColor(Qt::black);
  shadow->setBlurRadius(6);
  shadow->setOffset(0, 0);
  hint->setGraphicsEffect(shadow);
  column->addWidget(hint);
  layers->bottom = bottom;
  return layers;
}

QCoro::Task<std::optional<PairingCode>> showQrScanner(QWidget* context) {
  Navigator* navigator = Navigator::of(context);
  // Without a navigator the scan answers none at once and pushes nothing.
  if (navigator == nullptr) co_return std::nullopt;
  // The navigator's time source drives the notice, so tests using a navigator's fake time control
  // it.
  auto* screen = new QrScanScreen(AppLocalizations::of(context), &navigator->time());
  auto pushed = navigator->push(new UiV3Themed(screen));
  auto closed = pushed.result();
  const QVariant result = co_await closed;
  // A route closed without a PairingCode, for example by going back, answers none.
  if (!result.canConvert<PairingCode>()) co_return std::nullopt;
  co_return result.value<PairingCode>();
}

}  // namespace ostrel::ui
