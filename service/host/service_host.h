// The running service: start-up in a fixed order, the pipe's accept loop and
// the engine's 250 ms tick, and the stop that undoes it all. Also the two ways
// of running it: under the service manager and in the console (debug).
#pragma once

#include <memory>
#include <string>
#include <thread>

#include "common/context.h"
#include "service/coreprocess/core.h"
#include "service/engine/engine.h"
#include "service/firewall/kill_switch.h"
#include "service/host/pipe_server.h"
#include "service/logging/logger.h"
#include "service/netstate/monitor.h"
#include "service/protocol/handlers.h"
#include "service/stats/stats.h"

namespace ostrel::host {

struct Versions {
  std::string service;  // three numbers joined by dots
  int64_t build = 0;    // the build number (0 when the build string is no number)
  std::string core;     // the proxy core's version
};

class RunningService {
 public:
  ~RunningService();
  // Stops everything start() started; safe to call once.
  void stop();

 private:
  friend Result<std::unique_ptr<RunningService>> start(const Versions& v, logging::Echo echo);
  RunningService() = default;

  std::unique_ptr<logging::Logger> log;
  std::unique_ptr<netstate::NetMonitor> net;
  std::unique_ptr<firewall::WfpFirewall> fw;
  std::unique_ptr<coreprocess::Launcher> launcher;
  std::unique_ptr<stats::Reader> stats;
  std::unique_ptr<engine::Engine> eng;
  std::unique_ptr<protocol::UpdateRoute> upd;
  std::unique_ptr<PipeServer> pipe;
  std::function<void()> cancel;
  std::jthread acceptLoop, tickLoop, relaunch;
  bool running = false;
};

Result<std::unique_ptr<RunningService>> start(const Versions& v, logging::Echo echo);

// The console mode: log lines also on standard output, until SIGINT or SIGTERM.
Status RunDebug(const Versions& v);
// Whether the service manager started this process (our unit file's marker).
bool IsService();
// Runs as the service until the manager stops it (SIGTERM).
Status RunService(const Versions& v);

}  // namespace ostrel::host
