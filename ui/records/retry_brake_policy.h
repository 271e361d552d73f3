// The brake block of the route policy: settings of a retry brake that slows
// down automatic reconnects. Read and stored only: on this platform the
// service reports no brake state, so nothing consumes it.
#pragma once

#include <QList>
#include <QString>
#include <cstddef>
#include <functional>
#include <optional>

#include "ui/foundation/json.h"

namespace ostrel::ui {

class RetryBrakePolicy final {
 public:
  static inline const QList<qint64> kDefaultStepsMs = {10000, 20000, 40000, 60000, 90000};

  struct Fields {
    QString rolloutId;
    QString variant;  // "treatment" or "control"
    bool enabled = false;
    QList<qint64> stepsMs = kDefaultStepsMs;
    qint64 capMs = 90000;
    qint64 jitterPct = 50;
    qint64 stormRemainingMs = 0;
    double stormMultiplier = 3.0;
    qint64 stormCapMs = 180000;
    qint64 wakeStaleHours = 0;
    qint64 wakeTimeoutMs = 3000;
    bool diagBackoff = false;
    qint64 neighborProbeMs = 30000;  // 0 = off
  };

  explicit RetryBrakePolicy(Fields fields);

  // The brake block of a version-1 route policy; none otherwise.
  static std::optional<RetryBrakePolicy> fromRoutePolicy(const Json& routePolicy);
  // None when `value` is not an object or its rollout id or variant fails its
  // rule; every other field read on its own.
  static std::optional<RetryBrakePolicy> parse(const Json& value);

  // The rollout id rule: a tag, else "".
  static QString _rolloutId(const Json* value);

  const QString& rolloutId() const { return _fields.rolloutId; }
  const QString& variant() const { return _fields.variant; }
  bool enabled() const { return _fields.enabled; }
  const QList<qint64>& stepsMs() const { return _fields.stepsMs; }
  qint64 capMs() const { return _fields.capMs; }
  qint64 jitterPct() const { return _fields.jitterPct; }
  qint64 stormRemainingMs() const { return _fields.stormRemainingMs; }
  double stormMultiplier() const { return _fields.stormMultiplier; }
  qint64 stormCapMs() const { return _fields.stormCapMs; }
  qint64 wakeStaleHours() const { return _fields.wakeStaleHours; }
  qint64 wakeTimeoutMs() const { return _fields.wakeTimeoutMs; }
  bool diagBackoff() const { return _fields.diagBackoff; }
  qint64 neighborProbeMs() const { return _fields.neighborProbeMs; }

  // Every field under its JSON key, in field order; storm_multiplier as a real.
  Json toJson() const;
  QString encode() const;

  // Equal when the stored forms are equal.
  bool operator==(const RetryBrakePolicy& other) const { return encode() == other.encode(); }
  std::size_t hash() const;

 private:
  Fields _fields;
};

}  // namespace ostrel::ui

template <>
struct std::hash<ostrel::ui::RetryBrakePolicy> {
  std::size_t operator()(const ostrel::ui::RetryBrakePolicy& policy) const { return policy.hash(); }
};
