// Results of the backend's configuration bundle and data calls: flat records
// that the callers act on by status. A field that was not read keeps its
// default.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "ui/records/connect_race_policy.h"
#include "ui/records/exit_locations.h"
#include "ui/records/probe_policy.h"
#include "ui/records/retry_brake_policy.h"

namespace ostrel::ui {

// One answer of /api/sub.
struct SubFetchResult {
  int status = -1;  // -1 when no answer came
  qint64 retryAfterSeconds = 0;
  QString error;  // the answer's error key for every status but 200
  std::optional<QString> config;
  QStringList configs;
  std::optional<QString> diagnosticContextId;       // 32 lower-case hex digits
  std::optional<QString> routeDiagnosticContextId;  // under which route outcomes are reported
  std::optional<ProbePolicy> probePolicy;
  ConnectRacePolicy connectRacePolicy;  // the default (off) unless the answer sets one
  std::optional<RetryBrakePolicy> retryBrakePolicy;
  std::optional<SubLocation> location;
  QString tier;
  qint64 limit = 0;
};

// One answer of /api/locations.
struct LocationsFetchResult {
  std::optional<ExitLocations> locations;  // only for a 200 whose body is a JSON object
  qint64 retryAfterSeconds = 0;
  int status = -1;  // -1 when no answer came or the call failed
};

// The outcome of a trial of a transport the bundle offered; this build never
// runs one, and reporting it sends nothing.
struct TransportCanaryOutcome {
  QString outcome;  // such as "not_attempted"
};

}  // namespace ostrel::ui
