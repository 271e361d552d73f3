// The tunnel operations that the account, its actions and the connection
// controller call, behind one seam: production calls VpnEngine; tests install
// or hand in a fake that records the calls (several operations send nothing
// on this platform, so no pipe stub could see them). Later callers widen this
// seam rather than add another.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "ui/engine/vpn_engine.h"

namespace ostrel::ui {

class VpnEngineSeam {
 public:
  virtual ~VpnEngineSeam() = default;

  // Operations on the service, as VpnEngine describes them.
  virtual QCoro::Task<bool> isRunning() = 0;
  virtual QCoro::Task<bool> prepare() = 0;
  virtual QCoro::Task<std::optional<VpnConfigMutationResult>> startAcknowledged(
      QString config, std::optional<QString> diagnosticContextId, QStringList fallbacks) = 0;
  virtual QCoro::Task<void> reload(QString config, QStringList fallbacks,
                                   std::optional<QString> diagnosticContextId) = 0;
  virtual QCoro::Task<std::optional<qint64>> reloadAcknowledged(QString config, QStringList fallbacks,
                                                                std::optional<QString> diagnosticContextId) = 0;
  virtual QCoro::Task<void> stop() = 0;
  virtual QCoro::Task<void> setFallbacks(QStringList configs) = 0;
  virtual QCoro::Task<WindowsServiceStatus> windowsServiceStatus() = 0;
  virtual QCoro::Task<VpnTrafficBytes> trafficBytes() = 0;
  virtual QCoro::Task<qint64> blockedBytes() = 0;
  virtual QCoro::Task<VpnNetworkState> networkState() = 0;

  // Operations the service does not offer: constant answers in production.
  virtual QCoro::Task<void> resetRetryBrake() = 0;
  virtual QCoro::Task<bool> nativeOwnsAutomaticFailover() = 0;
  virtual QCoro::Task<bool> isPrepared() = 0;
  virtual QCoro::Task<RetryBrakeState> retryBrakeState() = 0;
  virtual QCoro::Task<void> setAccountId(QString accountId) = 0;
  virtual QCoro::Task<void> recordDiagnosticEvent(QString event, QString reason, int attempt,
                                                  std::optional<QString> contextId) = 0;

  // The process's seam: the VpnEngine one unless a test installed another.
  static VpnEngineSeam& current();
  // Tests: `seam` serves until replaced; null restores the VpnEngine one.
  static void install(std::shared_ptr<VpnEngineSeam> seam);
};

// Stops the tunnel, ignoring any failure (a tunnel that will not stop keeps
// nobody signed in), then resets the retry brake.
QCoro::Task<void> stopTunnelAndResetRetryBrake(VpnEngineSeam& engine);

// The production form: VpnEngine's static operations.
class SystemVpnEngineSeam final : public VpnEngineSeam {
 public:
  QCoro::Task<bool> isRunning() override;
  QCoro::Task<bool> prepare() override;
  QCoro::Task<std::optional<VpnConfigMutationResult>> startAcknowledged(QString config,
                                                                        std::optional<QString> diagnosticContextId,
                                                                        QStringList fallbacks) override;
  QCoro::Task<void> reload(QString config, QStringList fallbacks,
                           std::optional<QString> diagnosticContextId) override;
  QCoro::Task<std::optional<qint64>> reloadAcknowledged(QString config, QStringList fallbacks,
                                                        std::optional<QString> diagnosticContextId) override;
  QCoro::Task<void> stop() override;
  QCoro::Task<void> setFallbacks(QStringList configs) override;
  QCoro::Task<WindowsServiceStatus> windowsServiceStatus() override;
  QCoro::Task<VpnTrafficBytes> trafficBytes() override;
  QCoro::Task<qint64> blockedBytes() override;
  QCoro::Task<VpnNetworkState> networkState() override;
  QCoro::Task<void> resetRetryBrake() override;
  QCoro::Task<bool> nativeOwnsAutomaticFailover() override;
  QCoro::Task<bool> isPrepared() override;
  QCoro::Task<RetryBrakeState> retryBrakeState() override;
  QCoro::Task<void> setAccountId(QString accountId) override;
  QCoro::Task<void> recordDiagnosticEvent(QString event, QString reason, int attempt,
                                          std::optional<QString> contextId) override;
};

// The controller's traffic counters, read from the service through the seam.
class VpnTrafficSource {
 public:
  virtual ~VpnTrafficSource() = default;
  virtual QCoro::Task<VpnTrafficBytes> trafficBytes() = 0;
  virtual QCoro::Task<qint64> blockedBytes() = 0;
};

class EngineVpnTrafficSource final : public VpnTrafficSource {
 public:
  explicit EngineVpnTrafficSource(VpnEngineSeam& engine) : _engine(engine) {}
  QCoro::Task<VpnTrafficBytes> trafficBytes() override;
  QCoro::Task<qint64> blockedBytes() override;

 private:
  VpnEngineSeam& _engine;
};

// Whether the service runs a tunnel, and its status record.
class VpnRuntimeStateSource {
 public:
  virtual ~VpnRuntimeStateSource() = default;
  virtual QCoro::Task<bool> isRunning() = 0;
  virtual QCoro::Task<WindowsServiceStatus> status() = 0;
};

class EngineVpnRuntimeStateSource final : public VpnRuntimeStateSource {
 public:
  explicit EngineVpnRuntimeStateSource(VpnEngineSeam& engine) : _engine(engine) {}
  QCoro::Task<bool> isRunning() override;
  QCoro::Task<WindowsServiceStatus> status() override;

 private:
  VpnEngineSeam& _engine;
};

}  // namespace ostrel::ui
