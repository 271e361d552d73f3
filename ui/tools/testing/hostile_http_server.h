// Test support: an HTTP peer on 127.0.0.1 that misbehaves on purpose (floods
// header lines, sends a huge head, resets the connection in the middle of a
// body). It runs on a thread of its own with plain blocking sockets, so a
// flood goes on while the client's event loop is watched, and it sees the
// moment the client stops reading: a send fails once the client has closed.
// Connections are served one after another; each runs the script after its
// request head has arrived. Test code only, POSIX.
#pragma once

#include <QString>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace ostrel::ui::tools::testing {

class HostileHttpServer {
 public:
  // One accepted connection, as the script sees it (on the server's thread).
  class Peer {
   public:
    Peer(int fd, const std::atomic<bool>& stop, std::atomic<long long>& sent) : _fd(fd), _stop(stop), _sent(sent) {}

    // Sends all of `bytes`; false once the client is gone or the server stops.
    bool send(std::string_view bytes) {
      while (!bytes.empty()) {
        if (_stop || !waitFor(POLLOUT)) return false;
        const ssize_t n = ::send(_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
        if (n <= 0) return false;
        _sent += n;
        bytes.remove_prefix(static_cast<size_t>(n));
      }
      return true;
    }
    // Ends the connection with a TCP reset in place of an orderly close.
    void reset() {
      const linger abortive{1, 0};
      ::setsockopt(_fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    }

   private:
    bool waitFor(short events) {
      pollfd entry{_fd, events, 0};
      while (!_stop) {
        const int ready = ::poll(&entry, 1, 20);
        if (ready > 0) return true;  // writable or broken: the send tells which
        if (ready < 0 && errno != EINTR) return false;
      }
      return false;
    }

    int _fd;
    const std::atomic<bool>& _stop;
    std::atomic<long long>& _sent;
  };

  using Script = std::function<void(Peer&)>;

  explicit HostileHttpServer(Script script) : _script(std::move(script)) {
    _listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (_listener < 0 || ::bind(_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(_listener, 8) != 0 || ::getsockname(_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      if (_listener >= 0) ::close(_listener);
      throw std::runtime_error("hostile server: listen failed");
    }
    _port = ntohs(address.sin_port);
    _thread = std::thread([this] { serve(); });
  }

  ~HostileHttpServer() {
    _stop = true;
    _thread.join();
    ::close(_listener);
  }

  HostileHttpServer(const HostileHttpServer&) = delete;
  HostileHttpServer& operator=(const HostileHttpServer&) = delete;

  QString url(const QString& path = QStringLiteral("/")) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(_port).arg(path);
  }
  // True while a script runs: a flood ends only when the client stops reading.
  bool scriptRunning() const { return _running; }
  long long bytesSent() const { return _sent; }

 private:
  void serve() {
    while (!_stop) {
      pollfd entry{_listener, POLLIN, 0};
      if (::poll(&entry, 1, 20) <= 0) continue;
      const int fd = ::accept(_listener, nullptr, nullptr);
      if (fd < 0) continue;
      if (readHead(fd)) {
        _running = true;
        Peer peer(fd, _stop, _sent);
        _script(peer);
        _running = false;
      }
      ::close(fd);
    }
  }

  // Reads up to the end of the request head; false when the client went first.
  bool readHead(int fd) {
    std::string head;
    char buffer[4096];
    while (!_stop && head.find("\r\n\r\n") == std::string::npos) {
      pollfd entry{fd, POLLIN, 0};
      if (::poll(&entry, 1, 20) <= 0) continue;
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return false;
      head.append(buffer, static_cast<size_t>(n));
    }
    return !_stop;
  }

  Script _script;
  int _listener = -1;
  quint16 _port = 0;
  std::thread _thread;
  std::atomic<bool> _stop{false};
  std::atomic<bool> _running{false};
  std::atomic<long long> _sent{0};
};

// Scripts.

// A status line, then header lines without end, as fast as the client reads.
inline void floodHeaderLines(HostileHttpServer::Peer& peer) {
  if (!peer.send("HTTP/1.1 200 OK\r\n")) return;
  const std::string lines = [] {
    std::string text;
    for (int i = 0; i < 64; ++i) text += "X-Flood: " + std::string(48, 'f') + "\r\n";
    return text;
  }();
  while (peer.send(lines)) {
  }
}

// A complete head of more than `bytes` bytes in header lines of 1 KiB, then a
// short body.
inline void sendHugeHead(HostileHttpServer::Peer& peer, size_t bytes) {
  std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n";
  for (int i = 0; head.size() <= bytes; ++i) head += "X-Big-" + std::to_string(i) + ": " + std::string(1000, 'h') + "\r\n";
  peer.send(head + "\r\nok");
}

// `bytes`, then an orderly close (the server closes once the script is done;
// the request was read whole, so the close is no reset).
inline HostileHttpServer::Script closeAfter(std::string bytes) {
  return [bytes = std::move(bytes)](HostileHttpServer::Peer& peer) { peer.send(bytes); };
}

// `head` and `bodyPart`, then a reset in place of the rest of the body.
// A reply cut by a reset inside its body, one per framing: the head, then
// part of the body (resetAfter sends them).
struct ResetFraming {
  const char* name;
  std::string head;
  std::string bodyPart;
};

inline const ResetFraming kResetFramings[] = {
    {"until the peer closes", "HTTP/1.1 200 OK\r\n\r\n", "0123456789"},
    {"length", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n", "0123456789"},
    {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", "64\r\n0123456789"},
};

inline HostileHttpServer::Script resetAfter(std::string head, std::string bodyPart) {
  return [head = std::move(head), bodyPart = std::move(bodyPart)](HostileHttpServer::Peer& peer) {
    if (!peer.send(head)) return;
    // The client has the head before the body starts: Qt's HTTP client and the
    // probe connection then both hold a reply in progress.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (peer.send(bodyPart)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    peer.reset();
  };
}

}  // namespace ostrel::ui::tools::testing
