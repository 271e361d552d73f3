/*
 * Builds the live components, wires the seven checkers and runs a checkup. A run first reads the
 * path under kPathDeadline. It then starts every checker through runOne, which applies the
 * per-check deadline, maps a thrown error to the check's fallback reason and stamps the duration.
 * A shared Arrivals record collects the results, passes each one to the listener and completes
 * when the last arrives, after which the report is summarized.
 */
#include "ui/checkup/network_checkup.h"

#include "ui/checkup/checkup_error.h"
#include "ui/checkup/local_checks.h"
#include "ui/checkup/remote_checks.h"
#include "ui/checkup/with_deadline.h"
#include "ui/foundation/pending_result.h"

namespace ostrel::ui {

namespace {

// Elapsed time since start on the given clock, truncated to CheckDuration.
CheckDuration since(TimeSource& time, WallClock::time_point start) {
  return std::chrono::duration_cast<CheckDuration>(time.now() - start);
}

// What one run shares with its checks, which may outlive it.
struct Arrivals {
  std::vector<CheckResult> results;
  // Set to the checker count before any check starts; each arrival decrements it.
  std::size_t remaining = 0;
  CheckupResultCallback onResult;
  // Completed when remaining reaches zero, or at once when there are no checkers.
  PendingResult<void> done;
};

}  // namespace

CheckupEnvironment liveCheckupEnvironment(const CheckupConfig& config, TimeSource& time) {
  CheckupEnvironment environment;
  environment.memo = std::make_shared<NetworkFactsMemo>();
  environment.path = std::make_shared<LivePathProvider>(environment.memo);
  environment.wifi = std::make_shared<LiveWiFiProvider>(environment.memo);
  environment.interfaces = std::make_shared<LiveInterfaces>(environment.memo);
  // On the system clock the process-wide fetcher is reused; any other clock, such as a test's
  // virtual time, gets its own fetcher so its timeouts follow that clock.
  environment.fetcher =
      &time == &TimeSource::system() ? IoHttpFetcher::shared() : std::make_shared<IoHttpFetcher>(time);
  // An empty systemResolverUrl selects the lookup resolver; otherwise system resolution goes over
  // DoH to that single URL with a 4-second limit.
  if (config.systemResolverUrl.isEmpty()) {
    environment.systemResolver = std::make_shared<LookupSystemResolver>();
  } else {
    environment.systemResolver = std::make_shared<DohSystemResolver>(std::make_shared<DohResolver>(
        std::vector<QUrl>{config.systemResolverUrl}, environment.fetcher, std::chrono::seconds(4)));
  }
  environment.dohResolver =
      std::make_shared<DohResolver>(config.dohEndpoints, environment.fetcher, std::chrono::seconds(4));
  environment.tlsInspector = std::make_shared<PlatformTlsInspector>();
  environment.time = &time;
  return environment;
}

NetworkCheckup NetworkCheckup::withEnvironment(const CheckupEnvironment& environment) {
  TimeSource& time = *environment.time;
  std::vector<std::shared_ptr<NetworkChecker>> checkers{
      std::make_shared<NetworkTypeChecker>(),
      std::make_shared<WiFiChecker>(environment.wifi),
      std::make_shared<CaptivePortalChecker>(environment.fetcher),
      std::make_shared<DnsChecker>(environment.systemResolver, environment.dohResolver, environment.makeLabel, time),
      std::make_shared<HttpsChecker>(environment.tlsInspector),
      std::make_shared<PublicIPChecker>(environment.fetcher),
      std::make_shared<IPv6Checker>(environment.fetcher, environment.interfaces),
  };
  return NetworkCheckup(std::move(checkers), environment.path, time);
}

QCoro::Task<CheckupReport> NetworkCheckup::perform(CheckupContext context, CheckupResultCallback onResult) {
  // The shared_ptr lives in this frame until the report arrives, so the checkup outlives the run
  // that uses it.
  auto checkup = std::make_shared<NetworkCheckup>(withEnvironment(liveCheckupEnvironment(context.config)));
  auto running = checkup->run(std::move(context), std::move(onResult));
  CheckupReport report = co_await running;
  co_return report;
}

QCoro::Task<CheckupReport> NetworkCheckup::run(CheckupContext context, CheckupResultCallback onResult) {
  // The members are copied into locals before the first suspension; every later step uses these
  // copies.
  TimeSource& time = _time;
  auto checkers = _checkers;
  auto pathProvider = _path;
  const WallClock::time_point startedAt = time.now();

  // If the path does not answer within kPathDeadline, the fallback gives nullopt and the checks
  // run without a path.
  auto reading = withDeadline<std::optional<PathSnapshot>>(
      time, kPathDeadline, [pathProvider] { return pathProvider->currentPath(); },
      [] { return std::optional<PathSnapshot>(); });
  const std::optional<PathSnapshot> path = co_await reading;
  const CheckupContext withPath = context.withPath(path);

  auto arrivals = std::make_shared<Arrivals>();
  arrivals->remaining = checkers.size();
  arrivals->onResult = std::move(onResult);
  // Without this, an empty checker list would leave done pending forever.
  if (checkers.empty()) arrivals->done.complete();
  for (const auto& checker : checkers) {
    // Each arrival coroutine holds the Arrivals record by shared_ptr, so the record stays alive as
    // long as any of them still runs. Results are appended in arrival order, and summarize lists
    // them in CheckId order.
    [](std::shared_ptr<Arrivals> arrivals, QCoro::Task<CheckResult> checking) -> QCoro::Task<void> {
      const CheckResult result = co_await checking;
      arrivals->results.push_back(result);
      try {
        if (arrivals->onResult) arrivals->onResult(result);
      } catch (...) {
        // A listener's failure is its own; the run goes on.
      }
      if (--arrivals->remaining == 0) arrivals->done.complete();
    }(arrivals, runOne(checker, withPath, time));
  }
  auto waiting = arrivals->done.result();
  co_await waiting;
  // The duration runs from before the path read, so it includes the path wait: 2500 ms for the
  // path plus 6000 ms for the checks gives 8500 ms.
  co_return CheckupReport::summarize(arrivals->results, since(time, startedAt), startedAt, withPath.vpnConnected);
}

QCoro::Task<CheckResult> NetworkCheckup::runOne(std::shared_ptr<NetworkChecker> checker, CheckupContext context,
                                                TimeSource& time) {
  const WallClock::time_point start = time.now();
  const CheckId id = checker->id();
  // A timeout yields unknown with reason timeout and no facts; a thrown error yields unknown with
  // the fallback reason and an "error" fact holding the error's text.
  auto guarded = withDeadline<CheckResult>(
      time, kCheckDeadline, [checker, context] { return checker->run(context); },
      [id] { return CheckResult(id, CheckStatus::unknown, CheckReason::timeout); },
      [id](std::exception_ptr failure) {
        return CheckResult(id, CheckStatus::unknown, fallbackReason(id),
                           {{QStringLiteral("error"), checkupErrorText(failure)}});
      });
  const CheckResult result = co_await guarded;
  // The duration counts from this check's own start, so a check that timed out reports 6 s.
  co_return result.copyWith(since(time, start));
}

CheckReason NetworkCheckup::fallbackReason(CheckId id) {
  switch (id) {
    case CheckId::network: return CheckReason::networkPathUnavailable;
    case CheckId::wifi: return CheckReason::wifiInfoUnavailable;
    case CheckId::captivePortal: return CheckReason::captiveCheckFailed;
    case CheckId::dns: return CheckReason::dnsCheckFailed;
    case CheckId::https: return CheckReason::httpsCheckFailed;
    case CheckId::publicIP: return CheckReason::publicIPCheckFailed;
    // ipv6 has no failure reason of its own and falls back to timeout; the return after the switch
    // is reached only for a value outside the listed ids.
    case CheckId::ipv6: return CheckReason::timeout;
  }
  return CheckReason::timeout;
}

}  // namespace ostrel::ui
