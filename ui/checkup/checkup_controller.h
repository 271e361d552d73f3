// The process's one owner of the network checkup. Screens attach to it while
// they show results; while held it watches the physical network (native
// events when the platform has them, else the service's network state every
// 3 s), decides with the re-run policy whether a requested run starts now,
// later or not at all, publishes partial results, keeps the last report and
// summary, tells whether that summary still describes the current network,
// and debounces "offline".
#pragma once

#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>
#include <qcoro/qcorotask.h>

#include "ui/checkup/check_result.h"
#include "ui/checkup/checkup_rerun_policy.h"
#include "ui/checkup/checkup_summary.h"
#include "ui/checkup/network_checkup.h"
#include "ui/checkup/network_facts_platform.h"
#include "ui/foundation/observable.h"
#include "ui/foundation/pending_result.h"
#include "ui/foundation/time_source.h"
#include "ui/engine/vpn_engine.h"

namespace ostrel::ui {

// The controller's inputs; each defaults to the live one.
struct CheckupControllerInputs {
  using Runner = std::function<QCoro::Task<CheckupReport>(CheckupContext, CheckupResultCallback)>;
  using NetworkStateReader = std::function<QCoro::Task<VpnNetworkState>()>;
  // A stream of native network notices, or null when the platform has none.
  using EventSource = std::function<std::shared_ptr<CheckupNetworkEventStream>()>;

  Runner runner;
  NetworkStateReader networkState;
  EventSource events;
  // "checkup_run" (trigger, source, vpn) and "checkup_result" (properties).
  std::function<void(const QString&, const QString&, bool)> runEvent;
  std::function<void(const TextMap&)> resultEvent;
  TimeSource* time = nullptr;
  CheckupRerunPolicy policy;
  std::chrono::milliseconds pollPeriod{3000};
  // Whether the VPN counts as connected: always false in this build, so
  // every run checks the local network.
  std::function<bool()> vpnConnected;
};

class CheckupController {
 public:
  using Inputs = CheckupControllerInputs;

  explicit CheckupController(Inputs inputs = {});
  ~CheckupController();
  CheckupController(const CheckupController&) = delete;
  CheckupController& operator=(const CheckupController&) = delete;

  static CheckupController& shared();
  // Tests: a fresh shared controller on these inputs.
  static void resetSharedForTests(Inputs inputs = {});

  void attach();
  void detach();
  // Asks for a run; callers pass the source "onboarding", the controller "auto".
  void trigger(CheckupRerunTrigger trigger, const QString& source);
  // One observation of the network.
  void pathChanged(const QString& pathKey, const std::optional<QString>& networkKey, bool reachable);

  ObservableValue<bool> running{false};
  ObservableValue<std::optional<CheckupReport>> report;
  ObservableValue<std::optional<CheckupSummary>> summary;
  ObservableValue<std::vector<CheckResult>> found;
  ObservableValue<bool> offline{false};
  ObservableValue<bool> summaryCurrent{true};

  // Settles when the running run has finished; settled when none runs.
  PendingResult<void> runCompletion() const { return _completion; }
  int holders() const { return _holders; }
  bool isPolling() const { return _pollTimer != nullptr; }
  bool isSubscribed() const { return _stream != nullptr; }

 private:
  enum class PathSource { events, poll };

  void eventsUnavailable();
  void startPoll();
  void stopWatching();
  void cancelSubscription();
  QCoro::Task<void> pollOnce();
  void onNetworkEvent(const CheckupNetworkEvent& event);
  void notePath(const QString& pathKey, PathSource source, const std::optional<QString>& networkKey, bool reachable);
  void noteReachability(bool reachable);
  void reevaluateSummaryCurrent();
  QCoro::Task<void> run(CheckupRerunTrigger trigger, QString source);
  void noteFound(const CheckResult& result, int runNumber);
  void finish(const CheckupReport& finished, const QString& source);

  Inputs _inputs;
  TimeSource& _time;
  // Expires with the controller: coroutines look at it after each wait.
  std::shared_ptr<int> _life = std::make_shared<int>(0);
  // The context of every connection to streams and timers.
  QObject _connections;

  std::optional<WallClock::time_point> _lastFinish;
  int _runNumber = 0;
  OfflineDebounce _debounce;
  std::unique_ptr<Timer> _recheckTimer;
  std::optional<QString> _currentNetworkKey;
  std::optional<QString> _runNetworkKey;
  std::optional<QString> _summaryNetworkKey;
  std::optional<QString> _lastPathKey;
  std::unique_ptr<Timer> _delayedRun;
  PendingResult<void> _completion;
  std::optional<CheckupRerunTrigger> _remembered;
  int _holders = 0;
  std::shared_ptr<CheckupNetworkEventStream> _stream;
  std::shared_ptr<CheckupNetworkEventStream> _retiredStream;  // may still be emitting
  std::unique_ptr<Timer> _pollTimer;
  int _pollGeneration = 0;
  bool _pollInFlight = false;
  std::optional<PathSource> _lastSource;
  bool _lastVpn = false;
};

}  // namespace ostrel::ui
