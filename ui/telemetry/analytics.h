// The telemetry facade: one method per product event, each building the
// event's name and properties and handing them to the analytics sink. This
// build attaches no sink (usesFirebase(false, true) is false), so every event
// is built completely and dropped; tests attach a recording sink.
#pragma once

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

#include "ui/foundation/json.h"

namespace ostrel::ui {

class PhysicalNetworkStateSource;

// Where events go: the hosted analytics service, or a test's recorder.
class AnalyticsSink {
 public:
  virtual ~AnalyticsSink() = default;
  virtual void logEvent(const QString& name, const Json& properties) = 0;
  virtual void setUserId(const std::optional<QString>& userId) = 0;
  virtual void setUserProperty(const QString& name, const QString& value) = 0;
};

// The arguments of "vpn_probe_result"; the experiment fields default to none.
struct VpnProbeResultEvent {
  int attempt = 0;
  qint64 bytesRead = 0;
  qint64 elapsedMs = 0;
  bool engineRunning = false;
  QString failureReason;  // "" when none
  bool ok = false;
  QString probeKind;  // "cheap", "payload" or another kind (not reported)
  QString transport;
  QString host;
  qint64 deadlineMs = 0;
  int probeRound = 0;
  std::optional<qint64> roundElapsedMs{};
  QString experimentId{};
  QString variant{};
};

struct SilentBlockEvent {
  qint64 downBps = 0;
  QString host;
  qint64 sessionDownBytes = 0;
  qint64 sessionUpBytes = 0;
  qint64 upBps = 0;
  bool xhttp = false;
};

struct ConnectRaceEvent {
  int candidates = 0;
  int winnerOrdinal = -1;
  qint64 elapsedMs = 0;
  QString to;
};

struct RetryBrakeOffEvent {
  QString reason;
  int level = 0;
  qint64 engagedMs = 0;
  qint64 neighborProbes = 0;
  qint64 neighborSkips = 0;
  bool enforced = false;
  QString variant;
  QString rolloutId;
};

// Whether the hosted analytics service is used: only when neither platform
// flag is set. The facade asks it with (false, true).
constexpr bool usesFirebase(bool webPlatform, bool desktopPlatform) { return !webPlatform && !desktopPlatform; }

class Analytics {
 public:
  static constexpr bool _firebase = usesFirebase(false, true);

  // Hands an event to the sink when one is in use; never fails.
  static QCoro::Task<void> log(QString name, Json properties = Json::object());
  // Sets the super properties as user properties, then completes `initialized`.
  static QCoro::Task<void> init();
  // Completes once the first `init` has run.
  static QCoro::Task<void> initialized();
  static QCoro::Task<void> identify(QString userId);
  static QCoro::Task<void> reset();

  static QCoro::Task<void> appOpen();
  static QCoro::Task<void> login(QString method);
  static QCoro::Task<void> onboardingStart();
  static QCoro::Task<void> onboardingComplete();
  // Connect and disconnect events are built and logged strictly in call order.
  static QCoro::Task<void> vpnConnect(QString protocol, QString transport, QString host);
  static QCoro::Task<void> vpnDisconnect(QString reason, std::optional<qint64> durationS, qint64 upBytes,
                                         qint64 downBytes);
  static QCoro::Task<void> connectedWithLastGoodConfig();
  static QCoro::Task<void> locationFallback(QString reason, QString requested, QString served);
  static QCoro::Task<void> locationSelected(QString code);
  static QCoro::Task<void> locationPickerOpen();
  static QCoro::Task<void> vpnConnectFailed(QString reason, QString transport, QString host);
  static QCoro::Task<void> vpnProbeResult(VpnProbeResultEvent event);
  static QCoro::Task<void> silentBlock(SilentBlockEvent event);
  static QCoro::Task<void> silentBlockFailover(QString from, QString to, bool foreground = true);
  static QCoro::Task<void> silentBlockRecovered(bool ok, QString to);
  static QCoro::Task<void> connectRace(ConnectRaceEvent event);
  static QCoro::Task<void> queueExhausted(bool recoverySurfaced, bool refetched);
  static QCoro::Task<void> retryBrakeOn(QString stage, int level, qint64 pauseMs, bool enforced, QString variant,
                                        QString rolloutId);
  static QCoro::Task<void> retryBrakeOff(RetryBrakeOffEvent event);
  static QCoro::Task<void> retryBrakeTryNow(int level);
  static QCoro::Task<void> pushOpen(QString stage, QString campaign);
  static QCoro::Task<void> serverSwitchTap(int attemptInWindow, QString fromCountry);
  static QCoro::Task<void> serverSwitchResult(bool ok, QString source, qint64 ms);
  static QCoro::Task<void> serverSwitchLimitReached();
  static QCoro::Task<void> reviewPromptEligible(int sessions, qint64 protectedMinutes, qint64 currentSessionSeconds);
  static QCoro::Task<void> reviewPromptRequested(bool available);
  static QCoro::Task<void> reviewPromptFailed();
  static QCoro::Task<void> messageView(QString id, QString segment, QString bucket);
  static QCoro::Task<void> messageClick(QString id, QString segment, QString bucket);
  static QCoro::Task<void> messageDismiss(QString id, QString segment, QString bucket);
  static QCoro::Task<void> checkupRun(QString source, QString trigger, bool tunnelOn);
  static QCoro::Task<void> checkupResult(Json properties);

  // The failure reasons "vpn_probe_result" reports as they are; others become "other".
  static const QStringList& probeFailureReasons();

  // The network the "+ network" events read (null: the service's, through
  // VpnEngine::networkState).
  static void setNetworkSource(PhysicalNetworkStateSource* source);
  // A sink that receives every event whatever the gate says (tests; null detaches).
  static void attachTestSink(AnalyticsSink* sink);
  // Forgets the network at connect and the initialisation (tests).
  static void _resetForTests();

 private:
  static QCoro::Task<void> _firebaseCapture(QString name, Json properties);
  // Appends "network_type" and "network_generation" and logs the event.
  static QCoro::Task<void> _logWithNetwork(QString name, Json properties);
  static QCoro::Task<void> _queueVpnTransition(std::function<QCoro::Task<void>()> builder);
  static QCoro::Task<void> _buildVpnConnect(QString protocol, QString transport, QString host);
  static QCoro::Task<void> _buildVpnDisconnect(QString reason, std::optional<qint64> durationS, qint64 upBytes,
                                               qint64 downBytes);
  static QCoro::Task<void> _message(QString name, QString id, QString segment, QString bucket);
};

}  // namespace ostrel::ui
