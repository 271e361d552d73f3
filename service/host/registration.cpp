/*
 * Installs and removes the Ostrel service through a svcmgr manager. Install first readies the data
 * directory. It then stops and reconfigures an existing service, or creates one when it cannot be
 * opened, starts it and waits for Running. Uninstall stops and deletes the service, and a failed
 * stop only becomes a warning.
 */
#include "service/host/registration.h"

#include <thread>

#include "common/text.h"
#include "common/ostrel_root.h"
#include "service/datadir/datadir.h"

namespace ostrel::host {
namespace {

using namespace std::chrono_literals;
using platform::svcmgr::ServiceConfig;
using platform::svcmgr::State;

void Configure(ServiceConfig& c, const std::string& exe) {
  c.name = kServiceName;
  c.displayName = "Ostrel";
  c.description = "Keeps the Ostrel tunnel";
  c.exePath = exe;
  c.account = "root";
  c.autoStart = true;
  // Three restarts after 5 s with the count reset after a day, and the last
  // action repeated for later failures: under systemd, a restart after 5 s on
  // every failure.
  c.restartDelaySec = 5;
  c.failureActionsOnNonCrash = true;
}

}  // namespace

Status waitState(platform::svcmgr::Service& svc, State want, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Polls every 200 ms. The deadline is checked only after a query, so there is at least one
  // query, and the last can come up to 200 ms late.
  while (true) {
    auto state = svc.Query();
    if (!state) return Fail(state.error());
    if (*state == want) return {};
    // A service that falls back to Stopped while starting fails at once instead of waiting out the
    // limit.
    if (want == State::Running && *state == State::Stopped) {
      return Fail(Err("service stopped right after start; see %ProgramData%\\Ostrel\\service.log"));
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(200ms);
  }
  return Fail(Errf("service did not reach state {} in {}", static_cast<uint32_t>(want), FormatDuration(limit)));
}

Status stopAndWait(platform::svcmgr::Service& svc, std::chrono::milliseconds limit) {
  auto state = svc.Query();
  if (!state) return Fail(state.error());
  if (*state == State::Stopped) return {};
  // A stop that is already pending is only waited for, not requested again.
  if (*state != State::StopPending) {
    if (auto s = svc.Stop(); !s) return Fail(Wrap(s.error(), "stop service"));
  }
  return waitState(svc, State::Stopped, limit);
}

Status InstallWith(const ConnectFn& connect, const std::string& exe, const std::string& dir) {
  if (auto s = datadir::ensureDataDir(dir); !s) {
    // An unprotected data directory can only be fixed by removing it, so the error says so.
    if (s.error().Is(datadir::ErrNotProtectedDataDir())) {
      return Fail(WrapAfter(s.error(), fmt::format("; delete {} and install again", dir)));
    }
    return Fail(Wrap(s.error(), "service data directory"));
  }
  auto scm = connect();
  if (!scm) return Fail(Wrap(scm.error(), "connect to SCM"));
  std::unique_ptr<platform::svcmgr::Service> svc;
  if (auto opened = (*scm)->Open(kServiceName)) {
    svc = std::move(*opened);
    (void)stopAndWait(*svc, 20s);
    // Only the fields Configure sets are changed in the config that was read, so the rest are
    // kept.
    auto config = svc->Config();
    if (!config) return Fail(Wrap(config.error(), "read service config"));
    Configure(*config, exe);
    if (auto s = svc->Update(*config); !s) return Fail(Wrap(s.error(), "update service"));
  } else {
    ServiceConfig config;
    Configure(config, exe);
    auto created = (*scm)->Create(config);
    if (!created) return Fail(Wrap(created.error(), "create service"));
    svc = std::move(*created);
  }
  // The recovery actions and their use on error exits are part of the unit written above.
  if (auto s = svc->Start(); !s) return Fail(Wrap(s.error(), "start service"));
  return waitState(*svc, State::Running, 20s);
}

Status Install() {
  auto exe = datadir::exePath();
  if (!exe) return Fail(exe.error());
  // The connection is made only when InstallWith calls it, after the data directory is ready.
  return InstallWith([] { return platform::svcmgr::Connect(OstrelRoot()); }, *exe, datadir::dataDir());
}

Status UninstallWith(platform::svcmgr::Manager& scm, const PrintFn& print) {
  auto opened = scm.Open(kServiceName);
  // Any failure to open counts as nothing to remove, and the call succeeds.
  if (!opened) return {};
  auto& svc = **opened;
  const Status stopped = stopAndWait(svc, 30s);
  if (auto s = svc.Delete(); !s) return Fail(Wrap(s.error(), "delete service"));
  // The stop's failure is printed only after the delete has succeeded.
  if (!stopped) print(fmt::format("warning: {}", stopped.error().Text()));
  return {};
}

Status Uninstall(const PrintFn& print, const std::function<void(const PrintFn&)>& removeStaleAdapter) {
  auto scm = platform::svcmgr::Connect(OstrelRoot());
  if (!scm) return Fail(Wrap(scm.error(), "connect to SCM"));
  if (auto s = UninstallWith(**scm, print); !s) return s;
  if (removeStaleAdapter) removeStaleAdapter(print);
  return {};
}

}  // namespace ostrel::host
