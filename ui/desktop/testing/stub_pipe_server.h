// Test support: a stand-in for the service's end of the pipe, a Unix socket
// server on its own thread, and a temporary OSTREL_ROOT to put it under.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <atomic>
#include <condition_variable>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "ui/foundation/ostrel_root.h"
#include "ui/foundation/testing/accept_loop.h"

namespace ostrel::ui::testing {

// Points OSTREL_ROOT at a temporary tree with run/ostrel in it, before anything
// reads it. Answers the root.
inline const QString& useTemporaryOstrelRoot() {
  static QTemporaryDir dir;
  static const QString root = [] {
    qputenv("OSTREL_ROOT", dir.path().toLocal8Bit());
    QDir().mkpath(dir.path() + "/run/ostrel");
    if (ostrelRoot() != dir.path()) throw std::logic_error("OSTREL_ROOT was read before the test set it");
    return dir.path();
  }();
  return root;
}

class StubPipeServer {
 public:
  // What the server does with one accepted connection.
  using Handler = std::function<void(int fd, StubPipeServer& server)>;

  // Binds and listens at `path` (replacing a stale file); nothing is accepted
  // before serve().
  explicit StubPipeServer(QString path, int backlog = 16) : _path(std::move(path)) {
    ::unlink(_path.toLocal8Bit().constData());
    _listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray native = _path.toLocal8Bit();
    std::copy(native.begin(), native.end(), address.sun_path);
    if (::bind(_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(_listener, backlog) != 0) {
      throw std::runtime_error("stub pipe server: bind/listen failed");
    }
    if (::pipe2(_wake, O_CLOEXEC) != 0) throw std::runtime_error("stub pipe server: pipe failed");
  }

  StubPipeServer(const StubPipeServer&) = delete;
  StubPipeServer& operator=(const StubPipeServer&) = delete;

  ~StubPipeServer() {
    {
      std::lock_guard lock(_mu);
      _stopping = true;
    }
    _stopped.notify_all();
    (void)!::write(_wake[1], "x", 1);
    if (_thread.joinable()) _thread.join();
    ::close(_listener);
    ::close(_wake[0]);
    ::close(_wake[1]);
    ::unlink(_path.toLocal8Bit().constData());
  }

  // Accepts connections one after another on a thread and runs `handler` on
  // each; the connection is closed when the handler returns.
  void serve(Handler handler) {
    _thread = std::thread([this, handler = std::move(handler)] {
      for (int fd; (fd = acceptUnlessWoken(_listener, _wake[0])) >= 0;) {
        _connections++;
        handler(fd, *this);
        ::close(fd);
      }
    });
  }

  // Reads the request line (up to its line feed or the end of the stream) and
  // records it.
  QByteArray readRequest(int fd) {
    QByteArray line;
    char c;
    while (::recv(fd, &c, 1, 0) == 1) {
      line.append(c);
      if (c == '\n') break;
    }
    std::lock_guard lock(_mu);
    _requests.append(line);
    return line;
  }

  static void writeAll(int fd, const QByteArray& bytes) {
    qsizetype sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = ::send(fd, bytes.constData() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;  // the client went away
      sent += n;
    }
  }

  // Blocks the handler until the server is destroyed.
  void holdUntilStopped() {
    std::unique_lock lock(_mu);
    _stopped.wait(lock, [this] { return _stopping; });
  }

  // A handler that reads the request, writes `reply` and closes.
  static Handler replying(QByteArray reply) {
    return [reply](int fd, StubPipeServer& server) {
      server.readRequest(fd);
      writeAll(fd, reply);
    };
  }

  int listener() const { return _listener; }
  int connections() const { return _connections; }
  QList<QByteArray> requests() {
    std::lock_guard lock(_mu);
    return _requests;
  }

 private:
  QString _path;
  int _listener = -1;
  int _wake[2] = {-1, -1};
  std::thread _thread;
  std::atomic<int> _connections{0};
  std::mutex _mu;
  std::condition_variable _stopped;
  bool _stopping = false;
  QList<QByteArray> _requests;
};

}  // namespace ostrel::ui::testing
