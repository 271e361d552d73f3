/*
 * Runs one HTTP/1.1 connection for the probes. connect() creates the shared connection and hands
 * it to onCreated before opening, so the caller can close it mid-open, and open() waits for the
 * TCP connect or the TLS handshake under a connect timer. attach() then routes socket signals
 * through weak pointers to onData, onEnd and onError, and get() runs one exchange at a time: it
 * writes the request, feeds arriving bytes to a ReplyParser under an idle timer, and settles the
 * exchange's pending result through finish() or fail(). close() is the one teardown path: it runs
 * once, releases the socket and fails whatever waits with the stored error or cancellation.
 */
#include "ui/tools/raw_http_connection.h"

#include <QMetaEnum>
#include <QSslSocket>
#include <QTcpSocket>
#include <utility>

#include "ui/tools/tools_clock.h"
#include "ui/tools/tools_errors.h"

namespace ostrel::ui::tools {
namespace {

const QByteArray kHttp11 = QByteArrayLiteral("http/1.1");

// A socket's failure by its error's name ("ConnectionRefusedError").
std::exception_ptr socketFailure(QAbstractSocket::SocketError error) {
  // valueToKey gives null for a value outside the enum, and the name then falls back to
  // "UnknownSocketError".
  const char* name = QMetaEnum::fromType<QAbstractSocket::SocketError>().valueToKey(error);
  return std::make_exception_ptr(RawProbeFailure(QString::fromLatin1(name ? name : "UnknownSocketError")));
}

std::exception_ptr cancelled() { return std::make_exception_ptr(ToolsError(ToolsErrorKind::cancelled)); }

// What a caller of `get` sees: a format error as its code.
std::exception_ptr asExchangeFailure(const std::exception_ptr& failure) {
  // Only a ReplyFormatError is rewritten, into a RawProbeFailure carrying its code, e.g.
  // "header_line" for a header line without a colon; anything else goes through asProbeFailure.
  try {
    std::rethrow_exception(failure);
  } catch (const ReplyFormatError& error) {
    return std::make_exception_ptr(RawProbeFailure(error.code()));
  } catch (...) {
    return asProbeFailure(failure);
  }
}

void armTimer(QTimer& timer, double seconds) {
  // Starting a running QTimer restarts it with the new interval, so each call pushes the deadline
  // out again.
  timer.start(timerMilliseconds(toolsDuration(seconds)));
}

template <class T>
QCoro::Task<T> failedTask(std::exception_ptr failure) {
  // Lets get() report a refusal through the same awaited result as a real exchange instead of
  // throwing at the call.
  return PendingResult<T>::failed(std::move(failure)).result();
}

}  // namespace

RawHttpConnection::RawHttpConnection(Origin origin) : _origin(std::move(origin)) {
  // Both timers mark deadlines that must fire once and close to the time asked for.
  for (QTimer* timer : {&_connectTimer, &_idleTimer}) {
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
  }
}

RawHttpConnection::~RawHttpConnection() {
  // Nobody awaits a connection that is gone: only the socket is let go.
  _closed = true;
  stopListening();
  if (_socket) _socket->abort();
  _resetWitness.drop();
}

QCoro::Task<std::shared_ptr<RawHttpConnection>> RawHttpConnection::connect(QUrl url,
                                                                           std::optional<QSslConfiguration> tls,
                                                                           OnCreated onCreated,
                                                                           double timeoutSeconds) {
  std::shared_ptr<RawHttpConnection> connection(new RawHttpConnection(Origin::of(url)));
  // The callback sees the connection before anything is awaited, so the caller can keep it and
  // close it while it is still opening.
  if (onCreated) onCreated(connection);
  // Bound first: g++ 12 mishandles temporaries inside a co_await.
  QCoro::Task<void> opening = connection->open(url.host(), std::move(tls), timeoutSeconds);
  co_await opening;
  co_return connection;
}

QCoro::Task<void> RawHttpConnection::open(QString host, std::optional<QSslConfiguration> tls,
                                          double timeoutSeconds) {
  // A connection closed before opening fails with its stored error, or else with cancellation.
  if (_closed) std::rethrow_exception(_error ? _error : cancelled());
  PendingResult<void> wait;
  // Lets close() fail the pending connect wait; it reads _error, so a timeout is reported as a
  // timeout and not as cancellation.
  _abortHook = [this, wait]() mutable { wait.fail(_error ? _error : cancelled()); };
  const std::weak_ptr<RawHttpConnection> weak = weak_from_this();
  // The timer itself is the receiver and the lambda holds only a weak pointer, so a timeout firing
  // after the connection is gone does nothing. A timeout becomes the error only when none is
  // stored yet; close() then runs the abort hook.
  QObject::connect(&_connectTimer, &QTimer::timeout, &_connectTimer, [weak] {
    const auto self = weak.lock();
    if (!self || self->_closed) return;
    if (!self->_error) self->_error = std::make_exception_ptr(ToolsError(ToolsErrorKind::timeout));
    self->close();
  });
  armTimer(_connectTimer, timeoutSeconds);

  // Every connection made during opening uses this receiver, so dropping it disconnects them all
  // together.
  _listening.reset(new QObject);
  QObject* listening = _listening.get();
  if (_origin.scheme == QLatin1String("https")) {
    auto* socket = new QSslSocket;
    _socket.reset(socket);
    QSslConfiguration config = tls.value_or(QSslConfiguration::defaultConfiguration());
    // ALPN offers only http/1.1; a server choosing anything else is refused once the handshake is
    // done.
    config.setAllowedNextProtocols({kHttp11});
    socket->setSslConfiguration(config);
    // Over TLS the wait ends on encrypted, not connected, so the handshake counts toward the
    // connect timeout.
    QObject::connect(socket, &QSslSocket::encrypted, listening, [wait]() mutable { wait.complete(); });
  } else {
    auto* socket = new QTcpSocket;
    _socket.reset(socket);
    QObject::connect(socket, &QAbstractSocket::connected, listening, [wait]() mutable { wait.complete(); });
  }
  // Any socket error while opening fails the wait with the error's name, e.g.
  // SslHandshakeFailedError.
  QObject::connect(_socket.get(), &QAbstractSocket::errorOccurred, listening,
                   [wait](QAbstractSocket::SocketError error) mutable { wait.fail(socketFailure(error)); });
  if (auto* ssl = qobject_cast<QSslSocket*>(_socket.get())) {
    ssl->connectToHostEncrypted(host, static_cast<quint16>(_origin.port));
  } else {
    _socket->connectToHost(host, static_cast<quint16>(_origin.port));
  }

  // The failure is caught so the timer and the hook are cleared before the connection is closed
  // and the failure rethrown.
  std::exception_ptr failure;
  try {
    QCoro::Task<void> waiting = wait.result();
    co_await waiting;
  } catch (...) {
    failure = std::current_exception();
  }
  _connectTimer.stop();
  _abortHook = nullptr;
  // A close that did not fail the wait still ends the open, with the stored error or cancellation.
  if (!failure && _closed) failure = _error ? _error : cancelled();
  if (failure) {
    close();
    std::rethrow_exception(failure);
  }
  if (auto* ssl = qobject_cast<QSslSocket*>(_socket.get())) {
    const QByteArray protocol = ssl->sslConfiguration().nextNegotiatedProtocol();
    // An empty protocol means nothing was negotiated and is accepted; a server choosing "h2" fails
    // with the code "alpn_h2".
    if (!protocol.isEmpty() && protocol != kHttp11) {
      close();
      throw RawProbeFailure(QStringLiteral("alpn_") + QString::fromLatin1(protocol));
    }
  }
  // Measurements want every byte on the wire at once; where the option is
  // refused the connection works all the same.
  _socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
  attach();
}

void RawHttpConnection::stopListening() {
  if (!_listening) return;
  // Disconnected now: the receiver itself goes only with the event loop.
  if (_socket) QObject::disconnect(_socket.get(), nullptr, _listening.get(), nullptr);
  QObject::disconnect(&_idleTimer, nullptr, _listening.get(), nullptr);
  _listening.reset();
}

void RawHttpConnection::attach() {
  // Drops the opening phase's receiver so its connected, encrypted and error handlers stop firing
  // before the exchange handlers go in.
  stopListening();
  _listening.reset(new QObject);
  QObject* listening = _listening.get();
  const std::weak_ptr<RawHttpConnection> weak = weak_from_this();
  // Wraps a member so each signal first locks the weak pointer; once the last owner is gone the
  // signal is ignored.
  auto on = [weak](auto member) {
    return [weak, member](auto... args) {
      if (const auto self = weak.lock()) ((*self).*member)(args...);
    };
  };
  QObject::connect(_socket.get(), &QIODevice::readyRead, listening, on(&RawHttpConnection::onData));
  QObject::connect(_socket.get(), &QIODevice::bytesWritten, listening, [weak](qint64) {
    const auto self = weak.lock();
    // writeMore resumes from bytesWritten only while an earlier write was left unfinished.
    if (self && !self->_closed && self->_writeNotices) self->writeMore();
  });
  QObject::connect(_socket.get(), &QAbstractSocket::disconnected, listening, on(&RawHttpConnection::onEnd));
  QObject::connect(_socket.get(), &QAbstractSocket::errorOccurred, listening, on(&RawHttpConnection::onError));
  // Fails the exchange with a timeout when no byte arrives within the idle window.
  QObject::connect(&_idleTimer, &QTimer::timeout, listening, [weak] {
    const auto self = weak.lock();
    if (self && !self->_closed) self->fail(std::make_exception_ptr(ToolsError(ToolsErrorKind::timeout)));
  });
  _writeNotices = false;
  _attached = true;
  // Bound to the descriptor now, so onEnd can ask whether the peer ended the connection by reset.
  _resetWitness = ResetWitness(_socket->socketDescriptor());
  // Bytes that came with the handshake are not lost.
  if (_socket->bytesAvailable() > 0) onData();
}

QCoro::Task<RawHttpReply> RawHttpConnection::get(const QUrl& url, bool keepBody, const RequestHeaders& headers,
                                                 qint64 maxBodyBytes, double timeoutSeconds) {
  // Refusals come back as failed tasks rather than exceptions; only one exchange runs at a time,
  // so a second get while one is pending fails as "busy".
  if (_closed || !_attached) return failedTask<RawHttpReply>(std::make_exception_ptr(RawProbeFailure("closed")));
  if (_exchange) return failedTask<RawHttpReply>(std::make_exception_ptr(RawProbeFailure("busy")));
  QByteArray request;
  try {
    // Any RawProbeFailure from building the request, such as a header name holding a space, is
    // reported with the code "request".
    request = buildRequest(url, headers);
  } catch (const RawProbeFailure&) {
    return failedTask<RawHttpReply>(std::make_exception_ptr(RawProbeFailure("request")));
  }
  auto exchange = std::make_shared<Exchange>(Exchange{ReplyParser(maxBodyBytes, keepBody), SystemToolsClock::now(),
                                                      PendingResult<RawHttpReply>(), std::nullopt});
  _exchange = exchange;
  // The timeout covers each quiet spell: onData re-arms it on every chunk, so a slow but steady
  // body does not time out.
  _idleTimeout = timeoutSeconds;
  armIdle();
  _pendingWrite = std::move(request);
  _writeOffset = 0;
  exchange->start = SystemToolsClock::now();  // the timing starts with the first byte written
  writeMore();
  return exchange->completion.result();
}

void RawHttpConnection::writeMore() {
  if (_closed || !_socket) return;
  // Writes until the socket takes no more; a zero write leaves the rest pending and sets
  // _writeNotices so bytesWritten resumes it, a negative one fails the exchange with the socket
  // error's name.
  while (_writeOffset < _pendingWrite.size()) {
    const qint64 written = _socket->write(_pendingWrite.constData() + _writeOffset, _pendingWrite.size() - _writeOffset);
    if (written < 0) {
      fail(socketFailure(_socket->error()));
      return;
    }
    if (written == 0) {
      _writeNotices = true;
      return;
    }
    _writeOffset += written;
  }
  _writeNotices = false;
  _pendingWrite.clear();
  _writeOffset = 0;
}

void RawHttpConnection::armIdle() { armTimer(_idleTimer, _idleTimeout); }

void RawHttpConnection::onData() {
  if (_closed || !_attached) return;
  const double arrival = SystemToolsClock::now();
  const auto self = shared_from_this();  // a reply's awaiter may drop the last owner
  const QByteArray bytes = _socket->readAll();
  // An empty read is ignored, so a readyRead without bytes never sets the first-byte time.
  if (bytes.isEmpty()) return;
  if (!_exchange) {
    // Bytes arriving with no exchange open close the connection as "unsolicited_data".
    fail(std::make_exception_ptr(RawProbeFailure(QStringLiteral("unsolicited_data"))));
    return;
  }
  const std::shared_ptr<Exchange> exchange = _exchange;
  // Only the first chunk sets the time to first byte; the arrival time is read before readAll, so
  // reading and parsing are not counted.
  if (!exchange->firstByte) exchange->firstByte = arrival;
  armIdle();
  try {
    exchange->parser.add(bytes);
  } catch (...) {
    // Parser errors, such as a format error or a body past the maximum, fail the exchange and
    // close the connection.
    fail(std::current_exception());
    return;
  }
  if (exchange->parser.done()) finish(false);
}

void RawHttpConnection::onEnd() {
  if (_closed || !_attached) return;
  const auto self = shared_from_this();
  onData();  // what came before the end belongs to the reply
  if (_closed) return;
  // Order matters: a reset fails even when the parser could end at close; otherwise a reply whose
  // end is marked by the close finishes, unreusable, and any other end fails as
  // "connection_closed".
  if (_resetWitness.closedByReset()) {
    fail(socketFailure(QAbstractSocket::RemoteHostClosedError));
  } else if (_exchange && _exchange->parser.closed()) {
    finish(true);
  } else {
    fail(std::make_exception_ptr(RawProbeFailure(QStringLiteral("connection_closed"))));
  }
}

void RawHttpConnection::onError(QAbstractSocket::SocketError error) {
  if (_closed || !_attached) return;
  // The peer's close goes through onEnd, so a reply that ends with the close still completes.
  if (error == QAbstractSocket::RemoteHostClosedError) {
    onEnd();
  } else {
    fail(socketFailure(error));
  }
}

void RawHttpConnection::finish(bool closing) {
  const auto self = shared_from_this();
  _idleTimer.stop();
  const std::shared_ptr<Exchange> exchange = std::exchange(_exchange, nullptr);
  ReplyParser& parser = exchange->parser;
  // Falls back to the current time when no byte was recorded.
  const double firstByte = exchange->firstByte.value_or(SystemToolsClock::now());
  RawHttpReply reply{parser.status(),     parser.headers(),          parser.takeBody(),
                     parser.bodyBytes(),  firstByte - exchange->start,
                     parser.keepAlive() && !parser.extraBytesSeen() && !closing};
  ++_completed;
  if (!reply.reusable) close();
  // Last: the awaiter resumes inside this call.
  exchange->completion.complete(std::move(reply));
}

void RawHttpConnection::fail(std::exception_ptr failure) {
  const auto self = shared_from_this();
  const std::shared_ptr<Exchange> exchange = std::exchange(_exchange, nullptr);
  _idleTimer.stop();
  // The first failure wins, and it is the error that open() and close() report afterwards.
  if (!_error) _error = failure;
  // close() finds _exchange already taken, so only the line below fails the awaiter, with a format
  // error turned into its code.
  close();
  if (exchange) exchange->completion.fail(asExchangeFailure(failure));
}

void RawHttpConnection::close() {
  if (_closed) return;
  const auto self = weak_from_this().lock();  // awaiters resumed below may drop the last owner
  _closed = true;
  _connectTimer.stop();
  _idleTimer.stop();
  // Hook and exchange are taken out before anything resumes, so a nested close or get finds them
  // empty.
  const std::function<void()> abortHook = std::exchange(_abortHook, nullptr);
  const std::shared_ptr<Exchange> exchange = std::exchange(_exchange, nullptr);
  stopListening();
  if (_socket) {
    _socket->abort();
    _socket.reset();
  }
  _resetWitness.drop();
  _attached = false;
  if (abortHook) abortHook();
  // Awaiters resume last, after the socket is gone; the exchange's gets cancellation while the
  // abort hook uses the stored error.
  if (exchange) exchange->completion.fail(cancelled());
}

// 0 once closed or before attaching, which the host turns into an absent local port.
int RawHttpConnection::localPort() const { return _attached && _socket ? _socket->localPort() : 0; }

}  // namespace ostrel::ui::tools
