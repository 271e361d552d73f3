// Child processes of the service: started with an exact environment and
// redirected standard streams in a process group of their own, waited for and
// killed as a group; and detached processes that outlive the service.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "common/err.h"

namespace ostrel::platform::process {

struct ExitStatus {
  int code = -1;   // the exit code, or -1 when a signal ended the process
  int signal = 0;  // the signal that ended it, 0 when it exited
  // "exit status 3", "signal: killed".
  std::string Text() const;
};

struct Spec {
  std::string path;               // the program
  std::vector<std::string> args;  // the arguments after the program's name
  std::vector<std::string> env;   // the whole environment, "name=value" each
  std::string dir;                // working directory; empty keeps ours
  // Descriptors for the child's standard streams; -1 gives /dev/null.
  int stdin_fd = -1;
  int stdout_fd = -1;
  int stderr_fd = -1;
};

// A started child. Copies share one process; any task may Terminate while one
// other task waits.
class Process {
 public:
  Process() = default;
  pid_t Pid() const;
  // Blocks until the process ends, reaps it and returns how it ended. Later
  // calls return the same status at once.
  ExitStatus Wait() const;
  // Kills the process's group at once. After Wait has reaped the process this
  // does nothing, so a recycled process id is never hit.
  void Terminate() const;

  struct State;

 private:
  friend Result<Process> Start(const Spec& spec);
  explicit Process(std::shared_ptr<State> s) : s_(std::move(s)) {}
  std::shared_ptr<State> s_;
};

// Starts `spec` in a new process group, with every signal at its default and
// no descriptor inherited beyond the three standard ones.
Result<Process> Start(const Spec& spec);

// Starts `spec` in a session of its own, outside any job, reaped in the
// background; it keeps running when the service ends. Returns its process id.
Result<pid_t> StartDetached(const Spec& spec);

}  // namespace ostrel::platform::process
