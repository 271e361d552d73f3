#include "ui/desktop/windows_service_channel.h"

#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <exception>
#include <poll.h>
#include <qcoro/qcorofuture.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "ui/foundation/pool_task.h"

// The service pipe is a Unix stream socket here. How the pipe client's native
// steps map onto it:
//
//   open the pipe            socket(AF_UNIX, SOCK_STREAM, non-blocking) + connect
//     success                → check the server's uid (SO_PEERCRED), then exchange
//     name/path not found    ← ENOENT, ENOTDIR, and ECONNREFUSED (a socket file
//                              nobody listens on): "pipe not found", no waiting
//     access denied          ← EACCES, EPERM
//     all instances busy     ← EAGAIN (the listen backlog is full): wait a
//                              little (20 ms, within the deadline) and retry
//     other status           ← any other errno, printed in hex
//   write / read + event     poll(POLLOUT / POLLIN) for the milliseconds left,
//     wait with time-out     then send(MSG_NOSIGNAL) / recv; a poll that runs
//                            out is the time-out (the socket is simply closed,
//                            no transfer is left pending on our buffer)
//   end of file, pipe        recv answering 0, ECONNRESET or EPIPE: the reply
//     disconnected/broken    has ended; on a write, EPIPE or ECONNRESET ends
//                            the writing and whatever the service left is read
//   close handle             close(fd), on every path
namespace ostrel::ui {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr int kChunkBytes = 64 * 1024;
constexpr milliseconds kBusyRetryPause(20);

const QString kAccessDenied = QStringLiteral("access to the Ostrel service pipe was denied");

QString hex(int status) { return QString::number(static_cast<unsigned>(status), 16); }

class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : _fd(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() {
    if (_fd >= 0) ::close(_fd);
  }
  int get() const { return _fd; }

 private:
  int _fd;
};

// Connects to the socket at `path`; answers the socket or the errno.
struct Opened {
  int fd = -1;
  int error = 0;
};

Opened openPipe(const QString& path, int remainingMs) {
  const QByteArray native = path.toLocal8Bit();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (native.size() >= static_cast<qsizetype>(sizeof(address.sun_path))) return {-1, ENAMETOOLONG};
  std::copy(native.begin(), native.end(), address.sun_path);

  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return {-1, errno};
  int rc;
  do {
    rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return {fd, 0};
  int error = errno;
  if (error == EINPROGRESS) {
    // Not seen for Unix sockets in practice; finish it within the deadline.
    pollfd waiting{fd, POLLOUT, 0};
    if (::poll(&waiting, 1, remainingMs) == 1) {
      socklen_t size = sizeof(error);
      if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
      if (error == 0) return {fd, 0};
    } else {
      error = EAGAIN;  // still queued: the pipe stays busy
    }
  }
  ::close(fd);
  return {-1, error};
}

// One read or write: timed out, or the errno (0 for success) and the count.
struct Io {
  bool timedOut = false;
  int error = 0;
  qsizetype transferred = 0;
};

template <class Transfer>
Io transfer(int fd, short events, const std::function<int()>& remainingMs, Transfer&& once) {
  for (;;) {
    pollfd ready{fd, events, 0};
    const int polled = ::poll(&ready, 1, remainingMs());
    if (polled < 0) {
      if (errno == EINTR) continue;
      return {false, errno, 0};
    }
    if (polled == 0) return {true, 0, 0};
    const ssize_t n = once();
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return {false, errno, 0};
    }
    return {false, 0, n};
  }
}

// Pipe calls block for up to two minutes: they get a pool of their own so they
// never starve the shared one. Never destroyed: a call still waiting at exit
// must not hold the process.
QThreadPool& pipeWorkers() {
  static QThreadPool* pool = [] {
    auto* p = new QThreadPool;
    p->setMaxThreadCount(32);
    return p;
  }();
  return *pool;
}

struct WorkerResult {
  WindowsPipeOutcome outcome;
  std::exception_ptr failure;
};

}  // namespace

int windowsServiceTimeLimitMs(const QString& method) {
  if (method == QLatin1String("start") || method == QLatin1String("reload")) return 45000;
  if (method == QLatin1String("installUpdate")) return 120000;
  return 20000;
}

QString windowsServicePipePath() { return underOstrelRoot(QStringLiteral("/run/ostrel/pipe")); }

std::optional<uid_t> socketPeerUid(int socketFd) {
  ucred credentials{};
  socklen_t size = sizeof(credentials);
  if (::getsockopt(socketFd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return std::nullopt;
  return credentials.uid;
}

bool isTrustedServiceUid(uid_t peer, uid_t self, bool allowOwnUser) {
  return peer == 0 || (allowOwnUser && peer == self);
}

WindowsServiceChannel::WindowsServiceChannel() : WindowsServiceChannel(Options{}) {}

WindowsServiceChannel::WindowsServiceChannel(Options options) : _options(std::move(options)) {}

const QStringList& WindowsServiceChannel::allowedMethods() {
  static const QStringList methods = {
      "prepare",      "start",        "reload",      "stop",   "isRunning",
      "setFallback",  "activeConfig", "networkState", "trafficBytes", "blockedBytes",
      "getSettings",  "setSettings",  "status",      "logs",   "installUpdate",
  };
  return methods;
}

QCoro::Task<Json> WindowsServiceChannel::invokeMethod(QString method, std::optional<Json> arguments) const {
  if (!allowedMethods().contains(method)) throw windowsServiceNotImplemented(method);
  const QByteArray request = encodeWindowsServiceRequest(method, arguments);
  const int limitMs = _options.timeLimitMs(method);

  // The worker gets copies only: the channel may go before the call ends.
  // (Built outside the co_await: g++ 12 mishandles temporaries inside one.)
  auto work = [channel = *this, method, request, limitMs]() -> WorkerResult {
    QThread::currentThread()->setObjectName(QStringLiteral("ostrel-service:") + method);
    try {
      return {channel._pipeRoundTrip(request, limitMs), nullptr};
    } catch (...) {
      return {{}, std::current_exception()};
    }
  };
  QFuture<WorkerResult> pending = runOnPool(pipeWorkers(), std::move(work));
  const WorkerResult result = co_await pending;
  if (result.failure) std::rethrow_exception(result.failure);
  co_return resolveWindowsPipeOutcome(result.outcome);
}

QCoro::Task<std::optional<Json>> WindowsServiceChannel::invokeMapMethod(QString method,
                                                                         std::optional<Json> arguments) const {
  auto call = invokeMethod(std::move(method), std::move(arguments));
  Json result = co_await call;
  if (result.is_null()) co_return std::nullopt;
  if (!result.is_object()) {
    throw MethodResultTypeError("service result of type " + std::string(result.type_name()) + " is not a map");
  }
  co_return result;
}

QCoro::Task<std::optional<Json>> WindowsServiceChannel::invokeListMethod(QString method,
                                                                          std::optional<Json> arguments) const {
  auto call = invokeMethod(std::move(method), std::move(arguments));
  Json result = co_await call;
  if (result.is_null()) co_return std::nullopt;
  if (!result.is_array()) {
    throw MethodResultTypeError("service result of type " + std::string(result.type_name()) + " is not a list");
  }
  co_return result;
}

template <>
std::optional<bool> WindowsServiceChannel::resultAs<bool>(const Json& result) {
  if (result.is_null()) return std::nullopt;
  if (!result.is_boolean()) {
    throw MethodResultTypeError("service result of type " + std::string(result.type_name()) + " is not a boolean");
  }
  return result.get<bool>();
}

template <>
std::optional<qint64> WindowsServiceChannel::resultAs<qint64>(const Json& result) {
  if (result.is_null()) return std::nullopt;
  if (result.is_number_unsigned() && result.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)) {
    return static_cast<qint64>(result.get<std::uint64_t>());
  }
  if (result.is_number_integer() && !result.is_number_unsigned()) return result.get<std::int64_t>();
  throw MethodResultTypeError("service result of type " + std::string(result.type_name()) + " is not an integer");
}

template <>
std::optional<QString> WindowsServiceChannel::resultAs<QString>(const Json& result) {
  if (result.is_null()) return std::nullopt;
  if (!result.is_string()) {
    throw MethodResultTypeError("service result of type " + std::string(result.type_name()) + " is not a string");
  }
  return jsonString(result);
}

WindowsPipeOutcome WindowsServiceChannel::_pipeRoundTrip(const QByteArray& request, int timeLimitMs) const {
  // A monotonic deadline: a change of the wall clock must not cut or stretch it.
  const auto deadline = steady_clock::now() + milliseconds(timeLimitMs);
  const std::function<int()> remainingMs = [deadline, timeLimitMs] {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - steady_clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, timeLimitMs));
  };

  for (;;) {
    const Opened opened = openPipe(_options.pipePath, remainingMs());
    if (opened.fd >= 0) {
      UniqueFd pipe(opened.fd);
      // Requests carry the account's configuration: only the real service may
      // have them, so the server is checked before a byte is written.
      const std::optional<uid_t> peer = _options.peerUid(pipe.get());
      if (!peer || !isTrustedServiceUid(*peer, ::geteuid(), _options.allowOwnUser)) {
        return WindowsPipeOutcome::failure(kServiceIoError, kAccessDenied);
      }
      return _exchange(pipe.get(), request, remainingMs);
    }
    switch (opened.error) {
      case EACCES:
      case EPERM:
        return WindowsPipeOutcome::failure(kServiceIoError, kAccessDenied);
      case ENOENT:
      case ENOTDIR:
      case ECONNREFUSED:
        return WindowsPipeOutcome::failure(kServiceUnavailable, QStringLiteral("Ostrel service pipe not found"));
      case EAGAIN: {
        const int left = remainingMs();
        if (left < 1) {
          return WindowsPipeOutcome::failure(kServiceTimeout, QStringLiteral("Ostrel service pipe stayed busy"));
        }
        // A socket cannot announce a free slot; look again shortly.
        std::this_thread::sleep_for(std::min(kBusyRetryPause, milliseconds(left)));
        continue;
      }
      default:
        return WindowsPipeOutcome::failure(
            kServiceIoError, QStringLiteral("opening the Ostrel service pipe failed (0x") + hex(opened.error) + ")");
    }
  }
}

WindowsPipeOutcome WindowsServiceChannel::_exchange(int socketFd, const QByteArray& request,
                                                    const std::function<int()>& remainingMs) {
  // #1 Write the whole request.
  qsizetype sent = 0;
  while (sent < request.size()) {
    const Io io = transfer(socketFd, POLLOUT, remainingMs, [&] {
      return ::send(socketFd, request.constData() + sent, static_cast<size_t>(request.size() - sent),
                    MSG_NOSIGNAL | MSG_DONTWAIT);
    });
    if (io.timedOut) {
      return WindowsPipeOutcome::failure(kServiceTimeout, QStringLiteral("Ostrel service did not answer in time (write)"));
    }
    // A service that hung up may still have left its answer (a refusal it
    // sends before reading everything): the read below takes it, or reports
    // the pipe closed without an answer.
    if (io.error == EPIPE || io.error == ECONNRESET) break;
    if (io.error != 0) {
      return WindowsPipeOutcome::failure(
          kServiceIoError, QStringLiteral("writing to the Ostrel service failed (0x") + hex(io.error) + ")");
    }
    sent += io.transferred;
  }

  // #2 Read up to the first line feed or the end of the stream.
  QByteArray reply;
  QByteArray chunk(kChunkBytes, Qt::Uninitialized);
  for (;;) {
    const Io io = transfer(socketFd, POLLIN, remainingMs,
                           [&] { return ::recv(socketFd, chunk.data(), kChunkBytes, MSG_DONTWAIT); });
    if (io.timedOut) {
      return WindowsPipeOutcome::failure(kServiceTimeout, QStringLiteral("Ostrel service did not answer in time (read)"));
    }
    if (io.error == ECONNRESET || io.error == EPIPE) break;  // the pipe broke: what came is the reply
    if (io.error != 0) {
      return WindowsPipeOutcome::failure(
          kServiceIoError, QStringLiteral("reading from the Ostrel service failed (0x") + hex(io.error) + ")");
    }
    if (io.transferred == 0) break;
    const QByteArrayView piece(chunk.constData(), io.transferred);
    reply.append(piece);
    if (piece.contains('\n')) break;
    // Checked only after a chunk without a line feed, so a chunk that carries
    // the line feed ends the read even past the limit.
    if (reply.size() > kWindowsServiceMaxMessageBytes) {
      return WindowsPipeOutcome::failure(kServiceProtocolError, QStringLiteral("service response is larger than 4 MiB"));
    }
  }

  // #3 Hand back every byte read; the decoder ignores what follows the line feed.
  if (reply.isEmpty()) {
    return WindowsPipeOutcome::failure(kServiceProtocolError,
                                       QStringLiteral("Ostrel service closed the pipe without an answer"));
  }
  return WindowsPipeOutcome::reply(std::move(reply));
}

}  // namespace ostrel::ui
