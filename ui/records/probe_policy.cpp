/*
 * Reads the probe block from a route policy or from its stored text, forces each value into its
 * range, and writes the policy back as JSON or text. fromRoutePolicy and decode both end in parse,
 * which alone decides whether a policy exists. toJson writes the same keys parse reads, so a
 * stored policy decodes to an equal value with an equal hash.
 */
#include "ui/records/probe_policy.h"

#include <QHashFunctions>
#include <algorithm>
#include <utility>

#include "ui/records/lenient_json.h"
#include "ui/records/route_policy.h"

namespace ostrel::ui {

ProbePolicy::ProbePolicy(QString experimentId, QString variant, std::chrono::milliseconds deadline, int retries,
                         std::chrono::milliseconds retryGap)
    : _experimentId(std::move(experimentId)),
      _variant(std::move(variant)),
      _deadline(deadline),
      _retries(retries),
      _retryGap(retryGap) {}

// None when routePolicyBlock finds no "probe" block; a block that is present but unusable also
// gives none, through parse.
std::optional<ProbePolicy> ProbePolicy::fromRoutePolicy(const Json& routePolicy) {
  const Json* probe = routePolicyBlock(routePolicy, "probe");
  if (!probe) return std::nullopt;
  return parse(*probe);
}

std::optional<ProbePolicy> ProbePolicy::parse(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  const std::optional<qint64> deadline = _asInt(jsonMember(value, "deadline_ms"));
  if (!deadline) return std::nullopt;  // the one required value
  // The deadline is clamped to 1000..15000 ms; retries go to 0..3 and the gap to 0..3000 ms, each
  // 0 when missing. So a deadline of 20000 becomes 15000 and 9 retries become 3. A tag that fails
  // the pattern becomes "".
  return ProbePolicy(_asTag(jsonMember(value, "experiment_id")), _asTag(jsonMember(value, "variant")),
                     std::chrono::milliseconds(std::clamp<qint64>(*deadline, 1000, 15000)),
                     static_cast<int>(jsonIntIn(jsonMember(value, "retries"), 0, 0, 3)),
                     std::chrono::milliseconds(jsonIntIn(jsonMember(value, "retry_gap_ms"), 0, 0, 3000)));
}

std::optional<ProbePolicy> ProbePolicy::decode(const std::optional<QString>& stored) {
  if (!stored || stored->isEmpty()) return std::nullopt;
  // Text that is cut off or holds no object ends as none, so broken storage reads as no policy and
  // the built-in probing applies.
  return parse(parseJsonOrDiscarded(stored->toStdString()));
}

// Compiled once, on first use, and shared by every _asTag call.
const QRegularExpression& ProbePolicy::_tagPattern() {
  static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_.:-]{1,64}$"));
  return pattern;
}

QString ProbePolicy::_asTag(const Json* value) {
  const std::optional<QString> text = jsonStringOf(value);
  if (!text || !matchesWhole(_tagPattern(), *text)) return QString("");
  return *text;
}

Json ProbePolicy::toJson() const {
  return Json{{"experiment_id", _experimentId.toStdString()},
              {"variant", _variant.toStdString()},
              {"deadline_ms", deadlineMs()},
              {"retries", _retries},
              {"retry_gap_ms", retryGapMs()}};
}

QString ProbePolicy::encode() const { return QString::fromStdString(toJson().dump()); }

QString ProbePolicy::toString() const {
  return QStringLiteral("ProbePolicy(experiment: %1, variant: %2, deadline: %3ms, retries: %4, gap: %5ms)")
      .arg(_experimentId, _variant)
      .arg(deadlineMs())
      .arg(_retries)
      .arg(retryGapMs());
}

// Hashes the same fields operator== compares, with 0 as the seed, so equal policies hash equally,
// as std::hash and the decode round trip rely on.
std::size_t ProbePolicy::hash() const {
  return qHashMulti(0, _experimentId, _variant, deadlineMs(), _retries, retryGapMs());
}

}  // namespace ostrel::ui
