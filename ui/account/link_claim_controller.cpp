/*
 * Drives one device-link claim through its phases. _doClaim claims the current code, and a claimed
 * code starts a repeating timer whose firings run _pollOnce; an approval hands its payload to
 * onApproved and ends in done or failed. Every claim and every dispose raises _generation, and
 * each awaited reply is dropped when the generation moved, the object was destroyed (QPointer) or
 * it was disposed. pause stops the timer, and resume restarts it with an immediate poll, but only
 * while waiting. Every phase change goes through _set, which emits changed unless disposed.
 */
#include "ui/account/link_claim_controller.h"

#include <QPointer>

#include "ui/api/api_client.h"
#include "ui/telemetry/analytics.h"

namespace ostrel::ui {

LinkClaimController::LinkClaimController(QString code, ApprovedCallback onApproved, TimeSource& time,
                                         QObject* parent)
    : Observable(parent),
      onApproved(std::move(onApproved)),
      claim(&ApiClient::linkClaim),
      poll(&ApiClient::linkPoll),
      _initialCode(code),
      _code(std::move(code)),
      _pollTimer(time.createTimer()) {
  // Each firing starts a poll without keeping the returned task, so the _polling flag and the
  // generation check are what stop overlapping or stale replies.
  connect(_pollTimer.get(), &Timer::timeout, this, [this] { _pollOnce(); });
}

LinkClaimController::~LinkClaimController() = default;

QCoro::Task<void> LinkClaimController::start() {
  if (_disposed) co_return;
  auto run = _doClaim();
  co_await run;
}

QCoro::Task<void> LinkClaimController::useCode(QString code) {
  if (_disposed) co_return;
  _code = std::move(code);
  auto run = _doClaim();
  co_await run;
}

QCoro::Task<void> LinkClaimController::retry() {
  if (_disposed) co_return;
  if (_phase != LinkClaimPhase::failed) {
    auto run = _doClaim();
    co_await run;
    co_return;
  }
  // The claim still stands; `polls` is kept so the budget counts from the claim.
  _set(LinkClaimPhase::waiting);
  // The timer restarts and a poll goes out at once instead of after a full interval.
  _startPolling();
  auto once = _pollOnce();
  co_await once;
}

void LinkClaimController::pause() {
  _paused = true;
  _pollTimer->stop();
}

void LinkClaimController::resume() {
  if (!_paused) return;
  _paused = false;
  // Resuming outside waiting only clears the flag; a later _startPolling then sees it cleared and
  // starts the timer.
  if (_disposed || _phase != LinkClaimPhase::waiting) return;
  _startPolling();
  _pollOnce();
}

void LinkClaimController::dispose() {
  _disposed = true;
  ++_generation;
  _pollTimer->stop();
  // Cutting every listener of changed, together with the _disposed check in _set, means the screen
  // hears nothing after it closed.
  disconnect(this, &Observable::changed, nullptr, nullptr);
}

QCoro::Task<void> LinkClaimController::_doClaim() {
  // Raising the generation first voids any poll or older claim still in flight; their replies fail
  // the check after their await.
  const int generation = ++_generation;
  _pollTimer->stop();
  _set(LinkClaimPhase::claiming);
  QPointer<LinkClaimController> self(this);
  LinkClaimStatus status;
  try {
    auto call = claim(_code);
    status = co_await call;
  } catch (...) {
    status = LinkClaimStatus::unavailable;  // an operation that fails counts as an unreachable backend
  }
  if (!self || _disposed || generation != _generation) co_return;
  Analytics::log(QStringLiteral("device_link_claim"), Json{{"result", toString(status).toStdString()}});

  switch (status) {
    case LinkClaimStatus::claimed:
      // The poll budget restarts from each successful claim.
      _polls = 0;
      _set(LinkClaimPhase::waiting);
      _startPolling();
      break;
    case LinkClaimStatus::takenByOther:
      _set(LinkClaimPhase::takenByOther);
      break;
    case LinkClaimStatus::sameDevice:
      _set(LinkClaimPhase::sameDevice);
      break;
    case LinkClaimStatus::expired:
      _set(LinkClaimPhase::expired);
      break;
    case LinkClaimStatus::invalid:
      _set(LinkClaimPhase::invalid);
      break;
    case LinkClaimStatus::rateLimited:
      _set(LinkClaimPhase::rateLimited);
      break;
    case LinkClaimStatus::unavailable:
      _set(LinkClaimPhase::network);
      break;
  }
}

void LinkClaimController::_startPolling() {
  _pollTimer->stop();
  if (!_paused) _pollTimer->start(pollInterval);
}

QCoro::Task<void> LinkClaimController::_pollOnce() {
  if (_polling || _phase != LinkClaimPhase::waiting) co_return;
  ++_polls;
  // With the defaults of 2 s and 360 s, attempt 180 gives 360 s and still polls; attempt 181 gives
  // 362 s and expires without sending a request.
  if (_polls * pollInterval > giveUpAfter) {
    _pollTimer->stop();
    _set(LinkClaimPhase::expired);
    co_return;
  }
  _polling = true;
  const int generation = _generation;
  QPointer<LinkClaimController> self(this);
  LinkPoll result;
  try {
    auto call = poll(_code);
    result = co_await call;
  } catch (...) {
    result = {};
  }
  // Destroyed during the request: no member may be touched, so _polling is left as it is.
  if (!self) co_return;
  _polling = false;
  if (_disposed || generation != _generation || _phase != LinkClaimPhase::waiting) co_return;

  switch (result.status) {
    case LinkPollStatus::approved: {
      _pollTimer->stop();
      _set(LinkClaimPhase::signingIn);
      bool signedIn = false;
      // An approval without payload, or a missing callback, skips the sign-in and ends in failed.
      if (onApproved && result.payload) {
        try {
          auto complete = onApproved(*result.payload);
          signedIn = co_await complete;
        } catch (...) {
          signedIn = false;  // a failing completion counts as no sign-in
        }
      }
      if (!self || _disposed || generation != _generation) co_return;
      _set(signedIn ? LinkClaimPhase::done : LinkClaimPhase::failed);
      break;
    }
    case LinkPollStatus::denied:
      _pollTimer->stop();
      _set(LinkClaimPhase::denied);
      break;
    case LinkPollStatus::expired:
      _pollTimer->stop();
      _set(LinkClaimPhase::expired);
      break;
    case LinkPollStatus::pending:
    case LinkPollStatus::unavailable:
      break;  // the next firing polls again
  }
}

void LinkClaimController::_set(LinkClaimPhase phase) {
  _phase = phase;
  if (!_disposed) emit changed();
}

}  // namespace ostrel::ui
