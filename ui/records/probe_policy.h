// The probe block of the route policy: how the connect probes each candidate
// link (deadline of a round, extra rounds, pause between them) and the tags
// that label the probe telemetry. No policy means the built-in probing.
#pragma once

#include <QRegularExpression>
#include <QString>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>

#include "ui/foundation/json.h"

namespace ostrel::ui {

class ProbePolicy final {
 public:
  ProbePolicy(QString experimentId, QString variant, std::chrono::milliseconds deadline, int retries,
              std::chrono::milliseconds retryGap);

  // The probe block of a version-1 route policy; none otherwise.
  static std::optional<ProbePolicy> fromRoutePolicy(const Json& routePolicy);
  // None when `value` is not an object or has no usable "deadline_ms".
  static std::optional<ProbePolicy> parse(const Json& value);
  // A stored text; none when absent, empty, not JSON or not a policy.
  static std::optional<ProbePolicy> decode(const std::optional<QString>& stored);

  // A tag is 1 to 64 of [A-Za-z0-9_.:-]; anything else reads as "".
  static const QRegularExpression& _tagPattern();
  static QString _asTag(const Json* value);

  const QString& experimentId() const { return _experimentId; }
  const QString& variant() const { return _variant; }
  std::chrono::milliseconds deadline() const { return _deadline; }
  int retries() const { return _retries; }
  std::chrono::milliseconds retryGap() const { return _retryGap; }
  qint64 deadlineMs() const { return _deadline.count(); }
  qint64 retryGapMs() const { return _retryGap.count(); }

  // {"experiment_id","variant","deadline_ms","retries","retry_gap_ms"}.
  Json toJson() const;
  QString encode() const;
  QString toString() const;

  bool operator==(const ProbePolicy&) const = default;
  std::size_t hash() const;

 private:
  QString _experimentId;
  QString _variant;
  std::chrono::milliseconds _deadline;
  int _retries;
  std::chrono::milliseconds _retryGap;
};

}  // namespace ostrel::ui

template <>
struct std::hash<ostrel::ui::ProbePolicy> {
  std::size_t operator()(const ostrel::ui::ProbePolicy& policy) const { return policy.hash(); }
};
