#include "service/host/service_host.h"

#include <malloc.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "common/ostrel_root.h"
#include "platform/pipe/pipe.h"
#include "platform/process/job.h"
#include "platform/registry/registry.h"
#include "platform/svcmgr/svcmgr.h"
#include "service/coreprocess/launcher.h"
#include "service/datadir/datadir.h"
#include "service/host/ticker.h"
#include "service/settings/settings.h"
#include "service/update/update_platform.h"
#include "service/update/update_route.h"

namespace ostrel::host {
namespace {

using namespace std::chrono_literals;

// SIGINT and SIGTERM are taken by sigwait on the main thread; every thread
// started after this inherits the blocked mask.
sigset_t BlockStopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  return set;
}

// The pipe server may hold at once its places, the connections waiting for
// a place and the clients it drains after their answer, on top of the
// service's own files: more than the common default soft limit of 1024.
void RaiseOpenFileLimit(const PipeServerOptions& opt) {
  const rlim_t wanted = static_cast<rlim_t>(opt.maxConnections + opt.maxQueued) + 2048;
  rlimit r{};
  if (::getrlimit(RLIMIT_NOFILE, &r) != 0 || r.rlim_cur >= wanted) return;
  r.rlim_cur = std::min(wanted, r.rlim_max);
  ::setrlimit(RLIMIT_NOFILE, &r);
}

// `underManager`: report serving and stopping to the service manager, which
// holds the unit in its start state until the service serves.
Status RunUntilSignal(const Versions& v, logging::Echo echo, bool underManager) {
  const sigset_t set = BlockStopSignals();
  auto svc = start(v, std::move(echo));
  if (!svc) return Fail(svc.error());
  if (underManager) (void)platform::svcmgr::Notify("READY=1");
  int sig = 0;
  sigwait(&set, &sig);
  if (underManager) (void)platform::svcmgr::Notify("STOPPING=1");
  (*svc)->stop();
  // Connections still being served after the pipe's close limit keep using
  // the service's parts, so they live until the process ends.
  (void)svc->release();
  return {};
}

}  // namespace

Result<std::unique_ptr<RunningService>> start(const Versions& v, logging::Echo echo) {
  std::unique_ptr<RunningService> s(new RunningService());
  auto exe = datadir::exePath();
  if (!exe) return Fail(exe.error());
  const std::string exeDir = std::filesystem::path(*exe).parent_path().string();

  const std::string data = datadir::dataDir();
  if (auto r = datadir::ensureDataDir(data); !r) return Fail(Wrap(r.error(), "secure data directory"));

  auto log = logging::Logger::Open(data + "/service.log", std::move(echo));
  if (!log) return Fail(Wrap(log.error(), "open log"));
  s->log = std::move(*log);
  logging::Logger& L = *s->log;
  L.Printf("service {} (build {}) starting (core {})", v.service, v.build, v.core);

  if (auto job = platform::process::Job::KillOnClose(); !job) L.Printf("job object: {}", job.error().Text());

  s->net = netstate::newNetMonitor([&L](std::string_view line) { L.Print(line); });
  s->fw = firewall::newWFP();
  s->launcher = std::make_unique<coreprocess::ChildLauncher>(*exe, coreprocess::geoDir(exeDir), s->log.get());
  s->stats = std::make_unique<stats::Reader>(stats::MetricsFetcher(), 1s);

  engine::Deps d;
  d.Launcher = s->launcher.get();
  d.Firewall = s->fw.get();
  d.Network = s->net.get();
  d.Stats = s->stats.get();
  d.Log = s->log.get();
  d.SettingsPath = data + "/settings.json";
  d.ServiceVersion = v.service;
  d.CoreVersion = v.core;
  s->eng = engine::New(std::move(d));

  update::InstallerOptions io;
  io.serviceBuild = v.build;
  std::string updates;
  if (auto inst = update::newInstaller(s->log.get(), data, exeDir, io); !inst) {
    L.Printf("update: disabled: {}", inst.error().Text());
  } else {
    updates = (*inst)->Dir;
    s->upd = std::make_unique<update::InstallUpdateRoute>(std::move(*inst), s->log.get());
  }

  // Request buffers of up to 4 MiB are mapped on their own and go back to
  // the system when freed; by default the threshold rises to the largest
  // block freed, and such blocks then stay in the heap after a flood.
  ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);

  PipeServerOptions opt;
  opt.path = platform::pipe::PipePath(OstrelRoot());
  opt.exeDir = exeDir;
  opt.registryPath = platform::registry::MachineKeyPath(OstrelRoot());
  RaiseOpenFileLimit(opt);
  auto pipe = PipeServer::newPipeServer(*s->eng, s->upd.get(), s->log.get(), opt);
  if (!pipe) {
    s->net->Close();
    L.Printf("pipe: listen failed: {}", pipe.error().Text());
    (void)L.Close();
    return Fail(pipe.error());
  }
  s->pipe = std::move(*pipe);
  // Holding the pipe makes this the only service, so no save is under way.
  settings::RemoveStaleTemporaries(data);

  auto [run, cancel] = Context::Background().WithCancel();
  s->cancel = cancel;
  s->acceptLoop = std::jthread([p = s->pipe.get(), run] { p->serve(run); });
  s->tickLoop = std::jthread([eng = s->eng.get(), run] {
    const Clock& clock = SystemClock::Get();
    SteadyTime due = clock.Now() + kTickPeriod;
    while (!run.Wait(std::max<std::chrono::nanoseconds>(due - clock.Now(), 0ns))) {
      eng->Tick(run);
      due = NextTick(due, clock.Now(), kTickPeriod);
    }
  });
  if (s->upd) {
    s->relaunch = std::jthread([log = s->log.get(), run, updates, exeDir, build = v.build] {
      update::RelaunchOptions o;
      o.serviceBuild = build;
      update::relaunchAfterUpdate(run, log, updates, exeDir, o);
    });
  }
  L.Print("service running");
  s->running = true;
  return s;
}

void RunningService::stop() {
  // A start that failed half-way has already undone what it began.
  if (!running) return;
  running = false;
  log->Print("service stopping");
  pipe->close();
  cancel();
  eng->Shutdown();
  if (acceptLoop.joinable()) acceptLoop.join();
  if (tickLoop.joinable()) tickLoop.join();
  if (relaunch.joinable()) relaunch.join();
  net->Close();
  log->Print("service stopped");
  (void)log->Close();
}

RunningService::~RunningService() { stop(); }

Status RunDebug(const Versions& v) { return RunUntilSignal(v, logging::StdoutEcho(), false); }

bool IsService() {
  const char* marker = std::getenv(platform::svcmgr::kServiceMarker);
  return marker && std::string_view(marker) == "1";
}

Status RunService(const Versions& v) { return RunUntilSignal(v, {}, true); }

}  // namespace ostrel::host
