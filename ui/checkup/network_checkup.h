// One checkup run: the path under a short deadline, then the seven checks at
// once, each under its own deadline, each result handed on as it arrives, and
// the report.
#pragma once

#include <functional>
#include <memory>
#include <vector>
#include <qcoro/qcorotask.h>

#include "ui/checkup/check_result.h"
#include "ui/checkup/dns_check.h"
#include "ui/checkup/http_fetcher.h"
#include "ui/checkup/network_checker.h"
#include "ui/checkup/network_facts_platform.h"
#include "ui/foundation/time_source.h"

namespace ostrel::ui {

// The live components of one run.
struct CheckupEnvironment {
  // One load of the platform's facts, shared by the path, Wi-Fi and interface providers.
  std::shared_ptr<NetworkFactsMemo> memo;
  std::shared_ptr<PathProvider> path;
  std::shared_ptr<WiFiProvider> wifi;
  std::shared_ptr<InterfaceList> interfaces;
  std::shared_ptr<HttpFetcher> fetcher;
  std::shared_ptr<SystemResolver> systemResolver;
  std::shared_ptr<DohResolver> dohResolver;
  std::shared_ptr<TlsInspector> tlsInspector;
  std::function<QString()> makeLabel = makeRandomLabel;
  TimeSource* time = &TimeSource::system();
};

// The environment for `config` on `time` (the shared fetcher on the system's time).
CheckupEnvironment liveCheckupEnvironment(const CheckupConfig& config, TimeSource& time = TimeSource::system());

using CheckupResultCallback = std::function<void(const CheckResult&)>;

class NetworkCheckup {
 public:
  static constexpr std::chrono::milliseconds kPathDeadline{2500};
  static constexpr std::chrono::milliseconds kCheckDeadline{6000};

  NetworkCheckup(std::vector<std::shared_ptr<NetworkChecker>> checkers, std::shared_ptr<PathProvider> path,
                 TimeSource& time)
      : _checkers(std::move(checkers)), _path(std::move(path)), _time(time) {}

  // The seven checkers in CheckId order on `environment`.
  static NetworkCheckup withEnvironment(const CheckupEnvironment& environment);
  // A run on the live environment of the context's configuration.
  static QCoro::Task<CheckupReport> perform(CheckupContext context, CheckupResultCallback onResult);

  // Results reach `onResult` in completion order (what it throws is ignored);
  // the report lists them in CheckId order.
  QCoro::Task<CheckupReport> run(CheckupContext context, CheckupResultCallback onResult);

  // The result a failed check stands for.
  static CheckReason fallbackReason(CheckId id);

 private:
  static QCoro::Task<CheckResult> runOne(std::shared_ptr<NetworkChecker> checker, CheckupContext context,
                                         TimeSource& time);

  std::vector<std::shared_ptr<NetworkChecker>> _checkers;
  std::shared_ptr<PathProvider> _path;
  TimeSource& _time;
};

}  // namespace ostrel::ui
