/*
 * Holds the process's current ClientFlags in one shared center. init opens the preferences once,
 * builds the store and applies the stored flags. refresh calls the fetch function, then passes a
 * good answer to the rollout receiver, saves it and applies it. apply is the only place _current
 * changes, and it emits changed only on a real difference. _initializing and _inFlight stop a
 * second init or refresh from starting while one is suspended.
 */
#include "ui/client_flags/client_flags_center.h"

#include <exception>

#include "ui/api/api_client.h"
#include "ui/foundation/debug_log.h"

namespace ostrel::ui {

ClientFlagsCenter& ClientFlagsCenter::shared() {
  // Allocated once and never deleted.
  static ClientFlagsCenter* center = new ClientFlagsCenter;
  return *center;
}

ClientFlagsCenter::ClientFlagsCenter(TimeSource* time, Fetch fetch) { resetForTests(time, std::move(fetch)); }

void ClientFlagsCenter::resetForTests(TimeSource* time, Fetch fetch) {
  // A null time falls back to the system's, and an empty fetch falls back to
  // ApiClient::clientFlags. Dropping the store and _lastFetch makes both init and the 600 s count
  // start over.
  _time = time != nullptr ? time : &TimeSource::system();
  _fetch = fetch ? std::move(fetch) : Fetch([] { return ApiClient::clientFlags(); });
  _store.reset();
  _current = ClientFlags::defaults();
  _lastFetch.reset();
  _inFlight = false;
  _initializing = false;
  _rollout = {};
}

QCoro::Task<void> ClientFlagsCenter::init() {
  // 1
  if (_store || _initializing) co_return;
  // This is set before the first co_await. Otherwise a second init arriving while the preferences
  // open would open them again and build a second store.
  _initializing = true;
  try {
    // 2
    auto opening = Preferences::instance();
    std::shared_ptr<Preferences> preferences = co_await opening;
    _store = std::make_unique<ClientFlagsStore>(std::move(preferences));
    // 3
    apply(_store->current());
  } catch (const std::exception& e) {
    debugLog(QStringLiteral("clientFlags"), QStringLiteral("init failed: ") + QString::fromUtf8(e.what()));
  }
  // After a caught failure _store is still null, so a later init tries again.
  _initializing = false;
}

QCoro::Task<void> ClientFlagsCenter::refresh(bool force) {
  // 1-2
  if (_inFlight) co_return;
  // Example: a good fetch at t=0 means an unforced refresh at t=599 s returns here and one at
  // t=600 s goes through. Failed or flagless answers never set _lastFetch, so they never delay the
  // next attempt.
  if (!force && _lastFetch && _time->monotonicNow() - *_lastFetch < kClientFlagsRefreshInterval) co_return;
  // 3 Cleared however the refresh ends, or no refresh would reach the backend again.
  _inFlight = true;
  struct ClearInFlight {
    bool& flag;
    ~ClearInFlight() { flag = false; }
  } clearInFlight{_inFlight};
  // 4 Whatever the fetch throws is no answer.
  std::optional<Json> answer;
  try {
    auto fetching = _fetch();
    answer = co_await fetching;
  } catch (...) {
    co_return;
  }
  // 5
  const std::optional<ClientFlags> flags = ClientFlags::fromResponse(answer);
  if (!flags) co_return;
  // 6
  _lastFetch = _time->monotonicNow();
  // 7
  if (_rollout) {
    try {
      _rollout(*answer);
    } catch (...) {
    }
  }
  // 8
  if (_store) {
    try {
      auto saving = _store->save(*flags);
      co_await saving;
    } catch (...) {
    }
  }
  // 9-10
  apply(*flags);
}

// A forced refresh that brings the same flags still saves them and restarts the interval, but it
// notifies nobody.
void ClientFlagsCenter::apply(const ClientFlags& flags) {
  if (flags == _current) return;
  _current = flags;
  emit changed();
}

}  // namespace ostrel::ui
