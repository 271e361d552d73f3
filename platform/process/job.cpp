#include "platform/process/job.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <atomic>
#include <mutex>

namespace ostrel::platform::process {
namespace {

constexpr int kKeeperFd = 3;
constexpr int kMaxGroups = 4096;

// The keeper: runs in a forked copy of a possibly multi-threaded process, so
// it uses async-signal-safe calls only and never allocates.
[[noreturn]] void RunKeeper(int ctl) {
  ::setpgid(0, 0);  // out of the terminal's group: Ctrl+C must not end it first
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (int sig : {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU}) {
    ::sigaction(sig, &ignore, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);

  if (ctl != kKeeperFd) {
    ::dup2(ctl, kKeeperFd);
  }
  const int null = ::open("/dev/null", O_RDWR);
  for (int i = 0; i < 3; ++i) {
    if (null >= 0) ::dup2(null, i);
  }
  ::close_range(kKeeperFd + 1, ~0U, 0);

  pid_t groups[kMaxGroups];
  int count = 0;
  char buf[512];
  size_t have = 0;
  while (true) {
    const ssize_t r = ::read(kKeeperFd, buf + have, sizeof buf - have);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;  // the service is gone
    have += static_cast<size_t>(r);
    size_t off = 0;
    for (; have - off >= sizeof(int32_t); off += sizeof(int32_t)) {
      int32_t v;
      std::memcpy(&v, buf + off, sizeof v);
      if (v > 0) {
        if (count < kMaxGroups) groups[count++] = v;
      } else {
        for (int i = 0; i < count; ++i) {
          if (groups[i] == -v) {
            groups[i] = groups[--count];
            break;
          }
        }
      }
    }
    std::memmove(buf, buf + off, have - off);
    have -= off;
  }
  for (int i = 0; i < count; ++i) ::kill(-groups[i], SIGKILL);
  ::_exit(0);
}

std::once_flag g_once;
std::atomic<Job*> g_job{nullptr};
Err g_err;
std::mutex g_send_mu;  // keeps each record whole when tasks send at once

}  // namespace

Result<Job*> Job::KillOnClose() {
  std::call_once(g_once, [] {
    int sv[2];
    // A socket rather than a pipe: a send to a dead keeper fails with EPIPE
    // instead of raising SIGPIPE.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
      g_err = ErrnoErr("create job", errno);
      return;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
      g_err = ErrnoErr("create job", errno);
      ::close(sv[0]);
      ::close(sv[1]);
      return;
    }
    if (pid == 0) {
      ::close(sv[0]);
      RunKeeper(sv[1]);
    }
    ::close(sv[1]);
    g_job = new Job(sv[0]);  // lives as long as the process
  });
  if (Job* job = g_job.load()) return job;
  return Fail(g_err);
}

Status Job::Send(int32_t value) {
  std::lock_guard lock(g_send_mu);
  const char* p = reinterpret_cast<const char*>(&value);
  size_t left = sizeof value;
  while (left > 0) {
    const ssize_t n = ::send(ctl_, p, left, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(ErrnoErr("job", errno));
    p += n;
    left -= static_cast<size_t>(n);
  }
  return {};
}

Status Job::Assign(pid_t pid) {
  const pid_t pgid = ::getpgid(pid);
  if (pgid < 0) return Fail(ErrnoErr("assign to job", errno));
  if (pgid == ::getpgrp()) return Fail(Err("assign to job: the process shares the service's process group"));
  return Send(pgid);
}

void Job::Forget(pid_t pgid) {
  if (pgid <= 0) return;
  // Only a job that exists is told; KillOnClose alone creates it.
  if (Job* job = g_job.load()) static_cast<void>(job->Send(-pgid));
}

}  // namespace ostrel::platform::process
