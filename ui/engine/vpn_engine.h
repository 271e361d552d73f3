// The UI's tunnel operations: each one call of the service pipe, or, where the
// Ostrel service offers nothing, an immediate constant answer (the paths that
// would use those are not entered on this platform).
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

#include "ui/engine/windows_service.h"
#include "ui/foundation/json.h"

namespace ostrel::ui {

class ConnectRacePolicy;

// A start or reload that the service acknowledged.
struct VpnConfigMutationResult {
  qint64 configGeneration = 0;  // always above 0
  QString activeConfig;         // "" when the reply has none

  bool operator==(const VpnConfigMutationResult&) const = default;
};

// The UI's view of the service's status record.
struct WindowsServiceStatus {
  QString state = QStringLiteral("unknown");  // stopped, starting, running, failed or unknown
  bool killSwitchActive = false;

  static WindowsServiceStatus fromResult(const Json& result);

  bool operator==(const WindowsServiceStatus&) const = default;
};

// The physical network as the service sees it.
struct VpnNetworkState {
  qint64 generation = -1;
  QString type = QStringLiteral("unknown");

  bool operator==(const VpnNetworkState&) const = default;
};

// Bytes through the proxy outbound.
struct VpnTrafficBytes {
  qint64 down = 0;
  qint64 up = 0;

  bool operator==(const VpnTrafficBytes&) const = default;
};

// A start or stop of the tunnel made outside the UI, as a service would report it.
struct VpnQuickToggleEvent {
  enum class Action { start, stop };
  Action action = Action::start;
  QString origin;
  qint64 atMs = 0;
};

// One step of a service-side retry brake's journal, with what its analytics
// event carries ("on" and "step": level, pause, enforced, variant, rollout;
// "off" and "wake" besides: the reason, the engaged time and the neighbour
// probes and skips).
struct RetryBrakeTransition {
  qint64 sequence = 0;
  QString stage = {};  // "on", "step", "off" or "wake"
  int level = 0;
  qint64 pauseMs = 0;
  bool enforced = false;
  QString variant = {};
  QString rolloutId = {};
  QString reason = {};
  qint64 engagedMs = 0;
  qint64 neighborProbes = 0;
  qint64 neighborSkips = 0;

  bool operator==(const RetryBrakeTransition&) const = default;
};

// A service-side retry brake; the default is the empty state.
struct RetryBrakeState {
  QString journalId;
  bool engaged = false;
  int level = 0;
  QList<RetryBrakeTransition> transitions;
};

// A failover step made by a service that owns failover itself.
struct NativeFailoverEvent {
  qint64 sequence = 0;  // at least 1
  std::optional<QString> phase;
  std::optional<QString> fromHost;
  std::optional<QString> toHost;
  std::optional<QString> fromTransport;
  std::optional<QString> toTransport;
  QString probeKind;         // "cheap", "payload" or ""
  int probeBytesRead = 0;    // 0 … 131072
  int probeElapsedMs = 0;    // 0 … 10000
  QString probeFailure;      // a known reason word, "other" or ""
  int raceCandidates = 0;    // 0 … 3
  int raceOrdinal = -1;      // 0 … 2, or -1

  // None for a record without a positive sequence.
  static std::optional<NativeFailoverEvent> fromMap(const Json& map);

  bool operator==(const NativeFailoverEvent&) const = default;
};

class VpnEngine {
 public:
  // Tunnel operations on the service. Failures of the pipe and of the service
  // arrive as PlatformException unless the operation says otherwise.

  // "isRunning"; none reads false.
  static QCoro::Task<bool> isRunning();
  // "prepare"; none reads false, and so does service_unavailable.
  static QCoro::Task<bool> prepare();
  // "start" with the configuration payload and connectRequestRecorded; none
  // when the reply has no positive configGeneration.
  static QCoro::Task<std::optional<VpnConfigMutationResult>> startAcknowledged(
      QString config, std::optional<QString> diagnosticContextId, QStringList fallbacks);
  // "reload"; the reply is dropped.
  static QCoro::Task<void> reload(QString config, QStringList fallbacks,
                                  std::optional<QString> diagnosticContextId = std::nullopt);
  // "reload"; the new configGeneration, or none.
  static QCoro::Task<std::optional<qint64>> reloadAcknowledged(
      QString config, QStringList fallbacks, std::optional<QString> diagnosticContextId = std::nullopt);
  static QCoro::Task<void> stop();
  // "setFallback" with configs, fallbacks and (when any) config = the first.
  static QCoro::Task<void> setFallbacks(QStringList configs);
  // "status"; a non-object reply reads as ("unknown", false).
  static QCoro::Task<WindowsServiceStatus> windowsServiceStatus();
  // "networkState"; never fails: any failure gives (-1, "unknown").
  static QCoro::Task<VpnNetworkState> networkState();
  // "trafficBytes"; absent counters read 0; a non-integer value fails.
  static QCoro::Task<VpnTrafficBytes> trafficBytes();
  // "blockedBytes"; none reads 0.
  static QCoro::Task<qint64> blockedBytes();
  // "activeConfig"; none reads "".
  static QCoro::Task<QString> activeConfigJson();

  // The params of start and reload, without connectRequestRecorded.
  static Json _configPayload(const QString& config, const QStringList& fallbacks,
                             const std::optional<QString>& diagnosticContextId);
  // Trimmed, and kept only when it is 8 to 64 of [A-Za-z0-9_-].
  static std::optional<QString> normalizeDiagnosticContextId(const std::optional<QString>& id);
  // wifi, cellular, ethernet, vpn or other (trimmed, lower case); else unknown.
  static QString normalizeNetworkType(const Json& value);
  // An integer, or a number truncated toward zero, clamped to 0 … 2^31-1; else 0.
  static qint64 normalizeNetworkGeneration(const Json& value);

  static QCoro::Task<std::optional<VpnConfigMutationResult>> _invokeConfigMutationResult(
      QString method, QString config, QStringList fallbacks, bool connectRequestRecorded,
      std::optional<QString> diagnosticContextId);
  static QCoro::Task<std::optional<qint64>> _invokeConfigMutation(QString config, QStringList fallbacks,
                                                                  std::optional<QString> diagnosticContextId);

  // Operations the Ostrel service does not offer: constant answers, nothing sent.
  static QCoro::Task<void> setConnectRacePolicy(const ConnectRacePolicy& policy);
  static QCoro::Task<void> setAccountId(QString accountId);
  static QCoro::Task<void> resetRetryBrake();
  static QCoro::Task<void> recordDiagnosticEvent(QString event, QString reason, int attempt = 0,
                                                 std::optional<QString> contextId = std::nullopt,
                                                 std::optional<QString> node = std::nullopt,
                                                 std::optional<QString> transport = std::nullopt);
  static QCoro::Task<bool> sidecarReady();
  static QCoro::Task<bool> confirmTransportCanaryProbe(qint64 canaryGeneration);
  static QCoro::Task<bool> nativeOwnsAutomaticFailover();
  static QCoro::Task<bool> isPrepared();
  // The canary's generation; none here.
  static QCoro::Task<std::optional<qint64>> startTransportCanary(QString canaryConfig,
                                                                  std::optional<QString> contextId,
                                                                  Json offerDetails, QString normalConfig,
                                                                  QStringList fallbacks);
  static QCoro::Task<std::optional<Json>> transportCanaryState(qint64 canaryGeneration);
  static QCoro::Task<std::optional<Json>> dropTransportCanary(qint64 canaryGeneration);
  static QCoro::Task<std::optional<qint64>> sessionStartedAtMs();
  static QCoro::Task<QList<VpnQuickToggleEvent>> takeQuickToggleEvents();
  static QCoro::Task<RetryBrakeState> retryBrakeState();

  // Operations of a service that owns failover; dormant here.
  // "persistState", which the channel refuses locally.
  static QCoro::Task<void> persistState(QString config, QStringList fallbacks);
  // Failover events after `after`; empty while the service does not own failover.
  static QCoro::Task<QList<NativeFailoverEvent>> nativeFailoverEvents(qint64 after);
};

// The service's diagnostics queue; there is none on this platform.
class VpnDiagnosticSync {
 public:
  static QCoro::Task<void> run(bool force = false);
  static QCoro::Task<void> runNow();
};

// Where the connection controller reads the physical network from.
class PhysicalNetworkStateSource {
 public:
  virtual ~PhysicalNetworkStateSource() = default;
  virtual QCoro::Task<VpnNetworkState> read() = 0;
};

// The service's view, through VpnEngine::networkState.
class EnginePhysicalNetworkStateSource final : public PhysicalNetworkStateSource {
 public:
  QCoro::Task<VpnNetworkState> read() override;
};

}  // namespace ostrel::ui
