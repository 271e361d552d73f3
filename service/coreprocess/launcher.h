// The core launcher: the engine's Launcher and Core over real child
// processes. Each launch starts the service's own program with the argument
// "core" in the kill-on-close job, hands it the configuration line, waits for
// its answer, finds the tunnel adapter it brought up, and keeps a scrubbed,
// rate-limited extract of its error output in the service log.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.h"
#include "common/context.h"
#include "common/err.h"
#include "common/signal.h"
#include "common/stream.h"
#include "platform/process/fd.h"
#include "platform/process/job.h"
#include "platform/process/process.h"
#include "service/coreprocess/core.h"
#include "service/logging/log.h"

namespace ostrel::platform::iphelper {
class IpHelper;
}

namespace ostrel::coreprocess {

// Error output of the core: how many error lines reach the log per window,
// and the longest line read (a longer one is skipped).
inline constexpr int kCoreErrorLinesPerWindow = 30;
inline constexpr std::chrono::seconds kCoreErrorWindow{60};
inline constexpr size_t kCoreLogLineMax = 1024 * 1024;

// One running core child, owned by the engine once Launch returns it.
class CoreProc final : public Core {
 public:
  CoreProc(platform::process::Process cmd, platform::process::Fd stdin, logging::Log* log,
           const Clock& clock = SystemClock::Get());

  const Signal& Done() const override { return done_; }
  uint64_t LUID() const override { return luid_; }
  std::string LastError() const override;
  // "STOP" (when the limit is positive) and the end of input, once; then
  // waits up to the limit and terminates the child.
  void Stop(std::chrono::nanoseconds limit) override;

  // Logs the child's error output until it ends: "[stdlog] " lines always,
  // error lines scrubbed and at most 30 a minute, everything else dropped.
  void pumpStderr(Reader& in, std::string_view nodeHost);
  // Raised when the pump has read its stream to the end.
  const Signal& PumpDone() const { return pump_done_; }

 private:
  friend class ChildLauncher;
  void handleLine(std::string_view line, std::string_view nodeHost);
  void waitExit();

  platform::process::Process cmd_;
  platform::process::Fd stdin_;
  Signal done_;
  Signal pump_done_;
  logging::Log* log_;
  const Clock& clock_;
  uint64_t luid_ = 0;  // set before the engine sees the core

  mutable std::mutex mu_;
  std::string lastLine_;  // guarded by mu_
  std::once_flag stopOnce_;

  // The pump's rate limit (pump task only).
  SteadyTime windowStart_{};
  int logged_ = 0;
  int suppressed_ = 0;
};

class ChildLauncher final : public Launcher {
 public:
  // What a launch may be tuned with (tests shorten the limits).
  struct Options {
    std::shared_ptr<platform::iphelper::IpHelper> ip;  // the shared tables when null
    const Clock* clock = nullptr;                      // the system clock when null
    std::chrono::nanoseconds failedGrace = std::chrono::seconds(5);  // after FAILED
  };

  // `exe`: the service's own program; `geoDir`: the core's geo data folder;
  // `log` must outlive every core this launcher starts.
  ChildLauncher(std::string exe, std::string geoDir, logging::Log* log);
  ChildLauncher(std::string exe, std::string geoDir, logging::Log* log, Options options);

  Result<std::shared_ptr<Core>> Launch(const Context& ctx, std::string_view configLine,
                                               std::string_view nodeHost) override;

 private:
  std::string exe_;
  std::string geoDir_;
  logging::Log* log_;
  Options options_;
};

// The core's log prefix "2006/01/02 15:04:05.000000 " taken off a line.
std::string_view stripTimestamp(std::string_view line);

// The service's environment without proxy settings and without the core's
// asset-folder variable, in its order.
std::vector<std::string> childEnv();
std::vector<std::string> childEnv(const std::vector<std::string>& environment);

// The geo data folder: the UI application's geo assets when they exist, else
// "geo" beside the program, else the first of the two anyway.
std::string geoDir(const std::string& exeDir);

// The process's kill-on-close job for core children, created on the first
// call; a creation error is kept and returned to every later call.
Result<platform::process::Job*> killOnCloseJob();
// Puts the child `pid` (and its process group) into that job.
Status assignToJob(pid_t pid);

// Closes a tunnel adapter left behind by an earlier core, saying so through
// `printf`.
void removeStaleAdapter(const std::function<void(std::string_view)>& printf);
void removeStaleAdapter(platform::iphelper::IpHelper& ip, const std::function<void(std::string_view)>& printf);

}  // namespace ostrel::coreprocess
