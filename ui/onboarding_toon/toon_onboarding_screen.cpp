/*
 * Builds and drives the cartoon onboarding's one screen. The constructor fills missing
 * dependencies with live ones and connects the model, the flags, the checkup's observables and the
 * VPN port to rebuilds and handlers. It then waits for the first painted frame before starting.
 * Each model change that lands on a new step runs _stepChanged, which plays that step's haptics
 * and starts its checkup, connection, celebration timer or e-mail mark. Panel actions are
 * coroutines that guard on the step and on _busy, and they re-check the shared _alive flag after
 * every await because the screen may be destroyed while waiting. Leaving plays a fade, then sends
 * the final event and asks the host to reveal.
 */
#include "ui/onboarding_toon/toon_onboarding_screen.h"

#include <QKeyEvent>
#include <algorithm>
#include <QVariantAnimation>
#include <random>

#include "ui/account/account.h"
#include "ui/checkup/checkup_controller.h"
#include "ui/client_flags/client_flags_center.h"
#include "ui/foundation/app_lifecycle.h"
#include "ui/foundation/frames.h"
#include "ui/foundation/navigator.h"
#include "ui/foundation/platform_look.h"
#include "ui/foundation/time_source.h"
#include "ui/l10n/app_localizations.h"
#include "ui/onboarding_toon/onboarding_network_line.h"
#include "ui/onboarding_toon/toon_consent_sheet.h"
#include "ui/onboarding_toon/toon_country_picker.h"
#include "ui/onboarding_toon/toon_initial_country.h"
#include "ui/onboarding_toon/toon_onboarding_model.h"
#include "ui/onboarding_toon/toon_slide_gags.h"

namespace ostrel::ui {

using S = OnboardingToonStep;

// Copies the deps and fills each empty one with its live counterpart; fields already set, as the
// tests' fakes are, stay as given.
ToonScreenDeps ToonScreenDeps::withDefaults() const {
  ToonScreenDeps d = *this;
  if (d.time == nullptr) d.time = &TimeSource::system();
  if (d.frames == nullptr) d.frames = &AppFrames::instance();
  if (d.haptics == nullptr) d.haptics = &ToonHaptics::platform();
  if (d.checkup == nullptr) d.checkup = &CheckupController::shared();
  if (d.flags == nullptr) d.flags = &ClientFlagsCenter::shared();
  if (!d.pick) {
    // A uniform pick in 0..n-1 from one generator seeded once per process; callers pass n of at
    // least 1, so for n = 3 the result is 0, 1 or 2.
    d.pick = [](int n) {
      static std::mt19937 random{std::random_device{}()};
      return std::uniform_int_distribution<int>(0, n - 1)(random);
    };
  }
  if (!d.pickCountry) d.pickCountry = &showToonCountryPicker;
  if (!d.consentSheet) d.consentSheet = &showToonConsentSheet;
  if (!d.loggedIn) d.loggedIn = &Account::loggedIn;
  if (!d.emailOptinAsked) d.emailOptinAsked = &Account::emailOptinAsked;
  if (!d.markEmailOptinAsked) d.markEmailOptinAsked = &Account::markEmailOptinAsked;
  if (!d.setCountry) d.setCountry = &Account::setCountry;
  if (!d.accountCountry) d.accountCountry = [] { return Account::countryListenable().value(); };
  return d;
}

// Empty deps, so withDefaults binds every neighbour to its live instance.
ToonScreenView* ToonOnboardingScreen::build(ToonScreenInputs inputs, QWidget* parent) {
  return new ToonOnboardingScreen(std::move(inputs), {}, parent);
}

ToonOnboardingScreen::ToonOnboardingScreen(ToonScreenInputs inputs, ToonScreenDeps deps, QWidget* parent)
    : ToonScreenView(parent), _in(std::move(inputs)), _deps(deps.withDefaults()), _time(*_deps.time) {
  setObjectName(QStringLiteral("toon-onboarding"));
  setFocusPolicy(Qt::StrongFocus);
  // 1
  _progress = new QVariantAnimation(this);
  // Equal start and end hold the bar at 0 until animateProgress sets a target; every value is
  // clamped to 0..1 before the panel and the dome follow it.
  _progress->setStartValue(0.0);
  _progress->setEndValue(0.0);
  connect(_progress, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    _progressValue = std::clamp(value.toDouble(), 0.0, 1.0);
    updatePanel();
    syncDome();
  });
  // Seeded with the model's current step so the first _onModel sees no change; the start step's
  // entry actions run from _firstFrame instead.
  _lastStep = step();
  // 2: back in the foreground, the flags are asked again (the center limits how often).
  AppLifecycle::state().listen(this, [this](AppLifecycleState state) {
    if (state == AppLifecycleState::resumed && shown()) (void)_deps.flags->refresh();
  });
  // 3
  connect(_in.model, &Observable::changed, this, &ToonOnboardingScreen::_onModel);
  connect(_deps.flags, &Observable::changed, this, [this] {
    if (shown()) rebuild();
  });
  // A change in the checkup's summary, running flag or report rebuilds the screen, since the
  // initial country reads the report.
  for (Observable* checkup : std::initializer_list<Observable*>{&_deps.checkup->summary, &_deps.checkup->running,
                                                               &_deps.checkup->report}) {
    connect(checkup, &Observable::changed, this, [this] {
      if (shown()) rebuild();
    });
  }
  // With no port value the screen never binds; with one, each change of it goes through _bindVpn.
  if (_in.port != nullptr) connect(_in.port, &Observable::changed, this, [this] { _bindVpn(); });
  // The poof list shares the screen's clock and pick, so a pick that always returns 0 gives fixed
  // pictures; its changes resync the gags.
  _poofs = new ToonPoofList(_time, _deps.pick, this);
  connect(_poofs, &ToonPoofList::changed, this, [this] { syncGags(); });
  // 4: the slide layer shows the start slide's texts at once.
  buildLayers();
  // 5
  std::weak_ptr<bool> alive = _alive;
  // The callback keeps only a weak copy of _alive, so a screen destroyed before its first frame is
  // never touched.
  _deps.frames->addPostFrameCallback([this, alive] {
    const auto still = alive.lock();
    if (still && *still) _firstFrame();
  });
  _deps.frames->scheduleFrame();
}

ToonOnboardingScreen::~ToonOnboardingScreen() {
  *_alive = false;
  disconnect(_in.model, nullptr, this, nullptr);
  _unbindVpn();
  _detachCheckup();
  if (_watchdog) _watchdog->stop();
  _watchdog.reset();
  for (auto& timer : _timers) timer->stop();
  _timers.clear();
}

const AppLocalizations& ToonOnboardingScreen::texts() const { return AppLocalizations::of(this); }

bool ToonOnboardingScreen::placed() const {
  if (width() <= 0 || height() <= 0) return false;
  // A zero-sized widget, or one with no localizations above it, cannot build its layers;
  // AppLocalizations::of throwing is read as not placed.
  try {
    (void)AppLocalizations::of(this);
    return true;
  } catch (...) {
    return false;  // not yet under the texts' scope (a route not pushed yet)
  }
}

// Every deferred action checks this before it touches the view or the model: the screen must be
// alive and mounted.
bool ToonOnboardingScreen::shown() const { return *_alive && isMounted(this); }

OnboardingToonStep ToonOnboardingScreen::step() const { return _in.model->step(); }

bool ToonOnboardingScreen::reduceMotion() const { return PlatformLook::reducedMotion().value(); }

void ToonOnboardingScreen::_firstFrame() {
  // Runs at most once, because only one post-frame callback is registered and _started is set
  // here.
  if (!shown() || _started) return;
  _started = true;
  // The port is bound before the entry actions, so a connect step with a connection already wanted
  // finds _port set.
  _bindVpn();
  // initial = true suppresses the slide's selection click, because nothing changed to reach the
  // first step.
  _stepChanged(step(), true);
}

void ToonOnboardingScreen::_onModel() {
  if (!shown()) return;
  const S now = step();
  if (now != _lastStep) {
    const S previous = std::exchange(_lastStep, now);
    // A slide-to-slide change animates the slide layer from the previous slide before the entry
    // actions run.
    if (isSlide(now)) switchSlide(now, previous);
    _stepChanged(now);
  }
  rebuild();
}

void ToonOnboardingScreen::_stepChanged(S now, bool initial) {
  // The network watch is held only on the country step, and any other step drops it; the checkup's
  // holders count goes 1, 0, 1 as the tests step from, back and from again.
  if (_sniffAttached && now != S::from) _detachCheckup();
  switch (now) {
    case S::consent:
    case S::signIn:
    case S::done:
      break;
    case S::slideVpn:
    case S::slideHub:
    case S::slideSplit:
    case S::slideWifi:
      if (!initial) _deps.haptics->play(ToonHaptic::selectionClick);
      // Each entry to the first slide with motion on adds one acorn, so coming back from the
      // second slide shows the key toon-acorn-2.
      if (now == S::slideVpn && !reduceMotion()) {
        ++_acornCount;
        syncGags();
      }
      // _startCheckup itself skips when the sniff flag is off or a run is known or under way, so
      // stepping through the slides triggers one run.
      _startCheckup();
      break;
    case S::from:
      _startCheckup();
      // _sniffAttached keeps attach to one call per stay on the step; _detachCheckup undoes it.
      if (_deps.flags->current().onboardingSniff && !_sniffAttached) {
        _deps.checkup->attach();
        _sniffAttached = true;
      }
      break;
    case S::connect:
      (void)_readPrepared();
      // A connection asked for on the country step waits here until a port is bound; the flag is
      // cleared before _connect so a later entry does not connect again.
      if (_connectWanted && _port) {
        _connectWanted = false;
        _connect();
      }
      break;
    case S::connecting:
      _deps.haptics->play(ToonHaptic::mediumImpact);
      _runConnectingStages();
      break;
    case S::protected_:
      _deps.haptics->play(ToonHaptic::heavyImpact);
      // Reduced motion skips the celebration entirely. Otherwise it lasts kToonCelebrationTime
      // (2300 ms): it is still on at 2299 ms and off at 2300.
      if (!reduceMotion()) {
        _celebrating = true;
        rebuild();
        _after(kToonCelebrationTime, [this] {
          _celebrating = false;
          rebuild();
        });
      }
      break;
    case S::email:
      // The opt-in is marked asked on entering the e-mail step, whatever the answer later is.
      runSwallowing(_deps.markEmailOptinAsked());  // errors ignored
      break;
  }
}

// Timers come from the screen's TimeSource, so a fake clock drives them. Each timer is owned in
// _timers until it fires, which lets the destructor stop every pending one.
void ToonOnboardingScreen::_after(std::chrono::milliseconds delay, std::function<void()> action) {
  auto timer = _time.createTimer();
  Timer* raw = timer.get();
  connect(raw, &Timer::timeout, this, [this, raw, action = std::move(action)] {
    // Removed from the list first; the action runs only while shown.
    auto found = std::find_if(_timers.begin(), _timers.end(), [raw](const auto& t) { return t.get() == raw; });
    std::unique_ptr<Timer> done;
    if (found != _timers.end()) {
      done = std::move(*found);
      _timers.erase(found);
    }
    if (shown()) action();
    // deleteLater rather than an immediate delete, because this lambda runs inside the timer's own
    // timeout signal.
    if (done) done.release()->deleteLater();
  });
  raw->start(delay, true);
  _timers.push_back(std::move(timer));
}

void ToonOnboardingScreen::_startCheckup() {
  if (!_deps.flags->current().onboardingSniff) return;
  CheckupController& checkup = *_deps.checkup;
  // A summary already present or a run in progress means no new trigger. The trigger is recorded
  // as manual from onboarding, which the tests read as manual/onboarding.
  if (checkup.summary.value() || checkup.running.value()) return;
  checkup.trigger(CheckupRerunTrigger::manual, QStringLiteral("onboarding"));
}

void ToonOnboardingScreen::_detachCheckup() {
  // Idempotent: detach reaches the controller at most once per attach, whether a step change or
  // the destructor calls it.
  if (!_sniffAttached) return;
  _sniffAttached = false;
  _deps.checkup->detach();
}

QCoro::Task<void> ToonOnboardingScreen::_readPrepared() {
  std::weak_ptr<bool> alive = _alive;
  bool prepared = false;
  try {
    // No isPrepared input, or one that throws, counts as not prepared.
    if (_in.isPrepared) {
      auto asking = _in.isPrepared();
      prepared = co_await asking;
    }
  } catch (...) {
    prepared = false;
  }
  const auto still = alive.lock();
  // The screen may be gone after the await; only a shown screen stores the answer, and it rebuilds
  // only when the answer changed.
  if (!still || !*still || !shown()) co_return;
  if (prepared != _prepared) {
    _prepared = prepared;
    rebuild();
  }
}

// ---- leaving and back ----

void ToonOnboardingScreen::_leave(const OnboardingToonEvent& event) {
  // Only the first call counts, so the event is sent and reveal runs once; a second _leave, a back
  // or a finish during the fade is ignored.
  if (_leaving) return;
  _leaving = true;
  startLeavingLook();
  startClipZoom();
  rebuild();
  // The model hears the event only after the fade: 340 ms, or 180 ms with reduced motion. The
  // timer's shown check drops the event if the screen goes first.
  _after(reduceMotion() ? kToonLeaveTimeReduced : kToonLeaveTime, [this, event] {
    _in.model->send(event);
    if (_in.reveal) _in.reveal();
  });
}

// Back may leave the app only on consent, on connect, or on the first slide, and never while
// leaving or busy.
bool ToonOnboardingScreen::backLeavesApp() const {
  if (_leaving || _busy) return false;
  const S now = step();
  if (now == S::consent || now == S::connect) return true;
  if (isSlide(now)) {
    const OnboardingFlowToon* flow = _in.model->flow();
    // A slide step with no flow never lets back leave.
    return flow != nullptr && flow->slideIndex() == 0;
  }
  return false;
}

void ToonOnboardingScreen::back() {
  if (_leaving) return;
  switch (step()) {
    case S::connect:
      // On connect, back only cancels a running attempt; when idle, backLeavesApp is true and back
      // is the navigator's to handle.
      if (_busy) _cancelAttempt();
      break;
    case S::connecting:
      _cancelAttempt();
      break;
    case S::slideVpn:
    case S::slideHub:
    case S::slideSplit:
    case S::slideWifi:
    case S::from:
    case S::signIn:
      _in.model->send(ToonBack{});
      break;
    case S::protected_:
      // Back on the protected step takes the same path as finishing.
      _finish();
      break;
    case S::email:
      // The e-mail step's panel reacts to back through this observable; the screen itself keeps
      // the step.
      emit _emailBack->changed();
      break;
    case S::consent:
    case S::done:
      break;
  }
}

void ToonOnboardingScreen::keyPressEvent(QKeyEvent* event) {
  // Without a navigator (a screen shown on its own), Escape is the back action.
  if (event->key() == Qt::Key_Escape && Navigator::of(this) == nullptr) {
    // Escape runs back only where back would not leave the app, and is consumed either way.
    if (!backLeavesApp()) back();
    event->accept();
    return;
  }
  ToonScreenView::keyPressEvent(event);
}

// ---- panel actions ----

QCoro::Task<void> ToonOnboardingScreen::_accept() {
  // 1
  if (step() != S::consent || _busy) co_return;
  std::weak_ptr<bool> alive = _alive;
  // 2
  _busy = true;
  rebuild();
  try {
    auto accepting = _in.acceptConsent();
    co_await accepting;
  } catch (...) {
    // 3
    const auto still = alive.lock();
    // A live screen clears busy and shows its buttons again, and the error is rethrown so it still
    // reaches the caller.
    if (still && *still) {
      _busy = false;
      if (shown()) rebuild();
    }
    throw;
  }
  // 4
  const auto still = alive.lock();
  // A success that finishes on a destroyed screen ends quietly; ToonConsented is sent only while
  // the screen is shown.
  if (!still || !*still) co_return;
  _busy = false;
  rebuild();
  if (shown()) _in.model->send(ToonConsented{});
}

QCoro::Task<void> ToonOnboardingScreen::_openConsentDetails() {
  if (_busy) co_return;
  std::weak_ptr<bool> alive = _alive;
  // An answer of true from the details sheet acts like the accept button and goes through the same
  // _accept.
  auto showing = _deps.consentSheet(this, palette());
  const bool accepted = co_await showing;
  const auto still = alive.lock();
  if (!accepted || !still || !*still || !shown()) co_return;
  try {
    auto accepting = _accept();
    co_await accepting;
  } catch (...) {
    // Left on the consent panel with its buttons back; nothing is shown.
  }
}

QString ToonOnboardingScreen::initialCountry() const {
  const std::optional<CheckupReport>& report = _deps.checkup->report.value();
  // An empty account country is passed as none, so toonInitialCountry falls back on the checkup's
  // IP country and the model's region.
  const QString account = _deps.accountCountry();
  return toonInitialCountry(toonCountryByIp(report), _in.model->region(),
                            account.isEmpty() ? std::nullopt : std::optional<QString>(account));
}

// A country picked in the picker takes precedence over the derived one for the rest of the
// screen's life.
QString ToonOnboardingScreen::currentCountry() const { return _chosenCountry.value_or(initialCountry()); }

QCoro::Task<void> ToonOnboardingScreen::_pickCountry() {
  std::weak_ptr<bool> alive = _alive;
  // The picker opens at the current country; a picker closed with no code keeps the earlier
  // choice.
  auto picking = _deps.pickCountry(this, palette(), currentCountry());
  const std::optional<QString> code = co_await picking;
  const auto still = alive.lock();
  if (!code || !still || !*still || !shown()) co_return;
  _chosenCountry = *code;
  rebuild();
}

QCoro::Task<void> ToonOnboardingScreen::_countryChosen() {
  // 1
  if (step() != S::from || _busy) co_return;
  std::weak_ptr<bool> alive = _alive;
  // 2: a country that cannot be stored is simply not stored.
  const QString country = currentCountry();
  // The country is stored only with the onboardingCountry flag on and a non-empty code; a failed
  // store is swallowed and the step still moves on.
  if (_deps.flags->current().onboardingCountry && !country.isEmpty()) {
    try {
      auto storing = _deps.setCountry(country);
      co_await storing;
    } catch (...) {
    }
  }
  // 3
  const auto still = alive.lock();
  if (!still || !*still || !shown()) co_return;
  const bool signedIn = _deps.loggedIn();
  // Signed in, the screen remembers to connect when the connect step comes; signed out, the model
  // goes to sign-in and nothing is wanted.
  if (signedIn) _connectWanted = true;
  _in.model->send(ToonCountryChosen{signedIn});
}

void ToonOnboardingScreen::_tapped(QPointF position) {
  // The poof list decides whether the tap hit anything, and only then are the gags resynced.
  if (_poofs->tapped(position, metrics(), isSlide(step()))) syncGags();
}

// ---- clips ----

ToonClip ToonOnboardingScreen::clipFor(S s) { return toonClipFor(s); }

QString ToonOnboardingScreen::clipLabel() const {
  const AppLocalizations& t = texts();
  switch (step()) {
    case S::slideHub: return t.v3OnbClipHub();
    case S::slideSplit: return t.v3OnbClipWorld();
    case S::slideWifi: return t.v3OnbClipWifi();
    case S::connecting: return t.v3OnbClipConnecting();
    case S::protected_:
    case S::email:
    case S::done: return t.v3OnbClipProtected();
    // Consent, the first slide, the country step, sign-in and connect all fall through to the
    // shield label.
    default: return t.v3OnbClipShield();
  }
}

QList<ToonClip> ToonOnboardingScreen::upcoming() const {
  switch (step()) {
    case S::consent:
    case S::slideVpn: return {ToonClip::hub};
    case S::slideHub: {
      const OnboardingFlowToon* flow = _in.model->flow();
      // After the hub slide, the next clip is the world only when the flow includes the split
      // slide: region RU gives world, DE gives levelWifi in the tests.
      const bool split = flow != nullptr && flow->slideList().contains(S::slideSplit);
      return {split ? ToonClip::world : ToonClip::levelWifi};
    }
    case S::slideSplit: return {ToonClip::levelWifi};
    case S::slideWifi: return {ToonClip::shieldUp};
    case S::from:
    case S::signIn:
    case S::connect:
    case S::connecting: return {ToonClip::protected_};
    case S::protected_:
    case S::email:
    case S::done: return {};
  }
  // Reached only for a step value outside the switch's cases.
  return {};
}

}  // namespace ostrel::ui
