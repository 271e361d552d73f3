/*
 * Starts children with posix_spawn. SpawnSetup builds the file actions, the signal attributes and
 * the argument arrays that Spawn then hands over. Start puts the child in a new process group
 * whose id equals its pid, and wraps that pid in a State shared by every copy of the Process. Wait
 * first waits without reaping and then reaps under the mutex, and Terminate checks reaped under
 * that same mutex, so it never signals a pid that has been handed out again. Wait also tells the
 * job to forget the group. StartDetached starts the child in a session of its own and reaps it on
 * a detached thread.
 */
#include "platform/process/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/process/fd.h"
#include "platform/process/job.h"

namespace ostrel::platform::process {

struct Process::State {
  pid_t pid = -1;
  std::mutex mu;  // guards reaped and status; Terminate checks reaped under it
  bool reaped = false;
  ExitStatus status;
  std::mutex wait_mu;  // one waiter at a time
};

namespace {

std::string SignalName(int sig) {
  // The names Go's process states print.
  switch (sig) {
    case SIGKILL: return "killed";
    case SIGTERM: return "terminated";
    case SIGINT: return "interrupt";
    case SIGSEGV: return "segmentation fault";
    case SIGABRT: return "aborted";
    case SIGPIPE: return "broken pipe";
    case SIGHUP: return "hangup";
    case SIGQUIT: return "quit";
    case SIGBUS: return "bus error";
    case SIGFPE: return "floating point exception";
    case SIGILL: return "illegal instruction";
    default: return fmt::format("signal {}", sig);
  }
}

// A status that is neither an exit nor a signal keeps code -1 and signal 0, which Text prints as
// "exit status -1".
ExitStatus FromWaitStatus(int ws) {
  ExitStatus st;
  if (WIFEXITED(ws)) {
    st.code = WEXITSTATUS(ws);
  } else if (WIFSIGNALED(ws)) {
    st.signal = WTERMSIG(ws);
  }
  return st;
}

// Owns the argument, environment and spawn attribute storage for one spawn.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attr_);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  Status Prepare(const Spec& spec, short extra_flags) {
    // Standard streams: a given descriptor below 3 could be overwritten by an
    // earlier dup2, so move such ones out of the way first.
    const int given[3] = {spec.stdin_fd, spec.stdout_fd, spec.stderr_fd};
    for (int i = 0; i < 3; ++i) {
      int fd = given[i];
      // For example, with stdin_fd 1 and stdout_fd 0, dup2(1, 0) would replace descriptor 0 first,
      // and the child's standard output would then get a copy of the old 1 instead of the old 0.
      if (fd >= 0 && fd < 3) {
        int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
        // On failure, any copies already made are closed when moved_ is destroyed.
        if (moved < 0) return Fail(ErrnoErr("dup", errno));
        // The copy stays open in moved_ until this object is destroyed, which is after the spawn.
        moved_.emplace_back(moved);
        fd = moved;
      }
      if (fd >= 0) {
        posix_spawn_file_actions_adddup2(&actions_, fd, i);
      } else {
        // /dev/null is opened read-write, so it serves as input or as output.
        posix_spawn_file_actions_addopen(&actions_, i, "/dev/null", O_RDWR, 0);
      }
    }
    if (!spec.dir.empty()) posix_spawn_file_actions_addchdir_np(&actions_, spec.dir.c_str());
    // Added after the dup2 actions, so it closes every descriptor above 2, including descriptors
    // inherited without close-on-exec.
    posix_spawn_file_actions_addclosefrom_np(&actions_, 3);

    sigset_t all, none;
    sigfillset(&all);
    // SIGKILL and SIGSTOP cannot have their disposition set, so they are removed from the set that
    // is reset to default.
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr_, &all);
    posix_spawnattr_setsigmask(&attr_, &none);
    posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | extra_flags);
    // Group 0 makes the child the leader of a new group whose id is its own pid, which Terminate
    // and Job::Forget rely on.
    if (extra_flags & POSIX_SPAWN_SETPGROUP) posix_spawnattr_setpgroup(&attr_, 0);

    // These pointers borrow spec's strings, so spec must outlive Spawn. argv[0] is the path
    // itself.
    argv_.push_back(const_cast<char*>(spec.path.c_str()));
    for (const auto& a : spec.args) argv_.push_back(const_cast<char*>(a.c_str()));
    argv_.push_back(nullptr);
    for (const auto& e : spec.env) envp_.push_back(const_cast<char*>(e.c_str()));
    envp_.push_back(nullptr);
    return {};
  }

  Result<pid_t> Spawn(const std::string& path) {
    pid_t pid = -1;
    // posix_spawn returns the error number instead of setting errno, so the message is built from
    // rc.
    const int rc = ::posix_spawn(&pid, path.c_str(), &actions_, &attr_, argv_.data(), envp_.data());
    if (rc != 0) return Fail(Err(fmt::format("fork/exec {}: {}", path, std::strerror(rc))));
    return pid;
  }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
  std::vector<char*> argv_;
  std::vector<char*> envp_;
  std::vector<Fd> moved_;
};

}  // namespace

std::string ExitStatus::Text() const {
  if (signal != 0) return "signal: " + SignalName(signal);
  return fmt::format("exit status {}", code);
}

pid_t Process::Pid() const { return s_ ? s_->pid : -1; }

ExitStatus Process::Wait() const {
  // Held for the whole call, so a second waiter blocks until the first has reaped and then returns
  // the saved status.
  std::lock_guard waiting(s_->wait_mu);
  {
    std::lock_guard lock(s_->mu);
    if (s_->reaped) return s_->status;
  }
  // Wait without reaping, so that Terminate can still tell the process apart
  // from whatever gets its id next; then reap under the lock.
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(s_->pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  std::lock_guard lock(s_->mu);
  int ws = 0;
  pid_t r;
  // The child has already ended, so this returns at once while mu is held. A Terminate that is
  // waiting on mu then finds reaped set.
  while ((r = ::waitpid(s_->pid, &ws, 0)) < 0 && errno == EINTR) {
  }
  s_->reaped = true;
  // If waitpid failed, the default status is kept: code -1, signal 0.
  s_->status = r == s_->pid ? FromWaitStatus(ws) : ExitStatus{};
  // Start made the child its own group leader, so its pid is also the group id to forget.
  Job::Forget(s_->pid);
  return s_->status;
}

void Process::Terminate() const {
  if (!s_) return;
  std::lock_guard lock(s_->mu);
  // Checked under mu, so the kills below can never run after Wait has reaped the pid.
  if (s_->reaped) return;
  ::kill(-s_->pid, SIGKILL);
  ::kill(s_->pid, SIGKILL);  // in case it left its group
}

Result<Process> Start(const Spec& spec) {
  SpawnSetup setup;
  if (auto s = setup.Prepare(spec, POSIX_SPAWN_SETPGROUP); !s) return Fail(s.error());
  auto pid = setup.Spawn(spec.path);
  if (!pid) return Fail(pid.error());
  auto state = std::make_shared<Process::State>();
  state->pid = *pid;
  return Process(std::move(state));
}

Result<pid_t> StartDetached(const Spec& spec) {
  SpawnSetup setup;
  // SETSID makes the child the leader of a new session and a new group, apart from the service's
  // own.
  if (auto s = setup.Prepare(spec, POSIX_SPAWN_SETSID); !s) return Fail(s.error());
  auto pid = setup.Spawn(spec.path);
  if (!pid) return Fail(pid.error());
  // Reaped in the background so it never lingers as a zombie of ours.
  std::thread([p = *pid] {
    // The thread captures only the pid. Once it reaps the child, that pid may be given to another
    // process.
    int ws;
    while (::waitpid(p, &ws, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return *pid;
}

}  // namespace ostrel::platform::process
