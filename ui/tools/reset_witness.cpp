/*
 * Holds a duplicate descriptor of a socket so its TCP state can still be queried after the
 * original descriptor is closed, and reports a closed state as a reset.
 */
#include "ui/tools/reset_witness.h"

#include <utility>

#if defined(Q_OS_LINUX) || defined(Q_OS_MACOS)
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace ostrel::ui::tools {

ResetWitness::ResetWitness(qintptr descriptor) {
#if defined(Q_OS_LINUX) || defined(Q_OS_MACOS)
  // The duplicate is close-on-exec and keeps the socket alive after the original is closed; if
  // fcntl fails, _fd stays -1 and no reset is ever reported.
  if (descriptor >= 0) _fd = ::fcntl(static_cast<int>(descriptor), F_DUPFD_CLOEXEC, 0);
#else
  Q_UNUSED(descriptor);
#endif
}

ResetWitness::~ResetWitness() { drop(); }

// The source is left at -1 so exactly one object closes the descriptor.
ResetWitness::ResetWitness(ResetWitness&& other) noexcept : _fd(std::exchange(other._fd, -1)) {}

ResetWitness& ResetWitness::operator=(ResetWitness&& other) noexcept {
  if (this != &other) {
    // Closes any descriptor already held before taking the other's.
    drop();
    _fd = std::exchange(other._fd, -1);
  }
  return *this;
}

bool ResetWitness::closedByReset() const {
  if (_fd < 0) return false;
#if defined(Q_OS_LINUX)
  tcp_info info{};
  socklen_t size = sizeof info;
  // A failing getsockopt counts as no reset.
  return ::getsockopt(_fd, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 && info.tcpi_state == TCP_CLOSE;
#elif defined(Q_OS_MACOS)
  tcp_connection_info info{};
  socklen_t size = sizeof info;
  return ::getsockopt(_fd, IPPROTO_TCP, TCP_CONNECTION_INFO, &info, &size) == 0 && info.tcpi_state == TCPS_CLOSED;
#else
  return false;
#endif
}

void ResetWitness::drop() {
#if defined(Q_OS_LINUX) || defined(Q_OS_MACOS)
  if (_fd >= 0) ::close(_fd);
#endif
  // Reset to -1 so a second drop, or the destructor after drop, closes nothing.
  _fd = -1;
}

}  // namespace ostrel::ui::tools
