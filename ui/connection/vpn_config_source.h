// Where the connection controller gets its configuration bundle: one answer of
// /api/sub as an immutable snapshot. The production source asks the API client;
// tests hand the controller a source of their own.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

#include "ui/connection/sidecar_canary_config.h"
#include "ui/foundation/json.h"
#include "ui/records/api_data_results.h"
#include "ui/records/connect_race_policy.h"
#include "ui/records/exit_locations.h"
#include "ui/records/probe_policy.h"
#include "ui/records/retry_brake_policy.h"

namespace ostrel::ui {

// The controller's view of one bundle answer; made once, never changed.
struct VpnSubscriptionSnapshot {
  int status = -1;  // -1 when no answer arrived
  std::optional<QString> config = std::nullopt;  // the active link
  QStringList configs = {};                      // the candidate links
  qint64 retryAfterSeconds = 0;
  qint64 deviceLimit = 0;  // as the answer states it (read with status 409)
  QString errorKey = {};   // empty on 200 and without an answer
  std::optional<QString> diagnosticContextId = std::nullopt;       // 32 lower-case hex digits
  std::optional<QString> routeDiagnosticContextId = std::nullopt;  // under which route outcomes are reported
  std::optional<ProbePolicy> probePolicy = std::nullopt;
  ConnectRacePolicy connectRacePolicy = {};
  std::optional<RetryBrakePolicy> retryBrakePolicy = std::nullopt;
  // Offers of other transports; this build's bundle reader fills neither.
  std::optional<Json> transportCanary = std::nullopt;
  std::optional<SidecarOffer> sidecarOffer = std::nullopt;
  std::optional<SubLocation> location = std::nullopt;

  static VpnSubscriptionSnapshot fromFetchResult(const SubFetchResult& result);
};

struct VpnConfigFetchOptions {
  QString avoid = {};           // a server host to avoid
  QString avoidTransport = {};  // a transport to avoid ("xhttp")
  bool sweepAllBases = false;   // ask both API bases in turn
};

class VpnConfigSource {
 public:
  virtual ~VpnConfigSource() = default;
  // One bundle for the session `token` and the wanted exit `country`.
  virtual QCoro::Task<VpnSubscriptionSnapshot> fetch(QString token, QString country,
                                                      VpnConfigFetchOptions options = {}) = 0;
};

// The bundle from the backend; a failure of the API client passes through.
class ApiVpnConfigSource final : public VpnConfigSource {
 public:
  QCoro::Task<VpnSubscriptionSnapshot> fetch(QString token, QString country,
                                              VpnConfigFetchOptions options = {}) override;
};

}  // namespace ostrel::ui
