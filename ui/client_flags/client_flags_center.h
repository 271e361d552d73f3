// The process's client flags: loaded from the store at start-up, refreshed
// from the backend at most every 600 s unless forced, and announced to the
// listeners (`changed`) when they differ. Every failure keeps the flags that
// are in use.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "ui/client_flags/client_flags.h"
#include "ui/client_flags/client_flags_store.h"
#include "ui/foundation/observable.h"
#include "ui/foundation/time_source.h"

namespace ostrel::ui {

inline constexpr std::chrono::seconds kClientFlagsRefreshInterval{600};

class ClientFlagsCenter final : public Observable {
  Q_OBJECT

 public:
  // Asks the backend ("/api/client-flags"); none for any failure.
  using Fetch = std::function<QCoro::Task<std::optional<Json>>()>;
  // The UI rollout's receiver of the whole answer.
  using RolloutReceiver = std::function<void(const Json& answer)>;

  // The one center, made on first use over the system's time and ApiClient.
  static ClientFlagsCenter& shared();

  // The 600 s are measured on the monotonic reading of `time` (the system's
  // when none), so that a clock set back does not hold the refresh off until
  // it has caught up.
  explicit ClientFlagsCenter(TimeSource* time = nullptr, Fetch fetch = {});

  const ClientFlags& current() const { return _current; }
  bool initialized() const { return _store != nullptr; }

  // Loads the stored flags, once.
  QCoro::Task<void> init();
  // Fetches the flags unless one refresh runs or, unforced, the last good one
  // is under 600 s old.
  QCoro::Task<void> refresh(bool force = false);

  // None is registered in this build; the rollout's live refresh could.
  void setRolloutReceiver(RolloutReceiver receiver) { _rollout = std::move(receiver); }

  // Tests: the shared center back to its first state.
  void resetForTests(TimeSource* time = nullptr, Fetch fetch = {});

 private:
  void apply(const ClientFlags& flags);

  TimeSource* _time = nullptr;
  Fetch _fetch;
  std::unique_ptr<ClientFlagsStore> _store;
  ClientFlags _current;
  std::optional<SteadyClock::time_point> _lastFetch;
  bool _inFlight = false;
  bool _initializing = false;
  RolloutReceiver _rollout;
};

}  // namespace ostrel::ui
