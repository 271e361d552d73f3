/*
 * Reads the brake block of a route policy into a RetryBrakePolicy and writes it back as JSON. Only
 * the rollout id and the variant can make the whole block unreadable. Every other field falls back
 * to its default or is clamped into its range on its own. toJson gives the stored form and encode
 * its text, and equality and hashing both go through that text.
 */
#include "ui/records/retry_brake_policy.h"

#include <QHashFunctions>
#include <algorithm>
#include <cmath>
#include <utility>

#include "ui/records/lenient_json.h"
#include "ui/records/probe_policy.h"
#include "ui/records/route_policy.h"

namespace ostrel::ui {
namespace {

// Entries past the eighth are never looked at, even valid ones: [1,2,3,4,5,6,7,8,9000] gives eight
// steps of 1000.
constexpr qsizetype kStepsLooked = 8;

// The first 8 entries, numbers of at least 1 only, each clamped to
// 1000 … 600000 ms and never below the one before; the default list when
// nothing is kept.
QList<qint64> readSteps(const Json* value) {
  // A missing or non-array value gives the default list, not an empty one.
  if (!value || !value->is_array()) return RetryBrakePolicy::kDefaultStepsMs;
  QList<qint64> steps;
  const qsizetype looked = std::min<qsizetype>(static_cast<qsizetype>(value->size()), kStepsLooked);
  for (qsizetype i = 0; i < looked; ++i) {
    const std::optional<qint64> step = _asInt(&(*value)[static_cast<std::size_t>(i)]);
    // Unusable entries are skipped, not ended on, and the walk goes on. Reals are rounded by
    // _asInt, so 1500.5 becomes 1501.
    if (!step || *step < 1) continue;
    const qint64 clamped = std::clamp<qint64>(*step, 1000, 600000);
    // Example: [500, 0, "x", 30000, 20000, 700000] gives 1000, then 30000, then 20000 raised to
    // 30000, then 700000 clamped to 600000.
    steps.append(steps.isEmpty() ? clamped : std::max(clamped, steps.last()));
  }
  return steps.isEmpty() ? RetryBrakePolicy::kDefaultStepsMs : steps;
}

double readMultiplier(const Json* value) {
  // Only JSON numbers count; a string such as "4" keeps the default 3.0.
  if (!value || !value->is_number()) return 3.0;
  const double real = value->get<double>();
  if (!std::isfinite(real)) return 3.0;
  return std::clamp(real, 1.0, 10.0);
}

qint64 readNeighborProbe(const Json* value) {
  const qint64 probe = _asInt(value).value_or(30000);
  // A missing or non-number value reads as 30000. Zero or below switches the probe off, and any
  // other value clamps into 10 s … 5 min, so 5000 becomes 10000.
  return probe > 0 ? std::clamp<qint64>(probe, 10000, 300000) : 0;
}

}  // namespace

RetryBrakePolicy::RetryBrakePolicy(Fields fields) : _fields(std::move(fields)) {}

std::optional<RetryBrakePolicy> RetryBrakePolicy::fromRoutePolicy(const Json& routePolicy) {
  const Json* brake = routePolicyBlock(routePolicy, "brake");
  // Null both when the policy is not version 1 and when it has no brake member; a non-object block
  // goes on to parse, which refuses it.
  if (!brake) return std::nullopt;
  return parse(*brake);
}

// The rollout id follows the probe block's tag rule, so a blank inside ("a b") or a number gives
// "".
QString RetryBrakePolicy::_rolloutId(const Json* value) { return ProbePolicy::_asTag(value); }

std::optional<RetryBrakePolicy> RetryBrakePolicy::parse(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  const QString rolloutId = _rolloutId(jsonMember(value, "rollout_id"));
  const QString variant = jsonStringOf(jsonMember(value, "variant")).value_or(QString());
  // The variant must match exactly, case included: "Treatment" is refused.
  if (rolloutId.isEmpty() || (variant != "treatment" && variant != "control")) return std::nullopt;
  // Each integer field reads with a fallback and a range; the tests show 1e9 for cap_ms landing on
  // 600000 and -5 for storm_remaining_ms on 0.
  auto intIn = [&value](std::string_view key, qint64 fallback, qint64 lo, qint64 hi) {
    return jsonIntIn(jsonMember(value, key), fallback, lo, hi);
  };
  return RetryBrakePolicy(Fields{
      .rolloutId = rolloutId,
      .variant = variant,
      .enabled = jsonIsTrue(jsonMember(value, "enabled")),
      .stepsMs = readSteps(jsonMember(value, "steps_ms")),
      .capMs = intIn("cap_ms", 90000, 10000, 600000),
      .jitterPct = intIn("jitter_pct", 50, 0, 90),
      .stormRemainingMs = intIn("storm_remaining_ms", 0, 0, 86400000),
      .stormMultiplier = readMultiplier(jsonMember(value, "storm_multiplier")),
      .stormCapMs = intIn("storm_cap_ms", 180000, 10000, 1800000),
      .wakeStaleHours = intIn("wake_stale_hours", 0, 0, 720),
      .wakeTimeoutMs = intIn("wake_timeout_ms", 3000, 1000, 8000),
      .diagBackoff = jsonIsTrue(jsonMember(value, "diag_backoff")),
      .neighborProbeMs = readNeighborProbe(jsonMember(value, "neighbor_probe_ms")),
  });
}

Json RetryBrakePolicy::toJson() const {
  Json steps = Json::array();
  // Steps are stored as the integers they were clamped to, so rounded inputs serialize like
  // integral ones.
  for (qint64 step : _fields.stepsMs) steps.push_back(step);
  return Json{{"rollout_id", _fields.rolloutId.toStdString()},
              {"variant", _fields.variant.toStdString()},
              {"enabled", _fields.enabled},
              {"steps_ms", steps},
              {"cap_ms", _fields.capMs},
              {"jitter_pct", _fields.jitterPct},
              {"storm_remaining_ms", _fields.stormRemainingMs},
              {"storm_multiplier", _fields.stormMultiplier},
              {"storm_cap_ms", _fields.stormCapMs},
              {"wake_stale_hours", _fields.wakeStaleHours},
              {"wake_timeout_ms", _fields.wakeTimeoutMs},
              {"diag_backoff", _fields.diagBackoff},
              {"neighbor_probe_ms", _fields.neighborProbeMs}};
}

// Equality and hash use this text, so two blocks that clamp or round to the same fields compare
// equal.
QString RetryBrakePolicy::encode() const { return QString::fromStdString(toJson().dump()); }

// Hashes the same text operator== compares, so equal policies always hash alike.
std::size_t RetryBrakePolicy::hash() const { return qHash(encode()); }

}  // namespace ostrel::ui
