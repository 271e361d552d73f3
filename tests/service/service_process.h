// Test support for the real service program: a temporary OSTREL_ROOT, child
// processes with bounded waits, and `OstrelService debug` running on a root
// until the test is done with it. The UI's end-to-end test uses it as well,
// so it throws (std::runtime_error, with what the program printed) instead of
// using test assertions.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/testing/free_port.h"
#include "common/testing/read_file.h"
#include "common/testing/temp_dir.h"

namespace ostrel::e2e {

using namespace std::chrono_literals;

// A fresh directory under $TMPDIR (or /tmp), removed with its contents.
class TempDir : public ostrel::testing::TempDir {
 public:
  TempDir() : ostrel::testing::TempDir("ostrel-e2e") {}
};

// The programs of this build.
const std::string& ServiceExe();   // OstrelService
const std::string& PipeCallExe();  // ostrel_pipe_call

// The configuration fixture service/coreconf/testdata/typical.json with its
// metrics listener moved to `metricsPort`.
std::string TypicalConfig(int metricsPort);

// Gives the simulated network tables of a root one physical Ethernet
// interface with a default route, as a machine on a wired network has.
void SeedPhysicalNetwork(const std::string& root);

// The service's files under a root.
std::string PipePathUnder(const std::string& root);     // run/ostrel/pipe
std::string DataDirUnder(const std::string& root);      // var/lib/ostrel
std::string MachineKeyUnder(const std::string& root);   // etc/ostrel/registry.json
std::string IpTablesUnder(const std::string& root);     // run/ostrel/sim/iphelper.json

// "" when the file cannot be read.
using ostrel::testing::ReadFile;
// Creates the parent folders; the file gets `mode`.
void WriteFile(const std::string& path, std::string_view text, mode_t mode = 0644);

// Polls `done` every `interval` until it holds or `limit` passes.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit,
             std::chrono::milliseconds interval = 20ms);

struct Finished {
  int code = -1;  // the exit code, or 128 + the signal
  bool timedOut = false;
  std::string out, err;
};

// The environment of a child: ours without the variables that steer the
// service, plus OSTREL_ROOT=root (when not empty) and `extra`.
std::vector<std::string> ChildEnvironment(const std::string& root, const std::vector<std::string>& extra);

// Runs `exe args...` to its end with `input` on standard input; killed when
// it outlives `limit`.
Finished RunProgram(const std::string& exe, const std::vector<std::string>& args, const std::vector<std::string>& env,
             std::chrono::milliseconds limit = 30s, std::string_view input = {});

// A started child process with its output in files. It dies with this test
// process, and is killed when dropped.
class Child {
 public:
  Child(const std::string& exe, const std::vector<std::string>& args, const std::vector<std::string>& env,
        const std::string& outPath, const std::string& errPath);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  bool Exited();
  // The exit code (128 + signal), or none when it still runs after `limit`.
  std::optional<int> WaitExit(std::chrono::milliseconds limit);
  void Signal(int sig);

 private:
  pid_t pid_ = -1;
  std::optional<int> code_;
};

// The processes whose parent is `parent` and whose command line is
// "<program> core".
std::vector<pid_t> CoreChildren(pid_t parent);
// True when `pid` no longer exists; a zombie nobody reaped still exists.
bool ProcessGone(pid_t pid);

using ostrel::testing::FreeLoopbackPort;
// Whether 127.0.0.1:port can be bound right now.
bool LoopbackPortFree(int port);

// `OstrelService debug` on a root: started, and answering on its pipe, when
// the constructor returns; stopped (SIGTERM, then SIGKILL after 20 s) when
// dropped.
class ServiceRun {
 public:
  explicit ServiceRun(std::string root, std::vector<std::string> env = {});
  ~ServiceRun();
  ServiceRun(const ServiceRun&) = delete;
  ServiceRun& operator=(const ServiceRun&) = delete;

  pid_t pid() const { return child_->pid(); }
  const std::string& root() const { return root_; }

  // The raw answer to one request, sent by this test program (which lies in
  // the installation folder).
  std::string Send(std::string_view request, std::chrono::milliseconds limit = 60s);
  // {"method":<method>,"params":<params>} (params left out when empty).
  std::string Call(std::string_view method, std::string_view params = "");

  // SIGTERM, then SIGKILL after `limit`; the exit code (128 + signal).
  int Stop(std::chrono::milliseconds limit = 20s);
  // What it printed on standard output and standard error so far.
  std::string Stdout() const;
  std::string Stderr() const;
  // service.log in the data directory.
  std::string Log() const;

 private:
  std::string root_;
  std::string outPath_, errPath_;
  std::optional<Child> child_;
  std::optional<int> exitCode_;
};

}  // namespace ostrel::e2e
