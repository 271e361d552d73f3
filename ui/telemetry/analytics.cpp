/*
 * Sends every telemetry event through one process-wide state. log passes the name and properties
 * to the sink chosen by sinkInUse: the test sink when one is attached, otherwise the hosted
 * service only when Analytics::_firebase is true. init copies the stored super properties to the
 * sink as user properties, then completes the pending result that initialized() waits on. VPN
 * connect and disconnect builds run one at a time through a serial chain. Each disconnect compares
 * the current network with the one captured by the connect before it, then clears that capture.
 * Network reads that throw are logged and become a default state.
 */
#include "ui/telemetry/analytics.h"

#include <QMap>
#include <exception>

#include "ui/engine/vpn_engine.h"
#include "ui/foundation/debug_log.h"
#include "ui/foundation/pending_result.h"
#include "ui/foundation/serial_chain.h"
#include "ui/telemetry/firebase_service.h"

namespace ostrel::ui {
namespace {

// Tag that prefixes this file's debugLog lines.
constexpr char kComponent[] = "analytics";

struct AnalyticsState {
  PendingResult<void> initialized;
  QMap<QString, QString> superProperties;
  SerialChain vpnTransitionQueue;
  // The network at the last connect event.
  QString vpnSessionStartNetworkType = QStringLiteral("unknown");
  // -1 means no generation is known; networkChanged treats any negative value as unknown.
  qint64 vpnSessionStartNetworkGeneration = -1;
  PhysicalNetworkStateSource* networkSource = nullptr;
  AnalyticsSink* testSink = nullptr;
};

AnalyticsState& state() {
  // Created on first use and never destroyed, so calls made late in shutdown still find it.
  static auto* analytics = new AnalyticsState();
  return *analytics;
}

// The sink events go to: a test's recorder, else the hosted service when the
// gate lets it (never in this build).
AnalyticsSink* sinkInUse() {
  if (state().testSink != nullptr) return state().testSink;
  if (!Analytics::_firebase) return nullptr;
  return FirebaseService::analytics();
}

QCoro::Task<VpnNetworkState> readNetwork() {
  try {
    // A source set with setNetworkSource takes precedence; otherwise an engine-backed source is
    // built for each read.
    if (PhysicalNetworkStateSource* source = state().networkSource) {
      auto read = source->read();
      co_return co_await read;
    }
    EnginePhysicalNetworkStateSource engine;
    auto read = engine.read();
    co_return co_await read;
  } catch (...) {
    debugLog(kComponent, "network state unavailable: " + errorText(std::current_exception()));
  }
  co_return VpnNetworkState{};
}

// Whether the network changed between connect and disconnect: with both
// generations known and different, yes; otherwise only when both types are
// known and differ.
bool networkChanged(const QString& startType, qint64 startGeneration, const QString& type, qint64 generation) {
  // Examples: generations 3 and 5 give true whatever the types are. Generations 3 and 3 with
  // "wifi" and "cellular" give true through the type check. A start of -1 with type "unknown"
  // gives false.
  if (startGeneration < 0 || generation < 0 || startGeneration == generation) {
    return startType != "unknown" && type != "unknown" && startType != type;
  }
  return true;
}

void putIfGiven(Json& properties, const char* key, const QString& value) {
  if (!value.isEmpty()) properties[key] = value.toStdString();
}

}  // namespace

QCoro::Task<void> Analytics::log(QString name, Json properties) {
  auto capture = _firebaseCapture(std::move(name), std::move(properties));
  co_await capture;
}

QCoro::Task<void> Analytics::_firebaseCapture(QString name, Json properties) {
  // The sink is looked up for each event, so attaching or detaching a test sink affects the next
  // event.
  AnalyticsSink* sink = sinkInUse();
  if (sink == nullptr) co_return;
  try {
    sink->logEvent(name, properties);
  } catch (...) {
    // The hosted service's failures never reach a caller's flow.
  }
}

QCoro::Task<void> Analytics::init() {
  AnalyticsState& s = state();
  try {
    // If anything here throws, the outer catch still completes `initialized` before rethrowing, so
    // initialized() waiters are released even when init fails.
    if (AnalyticsSink* sink = sinkInUse()) {
      for (auto it = s.superProperties.cbegin(); it != s.superProperties.cend(); ++it) {
        // Each property has its own try, so one failing property is logged and the rest are still
        // set.
        try {
          sink->setUserProperty(it.key(), it.value());
        } catch (...) {
          debugLog(kComponent, "user property " + it.key() + ": " + errorText(std::current_exception()));
        }
      }
    }
  } catch (...) {
    s.initialized.complete();
    throw;
  }
  s.initialized.complete();
  co_return;
}

QCoro::Task<void> Analytics::initialized() {
  auto wait = state().initialized.result();
  co_await wait;
}

QCoro::Task<void> Analytics::identify(QString userId) {
  AnalyticsSink* sink = sinkInUse();
  // An empty id is ignored rather than clearing the user; reset() clears it instead.
  if (userId.isEmpty() || sink == nullptr) co_return;
  try {
    sink->setUserId(userId);
  } catch (...) {
  }
}

QCoro::Task<void> Analytics::reset() {
  AnalyticsSink* sink = sinkInUse();
  if (sink == nullptr) co_return;
  try {
    // nullopt tells the sink to clear the user id.
    sink->setUserId(std::nullopt);
  } catch (...) {
  }
}

QCoro::Task<void> Analytics::_logWithNetwork(QString name, Json properties) {
  auto read = readNetwork();
  const VpnNetworkState network = co_await read;
  // Written after the caller's properties, so these keys replace any the caller set under the same
  // names.
  properties["network_type"] = network.type.toStdString();
  properties["network_generation"] = network.generation;
  auto logged = log(std::move(name), std::move(properties));
  co_await logged;
}

QCoro::Task<void> Analytics::_queueVpnTransition(std::function<QCoro::Task<void>()> builder) {
  // The chain receives a builder instead of a running task; that is how connect and disconnect
  // builds keep their call order.
  auto queued = state().vpnTransitionQueue.enqueue<void>(std::move(builder));
  co_await queued;
}

QCoro::Task<void> Analytics::vpnConnect(QString protocol, QString transport, QString host) {
  // Captured by value so the strings stay alive until the chain runs the build.
  auto queued = _queueVpnTransition([=] { return _buildVpnConnect(protocol, transport, host); });
  co_await queued;
}

QCoro::Task<void> Analytics::vpnDisconnect(QString reason, std::optional<qint64> durationS, qint64 upBytes,
                                           qint64 downBytes) {
  auto queued =
      _queueVpnTransition([=] { return _buildVpnDisconnect(reason, durationS, upBytes, downBytes); });
  co_await queued;
}

QCoro::Task<void> Analytics::_buildVpnConnect(QString protocol, QString transport, QString host) {
  auto read = readNetwork();
  const VpnNetworkState network = co_await read;
  // Saved for the comparison made by the next disconnect.
  state().vpnSessionStartNetworkType = network.type;
  state().vpnSessionStartNetworkGeneration = network.generation;
  Json properties = Json::object();
  properties["proto"] = protocol.toStdString();
  putIfGiven(properties, "transport", transport);
  putIfGiven(properties, "host", host);
  properties["network_type"] = network.type.toStdString();
  properties["network_generation"] = network.generation;
  auto logged = log(QStringLiteral("vpn_connect"), std::move(properties));
  co_await logged;
}

QCoro::Task<void> Analytics::_buildVpnDisconnect(QString reason, std::optional<qint64> durationS, qint64 upBytes,
                                                 qint64 downBytes) {
  auto read = readNetwork();
  const VpnNetworkState network = co_await read;
  AnalyticsState& s = state();
  // Copied before the reset below, which would otherwise wipe the start values.
  const QString startType = s.vpnSessionStartNetworkType;
  const qint64 startGeneration = s.vpnSessionStartNetworkGeneration;

  Json properties = Json::object();
  properties["reason"] = reason.toStdString();
  // duration_s is omitted when no duration is given.
  if (durationS) properties["duration_s"] = *durationS;
  properties["up_bytes"] = upBytes;
  properties["down_bytes"] = downBytes;
  properties["network_type"] = network.type.toStdString();
  properties["network_generation"] = network.generation;
  properties["network_start_type"] = startType.toStdString();
  properties["network_start_generation"] = startGeneration;
  properties["network_changed"] = networkChanged(startType, startGeneration, network.type, network.generation);

  // Cleared so a disconnect without a preceding connect reports "unknown" and -1, which makes
  // network_changed false.
  s.vpnSessionStartNetworkType = QStringLiteral("unknown");
  s.vpnSessionStartNetworkGeneration = -1;
  auto logged = log(QStringLiteral("vpn_disconnect"), std::move(properties));
  co_await logged;
}

// Null restores engine-backed reads.
void Analytics::setNetworkSource(PhysicalNetworkStateSource* source) { state().networkSource = source; }

void Analytics::attachTestSink(AnalyticsSink* sink) { state().testSink = sink; }

void Analytics::_resetForTests() {
  AnalyticsState& s = state();
  // A fresh result that the next init completes. Super properties and the test sink are left
  // untouched.
  s.initialized = PendingResult<void>();
  s.vpnSessionStartNetworkType = QStringLiteral("unknown");
  s.vpnSessionStartNetworkGeneration = -1;
}

}  // namespace ostrel::ui
