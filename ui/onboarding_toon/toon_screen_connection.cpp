// The cartoon screen's first connection: binding the host's port, the
// connect button with its watchdog, the controller's phases, events and
// grants, the connecting stages, cancelling, "Not now" and finishing.
#include <QVariantAnimation>

#include "ui/client_flags/client_flags_center.h"
#include "ui/foundation/time_source.h"
#include "ui/onboarding_toon/toon_onboarding_model.h"
#include "ui/onboarding_toon/toon_onboarding_screen.h"

namespace ostrel::ui {

using S = OnboardingToonStep;

// Follows the host's current port: an unchanged port is left alone, the old port's listeners are
// dropped before the new one is taken, and on a shown connect step it either reports a tunnel that
// is already up or runs a connect asked for before any port existed.
void ToonOnboardingScreen::_bindVpn() {
  std::shared_ptr<ToonVpnPort> now = _in.port != nullptr ? _in.port->value() : nullptr;
  // 1
  if (now == _port) return;
  // 2
  _unbindVpn();
  _port = now;
  if (!_port) return;
  // 3
  _portListeners << connect(_port.get(), &Observable::changed, this, &ToonOnboardingScreen::_onVpn);
  _portListeners << connect(&_port->permissionGrants(), &Observable::changed, this, &ToonOnboardingScreen::_onGrant);
  _portListeners << _port->events().listen(this, [this](const VudEdeEvent& event) { _onVpnEvent(event); });
  // 4
  _lastPhase = _port->phase();
  // 5
  if (!shown() || step() != S::connect) return;
  if (_port->phase() == VudEdePhase::connected) {
    _in.model->send(ToonConnected{});
  } else if (_connectWanted) {
    // Cleared before _connect so a deferred request runs only once.
    _connectWanted = false;
    _connect();
  }
}

void ToonOnboardingScreen::_unbindVpn() {
  for (const QMetaObject::Connection& listener : _portListeners) disconnect(listener);
  _portListeners.clear();
  _port.reset();
}

// Ignored outside the connect step or while an attempt runs; without a port the wish is stored in
// _connectWanted and replayed by _bindVpn.
void ToonOnboardingScreen::_connect() {
  // 1
  if (step() != S::connect || _busy) return;
  // 2
  if (!_port) {
    _connectWanted = true;
    return;
  }
  // 3
  _in.model->clearFailure();
  // A new attempt forgets an earlier cancel so that its own drop is reported as a failure.
  _cancelledWhileConnecting = false;
  // 4
  if (_port->phase() == VudEdePhase::connected) {
    _in.model->send(ToonConnected{});
    return;
  }
  // 5
  _failure.reset();
  // The busy look is set and rebuilt before asking the port.
  _busy = true;
  rebuild();
  // 6
  _port->connect();
  // 7
  if (_watchdog) _watchdog->stop();
  // A new watchdog replaces any earlier one; after kToonConnectWatchdog it frees the button unless
  // the port is still connecting or the screen has moved on.
  _watchdog = _time.createTimer();
  connect(_watchdog.get(), &Timer::timeout, this, [this] {
    if (!shown() || !_busy || step() != S::connect) return;
    if (_port && _port->phase() == VudEdePhase::connecting) return;
    _busy = false;
    rebuild();
  });
  _watchdog->start(kToonConnectWatchdog, true);
}

// A granted permission ends the busy state, marks the profile prepared and tells the model.
void ToonOnboardingScreen::_onGrant() {
  if (!shown() || step() != S::connect) return;
  if (_watchdog) _watchdog->stop();
  _busy = false;
  _prepared = true;
  rebuild();
  _in.model->send(ToonProfileGranted{});
}

// Only the three failure events set a failure and rebuild; other events change nothing.
void ToonOnboardingScreen::_onVpnEvent(const VudEdeEvent& event) {
  if (!shown()) return;
  if (dynamic_cast<const VpnPermissionDeniedEvent*>(&event) != nullptr) {
    _failure = ToonConnectFailure::denied;
  } else if (dynamic_cast<const VpnConsentUnavailableEvent*>(&event) != nullptr) {
    _failure = ToonConnectFailure::unavailable;
  } else if (dynamic_cast<const ConnectErrorEvent*>(&event) != nullptr) {
    _failure = ToonConnectFailure::failed;
  } else {
    return;
  }
  rebuild();
}

void ToonOnboardingScreen::_onVpn() {
  if (!_port || !shown()) return;
  const VudEdePhase phase = _port->phase();
  // Only a phase change counts; std::exchange below keeps the previous phase for the disconnected
  // case.
  if (_lastPhase == phase) return;
  const std::optional<VudEdePhase> previous = std::exchange(_lastPhase, phase);
  const S now = step();
  switch (phase) {
    case VudEdePhase::disconnecting:
    case VudEdePhase::blocked:
      return;
    case VudEdePhase::connected:
      _cancelledWhileConnecting = false;
      if (now == S::connecting) {
        // Stage 2 shows success: progress runs to 1.0 over 300 ms and the model hears
        // ToonConnected after 850 ms, or 400 ms with reduced motion.
        _stage = 2;
        rebuild();
        _deps.haptics->play(ToonHaptic::lightImpact);
        animateProgress(1.0, std::chrono::milliseconds(300));
        _after(reduceMotion() ? std::chrono::milliseconds(400) : std::chrono::milliseconds(850), [this] {
          _in.model->send(ToonConnected{});
        });
      } else if (now == S::connect) {
        _busy = false;
        rebuild();
        _in.model->send(ToonConnected{});
      }
      return;
    case VudEdePhase::connecting:
      // An attempt started elsewhere (the tray) shows the busy button too.
      if (now == S::connect && !_busy) {
        _busy = true;
        rebuild();
      }
      return;
    case VudEdePhase::disconnected:
      // Only a drop out of connecting ends an attempt; e.g. disconnecting to disconnected is
      // ignored.
      if (previous != VudEdePhase::connecting) return;
      // A drop the user caused by cancelling only frees the button, with no failure shown.
      if (_cancelledWhileConnecting) {
        _cancelledWhileConnecting = false;
        if (_busy) {
          _busy = false;
          rebuild();
        }
        return;
      }
      if (now == S::connecting) {
        // A more specific failure already set by _onVpnEvent, such as denied, is kept.
        if (!_failure) _failure = ToonConnectFailure::failed;
        _deps.haptics->play(ToonHaptic::vibrate);
        _in.model->send(ToonConnectFailed{});
      } else if (now == S::connect) {
        if (!_failure) _failure = ToonConnectFailure::failed;
        _busy = false;
        rebuild();
        _deps.haptics->play(ToonHaptic::vibrate);
        _in.model->send(ToonProfileDenied{});
      }
      return;
  }
}

void ToonOnboardingScreen::animateProgress(double to, std::chrono::milliseconds duration) {
  // Starts from the current _progressValue so a new target continues from what is shown.
  _progress->stop();
  _progress->setStartValue(_progressValue);
  _progress->setEndValue(to);
  _progress->setDuration(static_cast<int>(duration.count()));
  _progress->setEasingCurve(QEasingCurve::OutCubic);
  _progress->start();
}

// Stage 0 moves quickly to 0.32; after 850 ms stage 1 creeps to 0.9 over 6 s (300 ms reduced); the
// last stretch to 1.0 waits for the connected phase in _onVpn.
void ToonOnboardingScreen::_runConnectingStages() {
  const bool reduced = reduceMotion();
  // 1
  _stage = 0;
  _progress->stop();
  _progressValue = 0.04;
  rebuild();
  animateProgress(0.32, reduced ? std::chrono::milliseconds(200) : std::chrono::milliseconds(700));
  // 2-3
  _after(std::chrono::milliseconds(850), [this, reduced] {
    // A late callback after the step ended or after success (stage 2) changes nothing.
    if (step() != S::connecting || _stage != 0) return;
    _stage = 1;
    rebuild();
    _deps.haptics->play(ToonHaptic::lightImpact);
    animateProgress(0.9, reduced ? std::chrono::milliseconds(300) : std::chrono::milliseconds(6000));
  });
}

void ToonOnboardingScreen::_cancelAttempt() {
  if (!_port) return;
  if (_watchdog) _watchdog->stop();
  // Remembers whether an attempt was live so the disconnect it causes is not reported as a
  // failure.
  _cancelledWhileConnecting = _port->phase() == VudEdePhase::connecting;
  _port->cancelConnect();
  _failure.reset();
  _busy = false;
  rebuild();
  _in.model->send(ToonBack{});
}

void ToonOnboardingScreen::_later() {
  if (_port) _port->cancelConnect();
  _leave(ToonLater{});
}

void ToonOnboardingScreen::_finish() {
  // The _leaving check keeps a second tap from finishing twice.
  if (step() != S::protected_ || _leaving) return;
  // The email step follows only when its flag is on, the user is signed in and has not been asked
  // before; otherwise the screen leaves at once.
  const bool emailDue = _deps.flags->current().emailOptin && _deps.loggedIn() && !_deps.emailOptinAsked();
  if (emailDue) {
    _in.model->send(ToonFinish{true});
  } else {
    _leave(ToonFinish{false});
  }
}

}  // namespace ostrel::ui
