/*
 * Hosts the cartoon onboarding as a routed page. The constructor starts the model at a step, marks
 * the home page as covered, registers itself as the live host, and builds the screen through
 * replaceable builders. Once the user is signed in at a session step or at done, the home page is
 * built beneath the screen, kept inert, and after the next frame bound to the VPN port. _reveal
 * fades a snapshot of the screen over the now-active home, and its timer later deletes the screen
 * and clears covering. The shared _alive flag and mounted() stop late callbacks from reaching a
 * dead host.
 */
#include "ui/onboarding_toon/toon_onboarding_host.h"

#include <QEasingCurve>
#include <QPainter>
#include <QVariantAnimation>

#include "ui/account/account.h"
#include "ui/client_flags/client_flags_center.h"
#include "ui/engine/vpn_engine.h"
#include "ui/first_run/privacy_consent_screen.h"
#include "ui/foundation/frames.h"
#include "ui/foundation/platform_look.h"
#include "ui/foundation/preference_keys.h"
#include "ui/foundation/preferences.h"
#include "ui/foundation/time_source.h"
#include "ui/onboarding_toon/toon_onboarding.h"
#include "ui/onboarding_toon/toon_onboarding_model.h"
#include "ui/pet/pet_home_page.h"

namespace ostrel::ui {
namespace {

// The QPointer nulls itself when the host is destroyed, so live() never returns a dangling host.
QPointer<ToonOnboardingHost>& liveHost() {
  static QPointer<ToonOnboardingHost> host;
  return host;
}

// The screen's last picture while it fades out, so that the fade does not
// nest inside the effects of the screen's own layers.
class RevealCover final : public QWidget {
 public:
  RevealCover(QPixmap picture, QWidget* parent) : QWidget(parent), _picture(std::move(picture)) {
    // The cover ignores input, so clicks during the fade reach the widgets beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
  }
  void setOpacity(double opacity) {
    _opacity = opacity;
    update();
  }
  double opacity() const { return _opacity; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setOpacity(_opacity);
    painter.drawPixmap(rect(), _picture);
  }

 private:
  QPixmap _picture;
  double _opacity = 1;
};

// Ease-in-out: the cubic from (0.42, 0) to (0.58, 1).
QEasingCurve easeInOut() {
  QEasingCurve curve(QEasingCurve::BezierSpline);
  curve.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
  return curve;
}

}  // namespace

ToonHostBuilders& ToonOnboardingHost::builders() {
  static ToonHostBuilders hooks;
  return hooks;
}

ToonOnboardingHost* ToonOnboardingHost::live() { return liveHost(); }

ToonOnboardingHost::PageRoute ToonOnboardingHost::route(OnboardingToonStep start) {
  PageRoute made;
  made.page = new ToonOnboardingHost(start);
  // The route's callbacks can run after the page is deleted; the QPointer lets them see that.
  QPointer<ToonOnboardingHost> host(made.page);
  made.options.name = QString::fromLatin1(kRouteName);
  made.options.fadeTime = kToonRouteFade;
  // Back is allowed when the host is gone or says back leaves the app; otherwise onBackRefused
  // passes back to the screen.
  made.options.allowsBack = [host] { return !host || host->backLeavesApp(); };
  made.options.onBackRefused = [host] {
    if (host) host->back();
  };
  return made;
}

bool ToonOnboardingHost::continueAfterSignIn(QWidget* context) {
  // 1
  if (!ToonOnboarding::inProgress()) return false;
  // 2
  ToonOnboardingHost* host = live();
  // A live host whose route is active has the routes above it popped and then hears of the sign-in
  // through _signedIn.
  if (host != nullptr && isMounted(host)) {
    Route* own = Route::of(host);
    if (own != nullptr && own->isActive()) {
      own->navigator()->popUntil(own);
      host->_signedIn();
      return true;
    }
  }
  // 3
  const std::optional<OnboardingToonStep> start = ToonOnboarding::startStep();
  // Without a live host, a new route at the start step replaces the whole stack; with no step or
  // no navigator, the caller keeps control.
  if (!start) return false;
  Navigator* navigator = Navigator::of(context);
  if (navigator == nullptr) return false;
  PageRoute made = route(*start);
  navigator->pushAndRemoveAll(made.page, std::move(made.options));
  return true;
}

ToonOnboardingHost::ToonOnboardingHost(OnboardingToonStep start, QWidget* parent)
    : QWidget(parent),
      _builders(builders()),
      _time(_builders.time != nullptr ? *_builders.time : TimeSource::system()),
      _frames(_builders.frames != nullptr ? *_builders.frames : AppFrames::instance()),
      _model(std::make_unique<ToonOnboardingModel>(ToonOnboarding::store(), _builders.sink)),
      _port(std::make_unique<ToonVpnPortValue>()) {
  setObjectName(QStringLiteral("toon-onboarding-host"));
  // 1-3
  _model->begin(start);
  ToonOnboarding::covering().setValue(true);
  liveHost() = this;
  // 4-5
  QObject::connect(_model.get(), &Observable::changed, this, &ToonOnboardingHost::_onModel);
  _syncHome();
  // 6
  (void)ClientFlagsCenter::shared().refresh();

  if (_builders.screen) {
    ToonScreenInputs inputs;
    inputs.model = _model.get();
    inputs.port = _port.get();
    inputs.acceptConsent = [this] { return _acceptConsent(); };
    inputs.signInPanel = [this](QWidget* parent, const ToonMetrics& metrics) {
      return _signInPanel(parent, metrics);
    };
    inputs.reveal = [this] { _reveal(); };
    // Falls back to VpnEngine when no test hook is given.
    inputs.isPrepared = _builders.isPrepared ? _builders.isPrepared : [] { return VpnEngine::isPrepared(); };
    _screen = _builders.screen(std::move(inputs), this);
    // The builder may return null; the host then has no screen, and back leaves the app.
    if (_screen) {
      _screen->setParent(this);
      _screen->setGeometry(rect());
      _screen->raise();
    }
  }
}

ToonOnboardingHost::~ToonOnboardingHost() {
  *_alive = false;
  // The screen reads the model and the port: it goes first.
  delete _screen.data();
  // Model changes emitted during destruction no longer reach _onModel.
  QObject::disconnect(_model.get(), nullptr, this, nullptr);
  // Only the current live host clears covering; a newer host keeps it set.
  if (liveHost() == this) {
    liveHost() = nullptr;
    ToonOnboarding::covering().setValue(false);
  }
  if (_revealTimer) _revealTimer->stop();
  _revealTimer.reset();
  if (_fading) _fading->stop();
}

PetHomePage* ToonOnboardingHost::home() const { return _home.data(); }

bool ToonOnboardingHost::mounted() const { return *_alive && isMounted(this); }

void ToonOnboardingHost::_onModel() {
  if (!mounted()) return;
  _syncHome();
}

void ToonOnboardingHost::_syncHome() {
  // The home page is mounted at most once.
  if (_homeMounted) return;
  const bool signedIn = _builders.loggedIn ? _builders.loggedIn() : Account::loggedIn();
  const OnboardingToonStep step = _model->step();
  // A signed-in user at a step that needs no session and is not done gets no home page yet.
  if (!signedIn || !(needsSession(step) || step == OnboardingToonStep::done)) return;
  mountHome();
}

void ToonOnboardingHost::mountHome() {
  _homeMounted = true;
  // The home page is built only if there is none and a builder exists.
  if (!_home && _builders.home) placeHome(_builders.home());
  afterNextFrame();
}

void ToonOnboardingHost::placeHome(PetHomePage* home) {
  _home = home;
  if (!_home) return;
  _home->setParent(this);
  _home->setGeometry(rect());
  // Off stage: laid out and alive (its controller runs), but neither painted
  // nor taking input until shown.
  _home->setAttribute(Qt::WA_TransparentForMouseEvents, !_homeShown);
  _home->setEnabled(_homeShown);
  _home->setUpdatesEnabled(_homeShown);
  _home->show();
  // Lowered so it stays beneath the screen and the cover.
  _home->lower();
}

void ToonOnboardingHost::afterNextFrame() {
  std::weak_ptr<bool> alive = _alive;
  // The weak copy of _alive lets the callback skip a host destroyed before the frame.
  _frames.addPostFrameCallback([this, alive] {
    const std::shared_ptr<bool> still = alive.lock();
    if (still && *still) _bindHome();
  });
}

void ToonOnboardingHost::_bindHome() {
  // The port is bound once; later calls return here.
  if (!mounted() || _port->value()) return;
  if (_home) {
    _port->setValue(std::make_shared<HomeVpnPort>(_home));
    return;
  }
  // Meant to be mounted but not there yet: try again after the next frame
  // (without a builder nothing can bring it).
  if (!_homeMounted || !_builders.home) return;
  placeHome(_builders.home());
  afterNextFrame();
  // A frame is requested so the retry's post-frame callback actually runs.
  _frames.scheduleFrame();
}

void ToonOnboardingHost::_signedIn() {
  // The flag stops repeated sign-ins while one is queued; the model hears of it on the next
  // event-loop turn, where the flag is cleared.
  if (_signInUnderWay.value() || !mounted()) return;
  _signInUnderWay.setValue(true);
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (!mounted()) return;
        _signInUnderWay.setValue(false);
        _model->send(ToonSignedIn{});
        _syncHome();
      },
      Qt::QueuedConnection);
}

QCoro::Task<void> ToonOnboardingHost::_acceptConsent() {
  QPointer<ToonOnboardingHost> self(this);
  auto opening = Preferences::instance();
  std::shared_ptr<Preferences> prefs = co_await opening;
  // 1
  const bool first = !prefkeys::read(*prefs, prefkeys::kConsentDecided).value_or(false);
  // 2: a failure ends here, without the event; the screen handles it.
  auto accepting = PrivacyConsentScreen::applyAccept();
  co_await accepting;
  // The host may have gone during the wait; nothing is logged then.
  if (!self) co_return;
  // 3
  const bool ads = prefkeys::read(*prefs, prefkeys::kConsentAds).value_or(false);
  _model->log(QStringLiteral("consent_result"),
              Json{{"choice", "granted"}, {"first", first ? "1" : "0"}, {"attribution", ads ? "1" : "0"}});
}

QWidget* ToonOnboardingHost::_signInPanel(QWidget* parent, const ToonMetrics& metrics) {
  if (!_builders.signInPanel) return nullptr;
  // The panel receives the flag that _signedIn raises while a sign-in is queued.
  return _builders.signInPanel(parent, metrics, &_signInUnderWay);
}

void ToonOnboardingHost::_reveal() {
  // A reveal runs at most once.
  if (_revealing || !mounted()) return;
  // A reveal before any sign-in still mounts the home page.
  if (!_homeMounted) mountHome();
  _homeShown = true;
  _revealing = true;
  showHome();
  const bool reduced = PlatformLook::reducedMotion().value();
  const std::chrono::milliseconds duration = reduced ? kToonRevealTimeReduced : kToonRevealTime;
  if (_screen) {
    // A snapshot stands in for the screen, which is hidden and ignores input; only the cover fades
    // from 1 to 0.
    auto* cover = new RevealCover(_screen->grab(), this);
    cover->setObjectName(QStringLiteral("toon-reveal-cover"));
    cover->setGeometry(rect());
    cover->show();
    cover->raise();
    _cover = cover;
    _screen->setAttribute(Qt::WA_TransparentForMouseEvents);
    _screen->hide();
    _fading = new QVariantAnimation(this);
    _fading->setStartValue(1.0);
    _fading->setEndValue(0.0);
    _fading->setDuration(static_cast<int>(duration.count()));
    _fading->setEasingCurve(easeInOut());
    // The cover is the context, so the connection ends if the cover is deleted first.
    QObject::connect(_fading, &QVariantAnimation::valueChanged, cover, [this, cover](const QVariant& value) {
      _screenOpacity = value.toDouble();
      cover->setOpacity(_screenOpacity);
    });
    _fading->start();
  }
  // The timer runs for the fade's duration; when it fires, it cuts any unfinished fade short and
  // removes the screen and cover.
  _revealTimer = _time.createTimer();
  QObject::connect(_revealTimer.get(), &Timer::timeout, this, [this] {
    if (!mounted()) return;
    // From here on, back leaves the app and back() does nothing.
    _screenRemoved = true;
    if (_fading) _fading->stop();
    if (_cover) _cover->deleteLater();
    _screenOpacity = 0;
    if (_screen) _screen->deleteLater();
    _screen = nullptr;
    // Covering is cleared only once the screen is gone.
    ToonOnboarding::covering().setValue(false);
  });
  _revealTimer->start(duration, true);
}

void ToonOnboardingHost::showHome() {
  if (!_home) return;
  _home->setAttribute(Qt::WA_TransparentForMouseEvents, false);
  _home->setEnabled(true);
  _home->setUpdatesEnabled(true);
  _home->update();
}

double ToonOnboardingHost::screenOpacity() const { return _screenOpacity; }

// Back leaves the app when there is no screen, when it was removed, or when the screen itself says
// so.
bool ToonOnboardingHost::backLeavesApp() const { return !_screen || _screenRemoved || _screen->backLeavesApp(); }

void ToonOnboardingHost::back() {
  if (_screen && !_screenRemoved) _screen->back();
}

void ToonOnboardingHost::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Every direct child (screen, home page, reveal cover) fills the host.
  for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) child->setGeometry(rect());
}

}  // namespace ostrel::ui
