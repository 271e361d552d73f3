/*
 * Thin wrappers over descriptor system calls: every descriptor they create is close-on-exec, and
 * each duplicate is numbered 3 or higher, so it never takes the place of a standard stream.
 */
#include "platform/process/fd.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace ostrel::platform::process {

void Fd::Close() {
  if (fd_ >= 0) {
    ::close(fd_);
    // Reset to -1 so that a second Close, or the destructor after Close, does nothing.
    fd_ = -1;
  }
}

Result<Fd> Fd::Dup() const {
  const int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 3);
  if (fd < 0) return Fail(ErrnoErr("dup", errno));
  return Fd(fd);
}

Result<Pipe> MakePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return Fail(ErrnoErr("pipe", errno));
  return Pipe{Fd(fds[0]), Fd(fds[1])};
}

void IgnoreBrokenPipe() {
  struct sigaction sa {};
  sa.sa_handler = SIG_IGN;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGPIPE, &sa, nullptr);
}

Result<Fd> DivertStdout() {
  const int kept = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
  if (kept < 0) return Fail(ErrnoErr("keep standard output", errno));
  if (::dup2(2, 1) < 0) {
    // errno is saved first because close may overwrite it.
    const int e = errno;
    ::close(kept);
    return Fail(ErrnoErr("divert standard output", e));
  }
  return Fd(kept);
}

}  // namespace ostrel::platform::process
