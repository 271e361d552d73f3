// Test support: a VpnEngineSeam that records each call in order and answers
// from fields the test sets (scripted answers first, then the standing one).
//
//   auto engine = std::make_shared<testing::FakeVpnEngineSeam>();
//   VpnEngineSeam::install(engine);  ...  VpnEngineSeam::install(nullptr);
#pragma once

#include <QList>
#include <QStringList>
#include <deque>
#include <functional>

#include "ui/engine/vpn_engine_seam.h"
#include "ui/foundation/platform_exception.h"

namespace ostrel::ui::testing {

// Each override first appends its name to calls, then answers from the fields below; none of them
// contacts a service. A test can hold isRunning and reloadAcknowledged with a supplied task before
// they answer.
class FakeVpnEngineSeam final : public VpnEngineSeam {
 public:
  QStringList calls;  // the operations' names, in call order
  // Makes stop throw a PlatformException with the service-unavailable code after recording the
  // call.
  bool failStop = false;
  // Makes isRunning throw after its hook has run and before any scripted answer is used, so the
  // script is not consumed.
  bool failRunning = false;
  QString failRunningCode = QStringLiteral("service_unavailable");  // what a failing isRunning throws

  // Standing isRunning answer, used once runningScript is empty.
  bool running = false;
  std::deque<bool> runningScript;  // answers of the next isRunning calls
  bool prepared = true;
  // What startAcknowledged returns: generation 1 by default, and nullopt for a start the service
  // did not acknowledge.
  std::optional<VpnConfigMutationResult> started = VpnConfigMutationResult{1, {}};
  // What reloadAcknowledged returns.
  std::optional<qint64> reloaded = 1;
  WindowsServiceStatus status;
  VpnTrafficBytes traffic;
  qint64 blocked = 0;
  VpnNetworkState network;

  QList<QStringList> fallbacksSent;  // each setFallbacks call's list
  QStringList configsSent;           // each start's and reload's configuration
  // Runs inside each reload before it answers (a slow service).
  std::function<QCoro::Task<void>()> beforeReload;
  // Runs inside each isRunning before it answers.
  std::function<QCoro::Task<void>()> beforeRunningAnswer;
  QStringList diagnosticEvents;      // "event:reason:attempt"

  // The hook runs before the failure check, so a test can hold a call that will then fail.
  QCoro::Task<bool> isRunning() override {
    calls.append(QStringLiteral("isRunning"));
    if (beforeRunningAnswer) {
      auto wait = beforeRunningAnswer();
      co_await wait;
    }
    if (failRunning) throw PlatformException(failRunningCode);
    // Scripted answers are used front first, one per call. For example, a script of {true, false}
    // with running false answers true, false, then false.
    if (!runningScript.empty()) {
      const bool answer = runningScript.front();
      runningScript.pop_front();
      co_return answer;
    }
    co_return running;
  }
  QCoro::Task<bool> prepare() override {
    calls.append(QStringLiteral("prepare"));
    co_return prepared;
  }
  QCoro::Task<std::optional<VpnConfigMutationResult>> startAcknowledged(QString config, std::optional<QString>,
                                                                        QStringList) override {
    calls.append(QStringLiteral("start"));
    configsSent.append(config);
    co_return started;
  }
  // Both reload forms record the same name, so count("reload") cannot tell them apart.
  QCoro::Task<void> reload(QString config, QStringList, std::optional<QString>) override {
    calls.append(QStringLiteral("reload"));
    configsSent.append(config);
    co_return;
  }
  QCoro::Task<std::optional<qint64>> reloadAcknowledged(QString config, QStringList,
                                                        std::optional<QString>) override {
    calls.append(QStringLiteral("reload"));
    configsSent.append(config);
    // The configuration is recorded before the hook runs, so a test holding the reload already
    // sees it in configsSent.
    if (beforeReload) {
      auto wait = beforeReload();
      co_await wait;
    }
    co_return reloaded;
  }
  QCoro::Task<void> stop() override {
    calls.append(QStringLiteral("stop"));
    if (failStop) throw PlatformException(QStringLiteral("service_unavailable"));
    co_return;
  }
  // Records the singular name setFallback, matching the service method that VpnEngine sends.
  QCoro::Task<void> setFallbacks(QStringList configs) override {
    calls.append(QStringLiteral("setFallback"));
    fallbacksSent.append(configs);
    co_return;
  }
  QCoro::Task<WindowsServiceStatus> windowsServiceStatus() override {
    calls.append(QStringLiteral("status"));
    co_return status;
  }
  QCoro::Task<VpnTrafficBytes> trafficBytes() override {
    calls.append(QStringLiteral("trafficBytes"));
    co_return traffic;
  }
  QCoro::Task<qint64> blockedBytes() override {
    calls.append(QStringLiteral("blockedBytes"));
    co_return blocked;
  }
  QCoro::Task<VpnNetworkState> networkState() override {
    calls.append(QStringLiteral("networkState"));
    co_return network;
  }
  QCoro::Task<void> resetRetryBrake() override {
    calls.append(QStringLiteral("resetRetryBrake"));
    co_return;
  }
  // Fixed answers: the failover and preparation queries always answer false, and retryBrakeState
  // answers a default state.
  QCoro::Task<bool> nativeOwnsAutomaticFailover() override {
    calls.append(QStringLiteral("nativeOwnsAutomaticFailover"));
    co_return false;
  }
  QCoro::Task<bool> isPrepared() override {
    calls.append(QStringLiteral("isPrepared"));
    co_return false;
  }
  QCoro::Task<RetryBrakeState> retryBrakeState() override {
    calls.append(QStringLiteral("retryBrakeState"));
    co_return RetryBrakeState{};
  }
  QCoro::Task<void> setAccountId(QString) override {
    calls.append(QStringLiteral("setAccountId"));
    co_return;
  }
  // Records event, reason and attempt joined by colons; the optional context is ignored.
  QCoro::Task<void> recordDiagnosticEvent(QString event, QString reason, int attempt,
                                          std::optional<QString>) override {
    calls.append(QStringLiteral("recordDiagnosticEvent"));
    diagnosticEvents.append(event + ':' + reason + ':' + QString::number(attempt));
    co_return;
  }

  // How many times the named operation was called. For example, count("reload") after one start
  // and two reloads is 2.
  int count(const QString& call) const { return static_cast<int>(calls.count(call)); }
};

}  // namespace ostrel::ui::testing
