// Test support: a small HTTP server on a loopback address of the test's choice
// (127.0.0.1, 127.0.0.2, …) that answers each request through a handler and
// records what it received. It lives on the test's event loop, so requests
// move only while the loop runs (awaitTask, runLoopUntil). Test code only.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <functional>
#include <map>
#include <utility>

namespace ostrel::ui::testing {

// The parsed head of one request; the stub never reads a body.
struct StubRequest {
  QByteArray method;
  QByteArray target;  // path with query
  QList<std::pair<QByteArray, QByteArray>> headers;

  // Target up to the first '?', or the whole target when it has none. query returns what follows
  // it.
  QByteArray path() const { return target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?')); }
  QByteArray query() const { return target.indexOf('?') < 0 ? QByteArray() : target.mid(target.indexOf('?') + 1); }
  // Value of the first header whose name matches case-insensitively; empty when none does.
  QByteArray header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
      if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    }
    return {};
  }
};

struct StubReply {
  using Headers = QList<std::pair<QByteArray, QByteArray>>;

  StubReply(int status = 200, Headers headers = {}, QByteArray body = {}, bool hang = false,
            std::function<bool()> holdUntil = {})
      : status(status), headers(std::move(headers)), body(std::move(body)), hang(hang),
        holdUntil(std::move(holdUntil)) {}

  int status;
  Headers headers;
  QByteArray body;
  bool hang;  // read the request, never answer
  // Set: the answer waits until this holds (looked at every few milliseconds).
  std::function<bool()> holdUntil;

  // The status 0 is never sent, because a hanging reply stops before answering.
  static StubReply hanging() { return StubReply(0, {}, {}, true); }
  // The reply carries only a Location header and an empty body.
  static StubReply redirect(int status, QByteArray location) { return StubReply(status, {{"Location", location}}); }
};

class HttpStub {
 public:
  using Handler = std::function<StubReply(const StubRequest&)>;

  // Port 0 lets the system choose a free port, which base() reports. A failed listen shows only
  // through isListening.
  explicit HttpStub(const QString& address = QStringLiteral("127.0.0.1")) {
    _server.listen(QHostAddress(address), 0);
    QObject::connect(&_server, &QTcpServer::newConnection, &_server, [this] { accept(); });
  }

  bool isListening() const { return _server.isListening(); }
  QString base() const {
    return QStringLiteral("http://%1:%2").arg(_server.serverAddress().toString()).arg(_server.serverPort());
  }
  QString url(const QString& path) const { return base() + path; }

  // Answers `path` (without query) through `handler`; other paths get 404.
  void on(const QByteArray& path, Handler handler) { _handlers[path] = std::move(handler); }
  void on(const QByteArray& path, StubReply reply) {
    _handlers[path] = [reply](const StubRequest&) { return reply; };
  }

  const QList<StubRequest>& requests() const { return _requests; }

 private:
  void accept() {
    // Drains every pending connection. Each socket deletes itself once it disconnects.
    while (QTcpSocket* socket = _server.nextPendingConnection()) {
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { read(socket); });
      QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
  }

  void read(QTcpSocket* socket) {
    QByteArray& buffer = _buffers[socket];
    buffer += socket->readAll();
    const auto end = buffer.indexOf("\r\n\r\n");
    // Waits for the blank line that ends the head. The "answered" property makes later data on the
    // same socket be ignored.
    if (end < 0 || socket->property("answered").toBool()) return;
    socket->setProperty("answered", true);
    // Splitting on '\n' leaves '\r' at line ends, which the trims below remove.
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    StubRequest request;
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.target = first.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
      const auto colon = lines[i].indexOf(':');
      // Header lines are split at the first colon, and both name and value are trimmed.
      if (colon > 0) request.headers.append({lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
    }
    _requests.append(request);
    _buffers.erase(socket);
    const auto handler = _handlers.find(request.path());
    // The handler is chosen by path without query; unknown paths get 404 "not found".
    const StubReply reply = handler == _handlers.end() ? StubReply(404, {}, "not found") : handler->second(request);
    if (reply.hang) return;
    // A held reply is polled every 2 ms by a timer owned by the socket, so the timer goes away
    // with the socket.
    if (reply.holdUntil && !reply.holdUntil()) {
      auto* wait = new QTimer(socket);
      QObject::connect(wait, &QTimer::timeout, socket, [this, socket, wait, reply] {
        if (!reply.holdUntil()) return;
        wait->stop();
        send(socket, reply);
      });
      wait->start(2);
      return;
    }
    send(socket, reply);
  }

  static void send(QTcpSocket* socket, const StubReply& reply) {
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " Stub\r\n";
    // Content-Length is taken from the body and the connection is marked close. The reply's own
    // headers follow.
    head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\nConnection: close\r\n";
    for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
    socket->write(head + "\r\n" + reply.body);
    // Qt writes out pending data before closing the connection.
    socket->disconnectFromHost();
  }

  QTcpServer _server;
  // Handlers keyed by path without query; calling on again replaces the entry.
  std::map<QByteArray, Handler> _handlers;
  // Partial request heads per socket until the blank line arrives.
  std::map<QTcpSocket*, QByteArray> _buffers;
  QList<StubRequest> _requests;
};

}  // namespace ostrel::ui::testing
