// When a requested checkup run starts: now, after a delay, or not at all; and
// the debounce that tells a short drop of the network from being offline.
#pragma once

#include <QString>
#include <chrono>
#include <optional>

#include "ui/foundation/time_source.h"

namespace ostrel::ui {

// Why a run is asked for. `refresh` is raised by nothing in this system; its
// rule lets a stale result be renewed at most every 120 s.
enum class CheckupRerunTrigger { refresh, networkChange, vpnChange, manual };
QString wireText(CheckupRerunTrigger trigger);

struct CheckupRerunPolicy {
  std::chrono::milliseconds minimumDelay{2000};
  std::chrono::milliseconds settleTime{10000};
  std::chrono::milliseconds manualGap{3000};
  std::chrono::milliseconds refreshGap{120000};

  // Zero: run now; a positive delay; none: skip.
  std::optional<std::chrono::milliseconds> delay(CheckupRerunTrigger trigger,
                                                 std::optional<WallClock::time_point> lastFinish,
                                                 WallClock::time_point now) const;

  // The controller uses one constant policy: any two compare equal.
  bool operator==(const CheckupRerunPolicy&) const { return true; }
};

class OfflineDebounce {
 public:
  explicit OfflineDebounce(std::chrono::milliseconds window = std::chrono::seconds(3)) : _window(window) {}

  void update(WallClock::time_point now, bool reachable);
  // Unreachable for the whole window.
  bool isOffline(WallClock::time_point now) const;
  // The time left until the window is full; none while reachable or already offline.
  std::optional<std::chrono::milliseconds> recheckIn(WallClock::time_point now) const;

 private:
  std::chrono::milliseconds _window;
  std::optional<WallClock::time_point> _unreachableSince;
};

}  // namespace ostrel::ui
