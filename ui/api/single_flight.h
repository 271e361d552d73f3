// Concurrent reads of one resource share one request: the first caller for a
// key starts the action, later callers join its pending result until it
// settles; a call after that starts a new request.
#pragma once

#include <map>
#include <utility>

#include "ui/foundation/pending_result.h"

namespace ostrel::ui {

template <class Key, class T>
class SingleFlight {
 public:
  // The pending result for `key`: the running one, or one started now from
  // `action` (a callable answering a QCoro::Task<T>; what it throws becomes the
  // failure every joined caller gets). Check and insertion happen in one turn.
  template <class Action>
  PendingResult<T> run(const Key& key, Action&& action) {
    if (auto running = _inFlight.find(key); running != _inFlight.end()) return running->second;
    PendingResult<T> pending = PendingResult<T>::run(std::forward<Action>(action));
    _inFlight.insert_or_assign(key, pending);
    pending.onSettled([this, key, pending] { _remove(key, pending); });  // at once when already settled
    return pending;
  }

  // Drops the entry of `key` when it still holds that very pending result.
  void _remove(const Key& key, const PendingResult<T>& pending) {
    if (auto entry = _inFlight.find(key); entry != _inFlight.end() && entry->second == pending) {
      _inFlight.erase(entry);
    }
  }

  bool running(const Key& key) const { return _inFlight.contains(key); }
  // Forgets every entry (their requests still run to their end).
  void clear() { _inFlight.clear(); }

 private:
  std::map<Key, PendingResult<T>> _inFlight;
};

}  // namespace ostrel::ui
