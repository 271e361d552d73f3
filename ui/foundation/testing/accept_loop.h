// Test support: the accept step of the stand-in servers that run on a thread
// of their own and stop when their wake-up pipe is written.
#pragma once

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>

namespace ostrel::ui::testing {

// The next connection accepted on `listener`, or -1 once `wake` is readable.
inline int acceptUnlessWoken(int listener, int wake) {
  for (;;) {
    pollfd fds[2] = {{listener, POLLIN, 0}, {wake, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return -1;
    if (fds[1].revents) return -1;
    if (!(fds[0].revents & POLLIN)) continue;
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) return fd;
  }
}

}  // namespace ostrel::ui::testing
