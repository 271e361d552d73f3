/*
 * Keeps one process-wide seam in a function-local shared pointer that starts as the production
 * form, lets tests replace it, and forwards each production operation to the matching static
 * VpnEngine operation. Each forwarder creates the VpnEngine task and then awaits it, so results
 * and failures reach the caller unchanged. stopTunnelAndResetRetryBrake works on whatever seam it
 * is handed, so a test fake records the stop and the reset in that order. The two source adapters
 * read through the seam reference they were built with, not through current().
 */
#include "ui/engine/vpn_engine_seam.h"

#include "ui/engine/vpn_engine.h"

namespace ostrel::ui {
namespace {

// The static local is built on first use, so current() returns the production seam even when no
// install has run. install assigns into this same pointer, and the previous seam is released once
// no other shared_ptr refers to it.
std::shared_ptr<VpnEngineSeam>& installed() {
  static std::shared_ptr<VpnEngineSeam> seam = std::make_shared<SystemVpnEngineSeam>();
  return seam;
}

}  // namespace

VpnEngineSeam& VpnEngineSeam::current() { return *installed(); }

void VpnEngineSeam::install(std::shared_ptr<VpnEngineSeam> seam) {
  // A null argument becomes a fresh production seam, so the pointer is never null and current()
  // can dereference it without a check.
  installed() = seam ? std::move(seam) : std::make_shared<SystemVpnEngineSeam>();
}

// Any failure of stop, of any type, is swallowed so that the reset still runs. A failure from
// resetRetryBrake itself is not caught and reaches the caller.
QCoro::Task<void> stopTunnelAndResetRetryBrake(VpnEngineSeam& engine) {
  try {
    auto stop = engine.stop();
    co_await stop;
  } catch (...) {
  }
  // This runs only after the stop attempt has finished, whether it succeeded or failed.
  auto reset = engine.resetRetryBrake();
  co_await reset;
}

QCoro::Task<bool> SystemVpnEngineSeam::isRunning() {
  // Failures thrown by VpnEngine surface at this co_await and pass to the caller unchanged. The
  // same holds for each forwarder below.
  auto call = VpnEngine::isRunning();
  co_return co_await call;
}

QCoro::Task<bool> SystemVpnEngineSeam::prepare() {
  auto call = VpnEngine::prepare();
  co_return co_await call;
}

QCoro::Task<std::optional<VpnConfigMutationResult>> SystemVpnEngineSeam::startAcknowledged(QString config, std::optional<QString> diagnosticContextId,
                                                                          QStringList fallbacks) {
  auto call = VpnEngine::startAcknowledged(std::move(config), std::move(diagnosticContextId), std::move(fallbacks));
  co_return co_await call;
}

QCoro::Task<void> SystemVpnEngineSeam::reload(QString config, QStringList fallbacks, std::optional<QString> diagnosticContextId) {
  auto call = VpnEngine::reload(std::move(config), std::move(fallbacks), std::move(diagnosticContextId));
  co_await call;
}

QCoro::Task<std::optional<qint64>> SystemVpnEngineSeam::reloadAcknowledged(QString config, QStringList fallbacks,
                                                                          std::optional<QString> diagnosticContextId) {
  auto call = VpnEngine::reloadAcknowledged(std::move(config), std::move(fallbacks), std::move(diagnosticContextId));
  co_return co_await call;
}

QCoro::Task<void> SystemVpnEngineSeam::stop() {
  auto call = VpnEngine::stop();
  co_await call;
}

QCoro::Task<void> SystemVpnEngineSeam::setFallbacks(QStringList configs) {
  auto call = VpnEngine::setFallbacks(std::move(configs));
  co_await call;
}

QCoro::Task<WindowsServiceStatus> SystemVpnEngineSeam::windowsServiceStatus() {
  auto call = VpnEngine::windowsServiceStatus();
  co_return co_await call;
}

QCoro::Task<VpnTrafficBytes> SystemVpnEngineSeam::trafficBytes() {
  auto call = VpnEngine::trafficBytes();
  co_return co_await call;
}

QCoro::Task<qint64> SystemVpnEngineSeam::blockedBytes() {
  auto call = VpnEngine::blockedBytes();
  co_return co_await call;
}

QCoro::Task<VpnNetworkState> SystemVpnEngineSeam::networkState() {
  auto call = VpnEngine::networkState();
  co_return co_await call;
}

QCoro::Task<void> SystemVpnEngineSeam::resetRetryBrake() {
  auto call = VpnEngine::resetRetryBrake();
  co_await call;
}

QCoro::Task<bool> SystemVpnEngineSeam::nativeOwnsAutomaticFailover() {
  auto call = VpnEngine::nativeOwnsAutomaticFailover();
  co_return co_await call;
}

QCoro::Task<bool> SystemVpnEngineSeam::isPrepared() {
  auto call = VpnEngine::isPrepared();
  co_return co_await call;
}

QCoro::Task<RetryBrakeState> SystemVpnEngineSeam::retryBrakeState() {
  auto call = VpnEngine::retryBrakeState();
  co_return co_await call;
}

QCoro::Task<void> SystemVpnEngineSeam::setAccountId(QString accountId) {
  auto call = VpnEngine::setAccountId(std::move(accountId));
  co_await call;
}

// Only four arguments are forwarded, so VpnEngine's node and transport take their default of none.
QCoro::Task<void> SystemVpnEngineSeam::recordDiagnosticEvent(QString event, QString reason, int attempt,
                                                            std::optional<QString> contextId) {
  auto call = VpnEngine::recordDiagnosticEvent(std::move(event), std::move(reason), attempt, std::move(contextId));
  co_await call;
}

// Reads through the seam given to the constructor, which must outlive this source because only a
// reference is kept.
QCoro::Task<VpnTrafficBytes> EngineVpnTrafficSource::trafficBytes() {
  auto call = _engine.trafficBytes();
  co_return co_await call;
}

QCoro::Task<qint64> EngineVpnTrafficSource::blockedBytes() {
  auto call = _engine.blockedBytes();
  co_return co_await call;
}

QCoro::Task<bool> EngineVpnRuntimeStateSource::isRunning() {
  auto call = _engine.isRunning();
  co_return co_await call;
}

// The runtime source's status is the service's status record, read through windowsServiceStatus.
QCoro::Task<WindowsServiceStatus> EngineVpnRuntimeStateSource::status() {
  auto call = _engine.windowsServiceStatus();
  co_return co_await call;
}

}  // namespace ostrel::ui
