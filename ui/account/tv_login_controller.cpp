/*
 * Drives the TV code sign-in as a timer-driven loop. _issue fetches a code and schedules the first
 * poll, and _tick polls it on each timer shot and reacts to the answer. _autoIssue replaces an old
 * or expired code until the allowed replacements are used up. Each awaited answer is checked
 * against _generation, which is bumped by every new fetch, pause, approval, expiry and dispose, so
 * only the newest request can change the state. Failures back off exponentially, and phase changes
 * are published through _set.
 */
#include "ui/account/tv_login_controller.h"

#include <QPointer>
#include <algorithm>

#include "ui/api/api_client.h"
#include "ui/foundation/uri_encoding.h"
#include "ui/records/deployment_settings.h"
#include "ui/records/pairing_link.h"

namespace ostrel::ui {

TvLoginController::TvLoginController(ApprovedCallback onApproved, QObject* parent)
    : TvLoginController(std::move(onApproved), Options{}, parent) {}

// options.time is dereferenced here, so it must not be null; the timer comes from the same clock.
TvLoginController::TvLoginController(ApprovedCallback onApproved, Options options, QObject* parent)
    : Observable(parent),
      startRequest(options.start ? std::move(options.start)
                                 : StartOperation([] { return ApiClient::authStart({.tv = true}); })),
      poll(&ApiClient::pollTvLogin),
      onApproved(std::move(onApproved)),
      maxAutoIssues(options.maxAutoIssues),
      _clock(*options.time),
      _timer(_clock.createTimer()) {
  // Each timer shot starts _tick; its task is not kept.
  connect(_timer.get(), &Timer::timeout, this, [this] { _tick(); });
}

TvLoginController::~TvLoginController() = default;

void TvLoginController::start() {
  if (_disposed) return;
  _autoIssues = 0;
  _issue();
}

void TvLoginController::refresh() {
  if (_disposed) return;
  if (_phase == TvLoginPhase::signingIn || _phase == TvLoginPhase::done) return;
  _autoIssues = 0;
  _issue();
}

void TvLoginController::pause() {
  _paused = true;
  // Answers in flight are dropped, but a sign-in callback already running is not.
  if (_phase != TvLoginPhase::signingIn && _phase != TvLoginPhase::done) ++_generation;
  _timer->stop();
}

void TvLoginController::resume() {
  if (_disposed || !_paused) return;
  _paused = false;
  if (_phase == TvLoginPhase::signingIn || _phase == TvLoginPhase::done || _phase == TvLoginPhase::expired) return;
  _autoIssues = 0;
  // A code younger than 570 s (with the defaults) is polled at once; otherwise a new one is
  // fetched.
  if (_nonce && !_nearExpiry()) {
    _schedule(std::chrono::milliseconds(0));
  } else {
    _issue();
  }
}

void TvLoginController::dispose() {
  _disposed = true;
  ++_generation;
  _timer->stop();
  disconnect(this, &Observable::changed, nullptr, nullptr);
}

std::optional<QString> TvLoginController::qrUrl() const {
  if (!_nonce) return std::nullopt;
  return QStringLiteral("https://") + DeploymentSettings::current().webHost + QStringLiteral("/tv?n=") +
         uriQueryComponent(*_nonce);
}

std::optional<SteadyClock::time_point> TvLoginController::refreshAt() const {
  if (!_issuedAt) return std::nullopt;
  return *_issuedAt + (codeLifetime - replacementMargin);
}

void TvLoginController::_set(TvLoginPhase phase) {
  if (_disposed) return;
  _phase = phase;
  emit changed();
}

void TvLoginController::_schedule(std::chrono::milliseconds delay) {
  _timer->stop();
  if (_disposed || _paused) return;
  _timer->start(delay, /*singleShot=*/true);
}

std::chrono::milliseconds TvLoginController::_backoff() const {
  // With the defaults, one failure waits 4 s, two 8 s and three 16 s; four or more would be 32 s
  // or more and are capped at 30 s. The clamp keeps the shift at most 5.
  const auto wait = pollInterval * (1 << std::clamp(_failures, 0, 5));
  return std::min<std::chrono::milliseconds>(wait, backoffCap);
}

bool TvLoginController::_nearExpiry() const {
  // No issue time counts as near expiry; with the defaults a code is near expiry from 570 s of
  // age.
  return !_issuedAt || _clock.monotonicNow() - *_issuedAt >= codeLifetime - replacementMargin;
}

QCoro::Task<void> TvLoginController::_issue() {
  const int generation = ++_generation;
  _timer->stop();
  // Loading is set only when no code is shown, so a refresh or retry keeps the old code on screen.
  if (!_nonce) _set(TvLoginPhase::loading);
  QPointer<TvLoginController> self(this);
  std::optional<QString> code;
  try {
    auto call = startRequest();
    const Json answer = co_await call;
    if (answer.is_object()) {
      if (auto found = answer.find("nonce"); found != answer.end() && found->is_string()) {
        code = QString::fromStdString(found->get<std::string>());
      }
    }
  } catch (...) {
    code.reset();  // no answer counts as a failed fetch
  }
  if (!self || _disposed || generation != _generation) co_return;  // a newer request took over

  if (code && isPairingCode(*code)) {
    _failures = 0;
    _nonce = std::move(code);
    _issuedAt = _clock.monotonicNow();
    ++_issuedCount;
    _set(TvLoginPhase::waiting);
    _schedule(pollInterval);
    co_return;
  }
  // _nonce and _issuedAt are untouched, so a later tick polls the old code while it is young
  // enough, or replaces it.
  ++_failures;  // a code shown before stays
  _set(TvLoginPhase::offline);
  _schedule(_backoff());
}

QCoro::Task<void> TvLoginController::_tick() {
  if (_disposed || _paused) co_return;
  if (!_nonce) {
    _issue();
    co_return;
  }
  if (_nearExpiry()) {
    _autoIssue();  // a code this old is never polled
    co_return;
  }

  const int generation = _generation;
  QPointer<TvLoginController> self(this);
  TvLoginPoll result = TvLoginPoll::unavailable;
  try {
    auto call = poll(*_nonce);
    result = co_await call;
  } catch (...) {
    result = TvLoginPoll::unavailable;
  }
  if (!self || _disposed || generation != _generation) co_return;

  switch (result.status()) {
    case TvLoginPollStatus::pending:
      _failures = 0;
      // Only a change of phase is published, so steady polling emits nothing.
      if (_phase != TvLoginPhase::waiting) _set(TvLoginPhase::waiting);
      _schedule(pollInterval);
      break;
    case TvLoginPollStatus::approved: {
      ++_generation;
      _timer->stop();
      _set(TvLoginPhase::signingIn);
      bool signedIn = false;
      if (onApproved) {
        try {
          auto complete = onApproved(result.payload().value_or(Json::object()));
          signedIn = co_await complete;
        } catch (...) {
          signedIn = false;  // a failing completion counts as no sign-in
        }
      }
      if (!self || _disposed) co_return;
      if (signedIn) {
        _set(TvLoginPhase::done);
      } else {
        // The code is dropped so the new fetch shows loading; this fetch does not count against
        // maxAutoIssues.
        _nonce.reset();
        _issue();
      }
      break;
    }
    case TvLoginPollStatus::expired:
      _autoIssue();
      break;
    case TvLoginPollStatus::unavailable:
      ++_failures;
      _set(TvLoginPhase::offline);
      _schedule(_backoff());
      break;
  }
}

void TvLoginController::_autoIssue() {
  if (!maxAutoIssues || _autoIssues < *maxAutoIssues) {
    ++_autoIssues;
    _issue();
    return;
  }
  // Out of replacements: the code and its time are cleared so qrUrl and refreshAt answer none, and
  // only refresh or start fetches again.
  ++_generation;
  _timer->stop();
  _nonce.reset();
  _issuedAt.reset();
  _set(TvLoginPhase::expired);
}

}  // namespace ostrel::ui
