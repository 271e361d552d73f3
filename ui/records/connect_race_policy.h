// The race block of the route policy: settings of a race of several candidate
// links during connect. Read, stored and handed to the engine adapter, which
// ignores it on this platform.
#pragma once

#include <QString>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>

#include "ui/foundation/json.h"

namespace ostrel::ui {

class ConnectRacePolicy final {
 public:
  // The default policy: racing off, 3 candidates, 4000 ms per candidate,
  // 3000 ms overall, memory off.
  ConnectRacePolicy() = default;
  ConnectRacePolicy(bool enabled, int candidates, std::chrono::milliseconds candidateDeadline,
                    std::chrono::milliseconds overallDeadline, bool memoryEnabled);

  // The race block of a version-1 route policy; the default for anything else.
  static ConnectRacePolicy fromRoutePolicy(const Json& routePolicy);
  // The default when `value` is not an object; each field read on its own.
  static ConnectRacePolicy parse(const Json& value);
  // A stored text; the default when absent, empty or not JSON.
  static ConnectRacePolicy decode(const std::optional<QString>& stored);

  bool enabled() const { return _enabled; }
  int candidates() const { return _candidates; }
  std::chrono::milliseconds candidateDeadline() const { return _candidateDeadline; }
  std::chrono::milliseconds overallDeadline() const { return _overallDeadline; }
  bool memoryEnabled() const { return _memoryEnabled; }
  qint64 candidateDeadlineMs() const { return _candidateDeadline.count(); }
  qint64 overallDeadlineMs() const { return _overallDeadline.count(); }

  // {"enabled","candidates","candidate_deadline_ms","overall_deadline_ms","memory_enabled"}.
  Json toJson() const;
  // The compact text of toJson: the stored form.
  QString encode() const;
  QString toString() const;

  bool operator==(const ConnectRacePolicy&) const = default;
  std::size_t hash() const;

 private:
  bool _enabled = false;
  int _candidates = 3;
  std::chrono::milliseconds _candidateDeadline{4000};
  std::chrono::milliseconds _overallDeadline{3000};
  bool _memoryEnabled = false;
};

}  // namespace ostrel::ui

template <>
struct std::hash<ostrel::ui::ConnectRacePolicy> {
  std::size_t operator()(const ostrel::ui::ConnectRacePolicy& policy) const { return policy.hash(); }
};
