/*
 * Drives one device-link code through its life: _newCode asks the create operation for a code,
 * then starts a one-second countdown timer and a poll timer, and each poll moves the phase to
 * claimed, approved, a fresh code or an error. allow and deny answer only from claimed and hold
 * the answering phase until the reply, which also holds back poll replies and the lapse of the
 * countdown. A generation counter, raised by every new code and by dispose, lets each reply
 * awaited in a coroutine see whether it still belongs to the current code, and a QPointer checks
 * the object still exists. Every phase change goes through _set, which notifies through changed
 * unless disposed.
 */
#include "ui/account/add_device_controller.h"

#include <QPointer>

#include "ui/account/account.h"
#include "ui/api/api_client.h"
#include "ui/telemetry/analytics.h"

namespace ostrel::ui {

// Both timers come from the given TimeSource so that tests can drive them on virtual time; the
// timeout connections use this as context and so end with the object.
AddDeviceController::AddDeviceController(TimeSource& time, QObject* parent)
    : Observable(parent),
      create(&ApiClient::linkCreate),
      status(&ApiClient::linkStatus),
      approve(&ApiClient::linkApprove),
      token(&Account::token),
      _tickTimer(time.createTimer()),
      _pollTimer(time.createTimer()) {
  connect(_tickTimer.get(), &Timer::timeout, this, [this] { _onTick(); });
  connect(_pollTimer.get(), &Timer::timeout, this, [this] { _pollOnce(); });
}

AddDeviceController::~AddDeviceController() = default;

QCoro::Task<void> AddDeviceController::start() {
  if (_disposed) co_return;
  auto run = _newCode();
  co_await run;
}

// Resetting the renewal count gives a user renewal the full maxAutoRenewals lapses again.
QCoro::Task<void> AddDeviceController::renew() {
  if (_disposed) co_return;
  _autoRenewals = 0;
  _declined = false;
  auto run = _newCode();
  co_await run;
}

QCoro::Task<void> AddDeviceController::allow() { return _answer(true); }

QCoro::Task<void> AddDeviceController::deny() { return _answer(false); }

// Only the poll timer stops; the tick timer runs on so the countdown stays true while in the
// background.
void AddDeviceController::pause() {
  _paused = true;
  _pollTimer->stop();
}

void AddDeviceController::resume() {
  if (!_paused) return;
  _paused = false;
  // A disposed controller still loses its paused mark but starts nothing.
  if (_disposed) return;
  if (_phase == AddDevicePhase::showing || _phase == AddDevicePhase::claimed) {
    _startPolling();
    // Restarting the timer alone would wait a whole pollInterval; the extra poll asks at once.
    _pollOnce();
  }
}

void AddDeviceController::dispose() {
  _disposed = true;
  // Raising the generation makes every reply still in flight fail its staleness check.
  ++_generation;
  _stopTimers();
  disconnect(this, &Observable::changed, nullptr, nullptr);
}

QCoro::Task<void> AddDeviceController::_newCode() {
  // Captured before the await: a newer code or dispose meanwhile raises _generation and this reply
  // is dropped.
  const int generation = ++_generation;
  _stopTimers();
  _set(AddDevicePhase::creating);
  QPointer<AddDeviceController> self(this);
  LinkCreateResult result;
  try {
    auto call = create(_currentToken());
    result = co_await call;
  } catch (...) {
    result = {};  // an operation that fails counts as an unreachable backend
  }
  // self is null when the controller was destroyed during the await, and no member may be touched
  // then.
  if (!self || _disposed || generation != _generation) co_return;
  switch (result.status) {
    case LinkCreateStatus::created:
      _code = result.code;
      _url = result.url;
      _deviceName.clear();
      _secondsLeft = result.expiresIn;
      _error.reset();
      _set(AddDevicePhase::showing);
      // The first poll comes one pollInterval later, not at once.
      _startTicking();
      _startPolling();
      break;
    case LinkCreateStatus::unauthorized:
    case LinkCreateStatus::noAccount:
      // The timers were stopped at the start of this method, so every failure leaves both off.
      _fail(AddDeviceError::noAccount);
      break;
    case LinkCreateStatus::rateLimited:
      _fail(AddDeviceError::rateLimited);
      break;
    case LinkCreateStatus::unavailable:
      _fail(AddDeviceError::network);
      break;
  }
}

// Callers whose timers may be running stop them before calling this.
void AddDeviceController::_fail(AddDeviceError error) {
  _error = error;
  _code.clear();
  _url.clear();
  _set(AddDevicePhase::error);
}

void AddDeviceController::_succeed() {
  _stopTimers();
  _code.clear();
  _url.clear();
  _set(AddDevicePhase::approved);
}

// The error survives only into claimed and error, so renewing from an error clears it on the way
// through creating.
void AddDeviceController::_set(AddDevicePhase phase) {
  _phase = phase;
  if (phase != AddDevicePhase::claimed && phase != AddDevicePhase::error) _error.reset();
  _notify();
}

void AddDeviceController::_notify() {
  if (!_disposed) emit changed();
}

void AddDeviceController::_startTicking() { _tickTimer->start(std::chrono::seconds(1)); }

// The count floors at 0; once there, every tick calls _onExpired, so a lapse held back by
// answering is handled by the first tick after the answer. Example: 1 left, a tick makes 0 and the
// lapse is handled on the same tick.
void AddDeviceController::_onTick() {
  if (_secondsLeft > 0) --_secondsLeft;
  if (_secondsLeft > 0) {
    _notify();
  } else {
    _onExpired();
  }
}

void AddDeviceController::_onExpired() {
  // The user's answer decides first; the next tick after it handles the lapse.
  if (_phase == AddDevicePhase::answering) return;
  _stopTimers();
  _declined = false;
  // With maxAutoRenewals 3, the first three lapses make codes 2 to 4, and the fourth ends in
  // expired with both timers stopped.
  if (_autoRenewals >= maxAutoRenewals) {
    _code.clear();
    _url.clear();
    _set(AddDevicePhase::expired);
    return;
  }
  ++_autoRenewals;
  // Not awaited: a timer handler cannot wait.
  _newCode();
}

void AddDeviceController::_startPolling() {
  _pollTimer->stop();
  if (!_paused) _pollTimer->start(pollInterval);
}

QCoro::Task<void> AddDeviceController::_pollOnce() {
  // Firings while a request is out do nothing, so there is at most one status request at a time;
  // an empty code means none is shown.
  if (_polling || _code.isEmpty()) co_return;
  if (_phase != AddDevicePhase::showing && _phase != AddDevicePhase::claimed) co_return;
  _polling = true;
  const int generation = _generation;
  QPointer<AddDeviceController> self(this);
  LinkStatusResult result;
  try {
    auto call = status(_currentToken(), _code);
    result = co_await call;
  } catch (...) {
    result = {};
  }
  if (!self) co_return;
  // Reset before the staleness check so that a dropped reply does not block later polls.
  _polling = false;
  // While answering, the approve reply decides the phase, so a status reply arriving meanwhile is
  // ignored.
  if (_disposed || generation != _generation || _phase == AddDevicePhase::answering) co_return;

  // The backend may know the code ends sooner; a longer lifetime is ignored.
  const bool shortened = result.expiresIn > 0 && result.expiresIn < _secondsLeft;
  // Example: 50 left and expiresIn 30 gives 30; 90, 0 or a negative value leave 50.
  if (shortened) _secondsLeft = result.expiresIn;
  switch (result.state) {
    case LinkState::waiting:
      _notify();
      break;
    case LinkState::claimed:
      // An empty name keeps the one known from an earlier poll.
      if (!result.deviceName.isEmpty()) _deviceName = result.deviceName;
      if (_phase == AddDevicePhase::claimed) {
        _notify();
      } else {
        _declined = false;
        _set(AddDevicePhase::claimed);
      }
      break;
    case LinkState::approved:
      if (!result.deviceName.isEmpty()) _deviceName = result.deviceName;
      _succeed();
      break;
    case LinkState::denied: {
      // A denial starts a fresh series of automatic renewals for the next code.
      _declined = true;
      _autoRenewals = 0;
      auto next = _newCode();
      co_await next;
      break;
    }
    case LinkState::expired:
      // A backend lapse is handled like a local one and shares its renewal count.
      _onExpired();
      break;
    case LinkState::unauthorized:
    case LinkState::notOwner:
      _stopTimers();
      _fail(AddDeviceError::noAccount);
      break;
    case LinkState::rateLimited:
    case LinkState::unavailable:
      if (shortened) _notify();  // the next firing polls again
      break;
  }
}

QCoro::Task<void> AddDeviceController::_answer(bool allow) {
  // The answering phase set below makes a second allow or deny return here until the reply comes.
  if (_disposed || _phase != AddDevicePhase::claimed) co_return;
  const int generation = _generation;
  // Copied before the await, since a new code may replace _code meanwhile.
  const QString code = _code;
  _set(AddDevicePhase::answering);
  QPointer<AddDeviceController> self(this);
  LinkApproveResult result;
  try {
    auto call = approve(_currentToken(), code, allow);
    result = co_await call;
  } catch (...) {
    result = {};
  }
  if (!self || _disposed || generation != _generation) co_return;
  // Logged for every reply that is still current, including a failed call read as the default
  // result.
  Analytics::log(QStringLiteral("device_link_answer"),
                 Json{{"allow", allow}, {"result", toString(result.status).toStdString()}});

  switch (result.status) {
    case LinkApproveStatus::approved:
      if (!result.deviceName.isEmpty()) _deviceName = result.deviceName;
      _succeed();
      break;
    case LinkApproveStatus::denied:
    case LinkApproveStatus::expired:
    case LinkApproveStatus::used: {
      // Expired and used give a new code without the declined note.
      if (result.status == LinkApproveStatus::denied) _declined = true;
      _autoRenewals = 0;
      auto next = _newCode();
      co_await next;
      break;
    }
    case LinkApproveStatus::notClaimed: {
      // Back to claimed and a poll at once, to learn the link's actual state.
      _set(AddDevicePhase::claimed);
      auto poll = _pollOnce();
      co_await poll;
      break;
    }
    case LinkApproveStatus::unauthorized:
    case LinkApproveStatus::notOwner:
      _stopTimers();
      _fail(AddDeviceError::noAccount);
      break;
    case LinkApproveStatus::rateLimited:
    case LinkApproveStatus::unavailable:
      // The user can answer again.
      _set(AddDevicePhase::claimed);
      _error = result.status == LinkApproveStatus::rateLimited ? AddDeviceError::rateLimited : AddDeviceError::network;
      // _set already notified before the error was assigned; this second notify publishes the
      // error.
      _notify();
      break;
  }
}

void AddDeviceController::_stopTimers() {
  _tickTimer->stop();
  _pollTimer->stop();
}

// An unset or throwing token source yields "", and the operation is then called with that.
QString AddDeviceController::_currentToken() const {
  try {
    return token ? token() : QString();
  } catch (...) {
    return {};
  }
}

}  // namespace ostrel::ui
