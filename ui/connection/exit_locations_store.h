// The connection controller's cache of the exit locations: one session token
// and one selected exit country at a time, one shared request, and a back-off
// that keeps a failing or rate-limiting backend from being asked again too soon.
#pragma once

#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "ui/api/api_backoff.h"
#include "ui/foundation/observable.h"
#include "ui/foundation/pending_result.h"
#include "ui/foundation/time_source.h"
#include "ui/records/api_data_results.h"
#include "ui/records/exit_locations.h"

namespace ostrel::ui {

class ExitLocationsStore {
 public:
  // Asks the backend for the exit locations of a session token and a selected code.
  using Fetcher = std::function<QCoro::Task<LocationsFetchResult>(QString token, QString selected)>;

  // The API client's fetchLocations in the application's language.
  static Fetcher defaultFetcher();
  // 30 s doubling up to 600 s, a Retry-After honoured up to 3600 s, at least 1 s, 25 % jitter.
  static ApiBackoffConfig backoffConfig();

  explicit ExitLocationsStore(TimeSource& time = TimeSource::system(), Fetcher fetcher = defaultFetcher(),
                              ApiRandom random = seededGenerator());
  ExitLocationsStore(const ExitLocationsStore&) = delete;
  ExitLocationsStore& operator=(const ExitLocationsStore&) = delete;

  // The published exit locations; the disabled default until an answer came.
  ObservableValue<ExitLocations> locations{ExitLocations::disabled()};
  Fetcher fetcher;

  // The published value, asking the backend only when it is neither fresh nor
  // blocked; concurrent calls share one request. An empty token clears the
  // store, a new token clears it and its back-off, a new selected code
  // (normalised) asks at once. Never fails.
  QCoro::Task<ExitLocations> refresh(QString token, QString selected);
  // Forgets the token, the selected code, freshness, blocking, the running
  // request and the back-off, and publishes the disabled default.
  void clear();
  // One request and what its answer means for the published value.
  QCoro::Task<ExitLocations> _fetch(QString token, QString selected);

  ApiBackoff& backoff() { return _backoff; }
  const QString& token() const { return _token; }
  const QString& selected() const { return _selected; }
  std::optional<WallClock::time_point> freshUntil() const { return _freshUntil; }
  std::optional<WallClock::time_point> blockedUntil() const { return _blockedUntil; }
  const std::optional<PendingResult<ExitLocations>>& inFlight() const { return _inFlight; }

 private:
  TimeSource& _time;
  ApiBackoff _backoff;
  QString _token;
  QString _selected;
  std::optional<WallClock::time_point> _freshUntil;
  std::optional<WallClock::time_point> _blockedUntil;
  std::optional<PendingResult<ExitLocations>> _inFlight;
  // Lets a request that outlives the store see that it is gone.
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace ostrel::ui
