/*
 * Keeps one published list of exit locations for one session token and one selected country.
 * `refresh` decides between returning the published value, joining the request already running, or
 * starting `_fetch`. `_fetch` publishes successes and turns failures into a block time measured by
 * the back-off. Any change of token or selection resets freshness, blocking and the shared
 * request, and answers that arrive for an older token or selection are dropped.
 */
#include "ui/connection/exit_locations_store.h"

#include <algorithm>

#include "ui/api/api_client.h"
#include "ui/settings/app_locale.h"

namespace ostrel::ui {
namespace {

using std::chrono::seconds;

// A Retry-After longer than this is cut down to it; 5000 s becomes 600 s.
constexpr std::int64_t kLongestRetryAfterSeconds = 600;
// No failure blocks for less than this, even when the back-off asks for a shorter delay.
constexpr seconds kShortestBlock{30};

}  // namespace

ExitLocationsStore::Fetcher ExitLocationsStore::defaultFetcher() {
  // The language is read on every call, so a change of locale applies to the next request.
  return [](QString token, QString selected) {
    return ApiClient::fetchLocations(std::move(token), appLanguageCode(), std::move(selected));
  };
}

ApiBackoffConfig ExitLocationsStore::backoffConfig() { return {seconds(30), seconds(600), seconds(3600), seconds(1), 25}; }

ExitLocationsStore::ExitLocationsStore(TimeSource& time, Fetcher fetcher, ApiRandom random)
    : fetcher(std::move(fetcher)), _time(time), _backoff(backoffConfig(), time, std::move(random)) {}

QCoro::Task<ExitLocations> ExitLocationsStore::refresh(QString token, QString selected) {
  if (token.isEmpty()) {
    clear();
    co_return locations.value();
  }
  if (token != _token) {
    clear();
    _token = token;
  }
  selected = normalizeExitCountryCode(selected);
  // A changed selection drops the running request and any block, so the next check below always
  // asks at once.
  if (selected != _selected) {
    _selected = selected;
    _freshUntil.reset();
    _blockedUntil.reset();
    _inFlight.reset();
  }
  // A copy is taken because the fetch may settle before this line ends, and its callback would
  // then have reset `_inFlight`.
  std::optional<PendingResult<ExitLocations>> flight = _inFlight;
  if (!flight) {
    const WallClock::time_point now = _time.now();
    if ((_blockedUntil && *_blockedUntil > now) || (_freshUntil && *_freshUntil > now)) co_return locations.value();
    flight = PendingResult<ExitLocations>::fromTask(_fetch(_token, _selected));
    _inFlight = flight;
    // Settled at once when the fetcher answered without waiting.
    flight->onSettled([this, started = *flight, alive = std::weak_ptr<bool>(_alive)] {
      if (!alive.expired() && _inFlight == started) _inFlight.reset();
    });
  }
  auto wait = flight->result();
  co_return co_await wait;
}

void ExitLocationsStore::clear() {
  _token.clear();
  _selected.clear();
  _inFlight.reset();
  _freshUntil.reset();
  _blockedUntil.reset();
  // A success is recorded only to reset the attempt count to zero.
  _backoff.recordSuccess();
  locations.setValue(ExitLocations::disabled());
}

QCoro::Task<ExitLocations> ExitLocationsStore::_fetch(QString token, QString selected) {
  // `token` and `selected` are copies, so after the await they still name what was asked and can
  // be checked against the current values.
  const std::weak_ptr<bool> alive = _alive;
  LocationsFetchResult result;
  try {
    auto call = fetcher(token, selected);
    result = co_await call;
  } catch (...) {
    // Any thrown error is handled like a failed answer, so `refresh` never fails.
    result = LocationsFetchResult{};  // no locations, Retry-After 0, status -1
  }
  if (alive.expired()) co_return ExitLocations::disabled();
  // An answer for a session or a country that is no longer asked for.
  if (token != _token || selected != _selected) co_return locations.value();

  const WallClock::time_point now = _time.now();
  // A 200 without a usable body is handled as a failure.
  if (result.status == 200 && result.locations) {
    locations.setValue(*result.locations);
    _freshUntil = now + result.locations->ttl;
    _blockedUntil.reset();
    _backoff.recordSuccess();
    co_return *result.locations;
  }
  const std::int64_t retryAfter = std::clamp<std::int64_t>(result.retryAfterSeconds, 0, kLongestRetryAfterSeconds);
  const std::chrono::milliseconds delay = _backoff.nextDelay(retryAfter);
  _blockedUntil = now + std::max<std::chrono::milliseconds>(delay, kShortestBlock);
  // A failure keeps a still-fresh list and only drops one that has already expired.
  if (!_freshUntil || *_freshUntil <= now) {
    locations.setValue(ExitLocations::disabled());
    _freshUntil.reset();
  }
  co_return locations.value();
}

}  // namespace ostrel::ui
