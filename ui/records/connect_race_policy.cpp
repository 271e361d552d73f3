/*
 * Builds ConnectRacePolicy values from JSON and turns them back into JSON and text.
 * fromRoutePolicy picks the route policy's "race" block and hands it to parse, which reads each
 * field on its own with its own default and range. decode does the same for stored text. toJson
 * and encode write the same keys parse reads, so decode(encode()) gives back an equal policy.
 * toString and hash use the same five fields that equality compares.
 */
#include "ui/records/connect_race_policy.h"

#include <QHashFunctions>

#include "ui/records/lenient_json.h"
#include "ui/records/route_policy.h"

namespace ostrel::ui {

ConnectRacePolicy::ConnectRacePolicy(bool enabled, int candidates, std::chrono::milliseconds candidateDeadline,
                                     std::chrono::milliseconds overallDeadline, bool memoryEnabled)
    : _enabled(enabled),
      _candidates(candidates),
      _candidateDeadline(candidateDeadline),
      _overallDeadline(overallDeadline),
      _memoryEnabled(memoryEnabled) {}

ConnectRacePolicy ConnectRacePolicy::fromRoutePolicy(const Json& routePolicy) {
  const Json* race = routePolicyBlock(routePolicy, "race");
  // A missing race block, or one that is not an object, gives the default policy.
  if (!race || !race->is_object()) return {};
  return parse(*race);
}

ConnectRacePolicy ConnectRacePolicy::parse(const Json& value) {
  if (!value.is_object()) return {};
  // From the tests: numbers are rounded and then clamped (candidates 7 gives 3, 0 gives 1; 2500.6
  // ms gives 2501), a non-number takes the default, and only JSON true turns a flag on ("true" and
  // 1 do not).
  return ConnectRacePolicy(
      jsonIsTrue(jsonMember(value, "enabled")),
      static_cast<int>(jsonIntIn(jsonMember(value, "candidates"), 3, 1, 3)),
      std::chrono::milliseconds(jsonIntIn(jsonMember(value, "candidate_deadline_ms"), 4000, 1000, 8000)),
      std::chrono::milliseconds(jsonIntIn(jsonMember(value, "overall_deadline_ms"), 3000, 1000, 10000)),
      jsonIsTrue(jsonMember(value, "memory_enabled")));
}

ConnectRacePolicy ConnectRacePolicy::decode(const std::optional<QString>& stored) {
  if (!stored || stored->isEmpty()) return {};
  // Text that does not parse ends up as a non-object, which parse turns into the default.
  return parse(parseJsonOrDiscarded(stored->toStdString()));
}

Json ConnectRacePolicy::toJson() const {
  // The stored text lists the keys in this order, and the tests compare that text exactly.
  return Json{{"enabled", _enabled},
              {"candidates", _candidates},
              {"candidate_deadline_ms", candidateDeadlineMs()},
              {"overall_deadline_ms", overallDeadlineMs()},
              {"memory_enabled", _memoryEnabled}};
}

QString ConnectRacePolicy::encode() const { return QString::fromStdString(toJson().dump()); }

QString ConnectRacePolicy::toString() const {
  auto flag = [](bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); };
  return QStringLiteral("ConnectRacePolicy(enabled: %1, candidates: %2, candidate: %3ms, overall: %4ms, memory: %5)")
      .arg(flag(_enabled))
      .arg(_candidates)
      .arg(candidateDeadlineMs())
      .arg(overallDeadlineMs())
      .arg(flag(_memoryEnabled));
}

std::size_t ConnectRacePolicy::hash() const {
  // Hashes the same fields that equality compares, with the deadlines as millisecond counts, so
  // equal policies hash equally.
  return qHashMulti(0, _enabled, _candidates, candidateDeadlineMs(), overallDeadlineMs(), _memoryEnabled);
}

}  // namespace ostrel::ui
