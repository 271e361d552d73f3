// Test support: a stand-in for one base of the provider's backend, an HTTP(S)
// server on 127.0.0.1 with scripted answers (status, headers, body, a delay
// before the head, a slow or cut-off body, a close without answer, a declared
// length of its own, gates the test opens) that records every request. A
// connection whose client went away ends even while its answer waits. Raw sockets on threads of its own, so stalls and cut bodies
// are exact; TLS through OpenSSL with a certificate made at test time. Test code
// only; link OpenSSL::SSL.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <openssl/ssl.h>
#include <poll.h>
#include <set>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/signature/test_pki.h"
#include "ui/foundation/testing/accept_loop.h"

namespace ostrel::ui::testing {

using HeaderList = QList<std::pair<QByteArray, QByteArray>>;

// A latch the test opens to let a waiting answer go on: it stands for a server
// that is silent until the test, between steps of VirtualTime, says otherwise.
class LoopbackGate {
 public:
  void open() { _open = true; }
  bool isOpen() const { return _open; }

 private:
  std::atomic<bool> _open{false};
};

// One scripted answer.
struct LoopbackReply {
  int status = 200;
  HeaderList headers;  // written in this order, after Content-Length
  QByteArray body;
  std::chrono::milliseconds headDelay{0};  // wait before the status line
  std::chrono::milliseconds bodyDelay{0};  // wait between the head and the body (a slow body)
  qsizetype cutBodyAt = -1;                // >= 0: close after this many body bytes
  bool closeWithoutAnswer = false;         // read the request, then close
  // "Content-Length" as written: none for the body's size, kNoLength for no
  // header. When it is not the body's size the body goes out chunked, so that
  // the client reads the whole scripted body whatever the header says.
  std::optional<qsizetype> declaredLength = std::nullopt;
  static constexpr qsizetype kNoLength = -1;
  std::shared_ptr<LoopbackGate> headGate = nullptr;  // set: the head waits until it opens
  // Set: the first `bodyBeforeGate` bytes go out with the head, the rest (or
  // the cut) once it opens.
  std::shared_ptr<LoopbackGate> bodyGate = nullptr;
  qsizetype bodyBeforeGate = 0;

  static LoopbackReply json(int status, QByteArray body, HeaderList headers = {}) {
    headers.prepend({"Content-Type", "application/json"});
    return {status, std::move(headers), std::move(body)};
  }
  // No head before the server goes away: stands for a base that never answers.
  static LoopbackReply stalled() {
    LoopbackReply reply;
    reply.headDelay = std::chrono::hours(1);
    return reply;
  }
  static LoopbackReply closing() {
    LoopbackReply reply;
    reply.closeWithoutAnswer = true;
    return reply;
  }
};

// What a server takes from its clients. A request past a bound is closed
// unanswered; a client silent for `readTimeout` (when not zero) too.
struct LoopbackLimits {
  qsizetype maxHeadBytes = 64 * 1024;
  qsizetype maxBodyBytes = 16 * 1024 * 1024;
  std::chrono::seconds readTimeout{0};
  bool keepRequests = true;  // false: requests() stays empty (a long-running server)
};

// One request as received.
struct LoopbackRequest {
  QByteArray method;
  QByteArray target;   // path with query
  HeaderList headers;  // in order, names as sent
  QByteArray body;

  QByteArray path() const { return target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?')); }
  // The first header of that name (case-insensitive), or a null array.
  QByteArray header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
      if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    }
    return {};
  }
};

// A throw-away CA and a server certificate for 127.0.0.1 that it signed.
struct LoopbackTlsIdentity {
  platform::signature::testing::Identity ca;
  platform::signature::testing::Identity server;

  static LoopbackTlsIdentity make(const std::string& name) {
    namespace pki = platform::signature::testing;
    LoopbackTlsIdentity tls{pki::NewRoot(name + " CA"), {}};
    pki::CertOptions options;
    options.tlsServerName = "IP:127.0.0.1";
    tls.server = pki::Issue(pki::Name{{{"CN", "127.0.0.1"}}}, &tls.ca, options);
    return tls;
  }
  QByteArray caPem() const { return QByteArray::fromStdString(ca.CertPem()); }
};

class LoopbackBackend {
 public:
  // Plain HTTP, or HTTPS with `tls`'s server certificate.
  explicit LoopbackBackend(const LoopbackTlsIdentity* tls = nullptr) {
    std::signal(SIGPIPE, SIG_IGN);  // a client that went away must not end the test program
    if (tls) {
      _tls = SSL_CTX_new(TLS_server_method());
      if (!_tls || SSL_CTX_use_certificate(_tls, tls->server.cert.get()) != 1 ||
          SSL_CTX_use_PrivateKey(_tls, tls->server.key.get()) != 1) {
        throw std::runtime_error("loopback backend: TLS set-up failed");
      }
    }
    _listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (::bind(_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(_listener, 64) != 0 ||
        ::getsockname(_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe2(_wake, O_CLOEXEC) != 0) {
      throw std::runtime_error("loopback backend: listen failed");
    }
    _port = ntohs(address.sin_port);
    _acceptor = std::thread([this] { acceptLoop(); });
  }

  LoopbackBackend(const LoopbackBackend&) = delete;
  LoopbackBackend& operator=(const LoopbackBackend&) = delete;

  ~LoopbackBackend() {
    {
      std::lock_guard lock(_mu);
      _stopping = true;
      for (int fd : _open) ::shutdown(fd, SHUT_RDWR);  // unblocks reads of every connection
    }
    _stopped.notify_all();
    (void)!::write(_wake[1], "x", 1);
    _acceptor.join();
    for (std::thread& connection : _connections) connection.join();
    ::close(_listener);
    ::close(_wake[0]);
    ::close(_wake[1]);
    if (_tls) SSL_CTX_free(_tls);
  }

  // "http://127.0.0.1:PORT" or "https://…".
  QString base() const {
    return QStringLiteral("%1://127.0.0.1:%2").arg(_tls ? "https" : "http").arg(_port);
  }

  // Queues an answer for `method` and `path` (without query); the last queued
  // answer repeats until another is queued. Unscripted requests get 404
  // {"error":"not_found"}.
  void on(const QByteArray& method, const QByteArray& path, LoopbackReply reply) {
    std::lock_guard lock(_mu);
    Script& script = _scripts[{method, path}];
    if (script.lastServed) script.replies.clear();
    script.lastServed = false;
    script.handler = nullptr;
    script.replies.push_back(std::move(reply));
  }

  // From now on answers every `method` `path` with `reply`, dropping answers
  // queued before that were never taken (a table test's previous row).
  void always(const QByteArray& method, const QByteArray& path, LoopbackReply reply) {
    std::lock_guard lock(_mu);
    Script& script = _scripts[{method, path}];
    script.replies.clear();
    script.replies.push_back(std::move(reply));
    script.lastServed = false;
    script.handler = nullptr;
  }

  // From now on answers every `method` `path` with what `answer` makes of the
  // request (called on the connection's thread, never under the server's lock).
  void handle(const QByteArray& method, const QByteArray& path,
              std::function<LoopbackReply(const LoopbackRequest&)> answer) {
    std::lock_guard lock(_mu);
    Script& script = _scripts[{method, path}];
    script.replies.clear();
    script.lastServed = false;
    script.handler = std::move(answer);
  }

  // What the server answers `request` (its method and path pick the script),
  // as it does over a connection: the next queued answer is taken.
  LoopbackReply answer(const LoopbackRequest& request) {
    std::unique_lock lock(_mu);
    auto found = _scripts.find({request.method, request.path()});
    if (found != _scripts.end() && found->second.handler) {
      const auto handler = found->second.handler;
      lock.unlock();
      return handler(request);
    }
    if (found == _scripts.end() || found->second.replies.empty()) {
      return LoopbackReply::json(404, R"({"error":"not_found"})");
    }
    Script& script = found->second;
    LoopbackReply reply = script.replies.front();
    if (script.replies.size() > 1) {
      script.replies.pop_front();
    } else {
      script.lastServed = true;
    }
    return reply;
  }

  // Tells `observer` of each request answered over a connection and the status
  // it got (on the connection's thread, never under the server's lock).
  void setObserver(std::function<void(const LoopbackRequest&, int status)> observer) {
    std::lock_guard lock(_mu);
    _observer = std::move(observer);
  }

  void setLimits(LoopbackLimits limits) {
    std::lock_guard lock(_mu);
    _limits = limits;
  }

  QList<LoopbackRequest> requests() {
    std::lock_guard lock(_mu);
    // A list of its own, copied under the lock: a shared one would be copied
    // on the caller's first write while the server thread appends.
    QList<LoopbackRequest> copy = _requests;
    copy.detach();
    return copy;
  }
  int hits() {
    std::lock_guard lock(_mu);
    return static_cast<int>(_requests.size());
  }
  // Connections accepted and not yet closed by this server.
  int openConnections() {
    std::lock_guard lock(_mu);
    return static_cast<int>(_open.size());
  }
  int hits(const QByteArray& method, const QByteArray& path) {
    std::lock_guard lock(_mu);
    int count = 0;
    for (const LoopbackRequest& request : _requests) count += request.method == method && request.path() == path;
    return count;
  }

 private:
  // One accepted connection: plain socket or TLS over it.
  struct Stream {
    int fd;
    SSL* ssl = nullptr;

    ~Stream() {
      if (ssl) SSL_free(ssl);
    }
    qsizetype read(char* into, qsizetype size) {
      if (ssl) return SSL_read(ssl, into, static_cast<int>(size));
      return ::recv(fd, into, static_cast<size_t>(size), 0);
    }
    bool write(const QByteArray& bytes) {
      qsizetype sent = 0;
      while (sent < bytes.size()) {
        const qsizetype left = bytes.size() - sent;
        const qsizetype n = ssl ? SSL_write(ssl, bytes.constData() + sent, static_cast<int>(left))
                                : ::send(fd, bytes.constData() + sent, static_cast<size_t>(left), MSG_NOSIGNAL);
        if (n <= 0) return false;  // the client went away
        sent += n;
      }
      return true;
    }
  };

  void acceptLoop() {
    for (int fd; (fd = acceptUnlessWoken(_listener, _wake[0])) >= 0;) {
      std::vector<std::thread> ended;
      {
        std::lock_guard lock(_mu);
        if (_stopping) {
          ::close(fd);
          return;
        }
        // Threads of closed connections are joined as new ones come, so a
        // server that runs for hours keeps no more than it serves.
        for (auto it = _connections.begin(); it != _connections.end();) {
          if (_ended.erase(it->get_id())) {
            ended.push_back(std::move(*it));
            it = _connections.erase(it);
          } else {
            ++it;
          }
        }
        _open.insert(fd);
        _connections.emplace_back([this, fd] {
          serve(fd);
          std::lock_guard inner(_mu);
          _open.erase(fd);
          ::close(fd);
          _ended.insert(std::this_thread::get_id());
        });
      }
      for (std::thread& thread : ended) thread.join();
    }
  }

  void serve(int fd) {
    Stream stream{fd};
    if (const auto timeout = limits().readTimeout; timeout.count() > 0) {
      const timeval limit{static_cast<time_t>(timeout.count()), 0};
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
      ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
    }
    if (_tls) {
      stream.ssl = SSL_new(_tls);
      SSL_set_fd(stream.ssl, fd);
      if (SSL_accept(stream.ssl) != 1) return;  // e.g. a client that does not trust us
    }
    std::optional<LoopbackRequest> request = readRequest(stream);
    if (!request) return;
    LoopbackReply reply = answer(*request);
    if (const auto observer = observerNow()) observer(*request, reply.status);
    if (reply.closeWithoutAnswer || !waitUnlessGone(fd, reply.headDelay) || !waitUnlessGone(fd, reply.headGate)) {
      return;
    }
    const bool chunked = reply.declaredLength && *reply.declaredLength != reply.body.size();
    const qsizetype declared = reply.declaredLength.value_or(reply.body.size());
    QByteArray head = QByteArray("HTTP/1.1 ") + QByteArray::number(reply.status) + " Scripted\r\n";
    if (declared != LoopbackReply::kNoLength) head += "Content-Length: " + QByteArray::number(declared) + "\r\n";
    if (chunked) head += "Transfer-Encoding: chunked\r\n";
    head += "Connection: close\r\n";
    for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
    head += "\r\n";
    const QByteArray body = reply.cutBodyAt >= 0 ? reply.body.left(reply.cutBodyAt) : reply.body;
    const auto send = [&](const QByteArray& part) {
      if (!chunked || part.isEmpty()) return stream.write(part);
      return stream.write(QByteArray::number(part.size(), 16) + "\r\n" + part + "\r\n");
    };
    const qsizetype before = reply.bodyGate ? qMin(reply.bodyBeforeGate, body.size()) : body.size();
    if (!stream.write(head) || !waitUnlessGone(fd, reply.bodyDelay) || !send(body.left(before)) ||
        !waitUnlessGone(fd, reply.bodyGate) || !send(body.mid(before))) {
      return;
    }
    if (reply.cutBodyAt >= 0) return;
    if (chunked) stream.write("0\r\n\r\n");
    if (stream.ssl) SSL_shutdown(stream.ssl);
  }

  LoopbackLimits limits() {
    std::lock_guard lock(_mu);
    return _limits;
  }
  std::function<void(const LoopbackRequest&, int)> observerNow() {
    std::lock_guard lock(_mu);
    return _observer;
  }

  // Reads the head and a Content-Length body within the limits, and records
  // the request.
  std::optional<LoopbackRequest> readRequest(Stream& stream) {
    const LoopbackLimits bounds = limits();
    QByteArray data;
    char buffer[4096];
    qsizetype headEnd = -1;
    while ((headEnd = data.indexOf("\r\n\r\n")) < 0) {
      if (data.size() > bounds.maxHeadBytes) return std::nullopt;
      const qsizetype n = stream.read(buffer, sizeof(buffer));
      if (n <= 0) return std::nullopt;
      data.append(buffer, n);
    }
    if (headEnd > bounds.maxHeadBytes) return std::nullopt;
    LoopbackRequest request;
    const QList<QByteArray> lines = data.left(headEnd).split('\n');
    const QList<QByteArray> start = lines.value(0).trimmed().split(' ');
    request.method = start.value(0);
    request.target = start.value(1);
    qsizetype length = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
      const qsizetype colon = lines[i].indexOf(':');
      if (colon < 0) continue;
      const QByteArray name = lines[i].left(colon).trimmed();
      const QByteArray value = lines[i].mid(colon + 1).trimmed();
      request.headers.append({name, value});
      if (name.compare("content-length", Qt::CaseInsensitive) == 0) length = value.toLongLong();
    }
    if (length > bounds.maxBodyBytes) return std::nullopt;
    request.body = data.mid(headEnd + 4);
    while (request.body.size() < length) {
      const qsizetype n = stream.read(buffer, sizeof(buffer));
      if (n <= 0) return std::nullopt;
      request.body.append(buffer, n);
    }
    std::lock_guard lock(_mu);
    if (bounds.keepRequests) _requests.append(request);
    return request;
  }

  // Waits `duration`, then for `gate` to open (when given); false when the
  // server stops or the client on `fd` goes away first.
  bool waitUnlessGone(int fd, std::chrono::milliseconds duration, const std::shared_ptr<LoopbackGate>& gate = {}) {
    const auto end = std::chrono::steady_clock::now() + duration;
    std::unique_lock lock(_mu);
    for (;;) {
      if (_stopping) return false;
      const auto now = std::chrono::steady_clock::now();
      if (now >= end && (!gate || gate->isOpen())) return true;
      if (clientGone(fd)) return false;
      // Short slices: neither a gate nor a closing client wakes this thread.
      const auto slice = std::chrono::milliseconds(5);
      _stopped.wait_for(lock, now >= end ? slice : std::min<std::chrono::steady_clock::duration>(slice, end - now));
    }
  }
  bool waitUnlessGone(int fd, const std::shared_ptr<LoopbackGate>& gate) {
    return waitUnlessGone(fd, std::chrono::milliseconds(0), gate);
  }

  // The client closed or reset its side (it sends nothing while it waits).
  static bool clientGone(int fd) {
    pollfd watch{fd, POLLRDHUP, 0};
    return ::poll(&watch, 1, 0) > 0 && (watch.revents & (POLLRDHUP | POLLHUP | POLLERR));
  }

  SSL_CTX* _tls = nullptr;
  int _listener = -1;
  int _wake[2] = {-1, -1};
  quint16 _port = 0;
  std::thread _acceptor;
  std::mutex _mu;
  std::condition_variable _stopped;
  bool _stopping = false;
  std::set<int> _open;
  std::vector<std::thread> _connections;  // joined at the end; guarded by _mu while running
  std::set<std::thread::id> _ended;       // connections whose thread is done, still to join
  LoopbackLimits _limits;
  std::function<void(const LoopbackRequest&, int)> _observer;
  struct Script {
    std::deque<LoopbackReply> replies;
    bool lastServed = false;  // the one left has answered: a newly queued one replaces it
    std::function<LoopbackReply(const LoopbackRequest&)> handler;  // set: answers every request
  };
  std::map<std::pair<QByteArray, QByteArray>, Script> _scripts;
  QList<LoopbackRequest> _requests;
};

}  // namespace ostrel::ui::testing
