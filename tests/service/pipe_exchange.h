// One exchange over the service's pipe as any client makes it: connect, write
// the request, read until the server closes. Writing and reading interleave,
// so a server that answers before it has read everything (an over-long
// request) is still heard. Plain POSIX: the client tool uses it too.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace ostrel::e2e {

// A connected socket to the pipe, left open for the caller, or -1.
inline int ConnectTo(const std::string& socketPath) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The server's whole answer on a connected socket (normally one line with its
// line feed), or why there is none. `sent` runs once the whole request is
// written.
inline std::expected<std::string, std::string> ExchangeOn(int fd, std::string_view request,
                                                          std::chrono::milliseconds limit,
                                                          const std::function<void()>& sent = {}) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  const auto failure = [](std::string what, int err) {
    return std::unexpected(what + ": " + std::strerror(err));
  };
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);

  size_t done = 0;
  bool writing = !request.empty();
  std::string reply;
  char buf[65536];
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::unexpected("no answer in time (read so far: " + reply + ")");
    pollfd p{fd, static_cast<short>(POLLIN | (writing ? POLLOUT : 0)), 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) return failure("poll", errno);
    if (ready <= 0) continue;
    if (writing && (p.revents & POLLOUT)) {
      const ssize_t n = ::send(fd, request.data() + done, request.size() - done, MSG_NOSIGNAL);
      if (n > 0) done += static_cast<size_t>(n);
      // A server that stopped reading has answered or gone; read what it said.
      if ((n < 0 && errno != EAGAIN && errno != EINTR) || done == request.size()) {
        writing = false;
        if (done == request.size() && sent) sent();
      }
    }
    if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
      if (n > 0) {
        reply.append(buf, static_cast<size_t>(n));
      } else if (n == 0) {
        return reply;
      } else if (errno != EAGAIN && errno != EINTR) {
        return failure("read (read so far: " + reply + ")", errno);
      }
    }
  }
}

// The server's whole answer (normally one line with its line feed), or why
// there is none.
inline std::expected<std::string, std::string> Exchange(const std::string& socketPath, std::string_view request,
                                                        std::chrono::milliseconds limit) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (socketPath.size() >= sizeof(address.sun_path)) return std::unexpected("socket path too long");
  std::memcpy(address.sun_path, socketPath.data(), socketPath.size());

  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(std::string("socket: ") + std::strerror(errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    return std::unexpected(std::string("connect: ") + std::strerror(errno));
  }
  return ExchangeOn(fd, request, limit);
}

}  // namespace ostrel::e2e
