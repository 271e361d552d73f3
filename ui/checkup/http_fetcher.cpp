#include "ui/checkup/http_fetcher.h"

#include <QNetworkProxy>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <cerrno>
#include <optional>
#include <typeinfo>

#include "ui/checkup/checkup_error.h"
#include "ui/foundation/delete_later.h"
#include "ui/foundation/pending_result.h"
#include "ui/tools/raw_http_request.h"
#include "ui/tools/reply_parser.h"
#include "ui/tools/reset_witness.h"
#include "ui/tools/tools_errors.h"

namespace ostrel::ui {

namespace {

constexpr qsizetype kBodyCap = IoHttpFetcher::kBodyCap;
// What is read from the socket at a time: the parser never holds more body.
constexpr qint64 kReadPiece = 16384;

bool isRedirect(int status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

// One exchange, redirects included: one connection at a time, each ended by
// the exchange itself (the peer is never read again once it is settled).
class Exchange : public std::enable_shared_from_this<Exchange> {
 public:
  Exchange(HttpRequestSpec spec, TimeSource& time) : _spec(std::move(spec)), _timer(time.createTimer()) {}

  ~Exchange() {
    closeSocket();
    _timer->stop();
    _timer.release()->deleteLater();  // this may go inside its timeout
  }

  void start() {
    const std::weak_ptr<Exchange> weak = weak_from_this();
    QObject::connect(_timer.get(), &Timer::timeout, _timer.get(), [weak] {
      if (const auto self = weak.lock()) self->failWith(QStringLiteral("timeout"));
    });
    _timer->start(std::max(_spec.limit, std::chrono::milliseconds(0)), /*singleShot=*/true);
    open(_spec.url);
  }

  PendingResult<HttpResult> outcome;

 private:
  void open(const QUrl& url) {
    closeSocket();
    _url = url;
    _requestSent = false;
    _body.clear();
    _parser.emplace(INT64_MAX, /*keepBody=*/true, IoHttpFetcher::kHeadCap);
    try {
      tools::RequestHeaders headers{{QStringLiteral("User-Agent"), QString::fromLatin1(IoHttpFetcher::kUserAgent)},
                                    {QStringLiteral("Connection"), QStringLiteral("close")}};
      for (const auto& [name, value] : _spec.headers) headers.append({name, value});
      _request = tools::buildRequest(url, headers);
    } catch (const tools::RawProbeFailure&) {
      failWith(QStringLiteral("http_error"));  // a scheme or a header that no request can carry
      return;
    }
    const bool tls = url.scheme() == QLatin1String("https");
    QAbstractSocket* socket = tls ? new QSslSocket : new QTcpSocket;
    _socket.reset(socket);
    socket->setProxy(QNetworkProxy::NoProxy);  // whatever the application or system says
    socket->setReadBufferSize(kBodyCap);
    const std::weak_ptr<Exchange> weak = weak_from_this();
    auto on = [weak](auto member) {
      return [weak, member](auto... args) {
        if (const auto self = weak.lock()) ((*self).*member)(args...);
      };
    };
    QObject::connect(socket, &QIODevice::readyRead, socket, on(&Exchange::onData));
    QObject::connect(socket, &QAbstractSocket::disconnected, socket, on(&Exchange::onEnd));
    QObject::connect(socket, &QAbstractSocket::errorOccurred, socket, on(&Exchange::onError));
    QObject::connect(socket, &QAbstractSocket::connected, socket, on(&Exchange::watchForReset));
    const quint16 port = static_cast<quint16>(url.port(tools::defaultPort(url.scheme())));
    if (auto* ssl = qobject_cast<QSslSocket*>(socket)) {
      QSslConfiguration config = QSslConfiguration::defaultConfiguration();
      config.setAllowedNextProtocols({QByteArrayLiteral("http/1.1")});
      ssl->setSslConfiguration(config);
      QObject::connect(ssl, &QSslSocket::encrypted, socket, on(&Exchange::send));
      ssl->connectToHostEncrypted(url.host(), port);
    } else {
      QObject::connect(socket, &QAbstractSocket::connected, socket, on(&Exchange::send));
      socket->connectToHost(url.host(), port);
    }
  }

  // Watched from the moment the connection is up: a reset during the TLS
  // handshake is a reset too.
  void watchForReset() {
    if (_socket) _resetWitness = tools::ResetWitness(_socket->socketDescriptor());
  }

  void send() {
    if (!_socket) return;
    _requestSent = true;
    _socket->write(_request);
  }

  void onData() {
    const auto self = shared_from_this();  // settling may drop the awaiter's hold
    while (_socket && _socket->bytesAvailable() > 0 && !outcome.isSettled()) {
      try {
        _parser->add(_socket->read(kReadPiece));
      } catch (...) {
        failWith(QStringLiteral("http_error"));  // a reply that breaks HTTP, a head past its bound included
        return;
      }
      const QByteArray part = _parser->takeBody();
      _body += QByteArrayView(part).first(std::min(part.size(), kBodyCap - _body.size()));
      if (_parser->headParsed() && followsRedirect()) return;
      // The rest of a body past the cap is never read.
      if (_parser->done() || _body.size() >= kBodyCap) {
        answer();
        return;
      }
    }
  }

  void onEnd() {
    const auto self = shared_from_this();
    if (outcome.isSettled() || !_socket) return;
    onData();  // what came before the end belongs to the reply
    if (outcome.isSettled() || !_socket) return;
    // Only a reset is the connection's failure. An orderly close ends a body
    // that runs until the close; before the reply is whole it breaks HTTP, and
    // before the request went out it ended the TLS handshake.
    if (_resetWitness.closedByReset()) {
      failWith(liveErrorText(QAbstractSocket::RemoteHostClosedError));
    } else if (!_requestSent) {
      failWith(QStringLiteral("tls_handshake"));
    } else if (_parser->closed()) {
      answer();
    } else {
      failWith(QStringLiteral("http_error"));
    }
  }

  void onError(QAbstractSocket::SocketError error) {
    if (error == QAbstractSocket::RemoteHostClosedError) {
      onEnd();
    } else {
      failWith(liveErrorText(error));
    }
  }

  // A redirect to follow starts the next request; false when there is none.
  bool followsRedirect() {
    const auto location = _parser->headers().value(QStringLiteral("location"));
    if (!_spec.followRedirects || !isRedirect(_parser->status()) || !location) return false;
    const QUrl next = _url.resolved(QUrl(*location));
    const bool downgrade = _url.scheme() == QLatin1String("https") && next.scheme() != QLatin1String("https");
    if (++_redirects > IoHttpFetcher::kMaxRedirects || downgrade ||
        (next.scheme() != QLatin1String("http") && next.scheme() != QLatin1String("https"))) {
      failWith(QStringLiteral("http_error"));
    } else {
      open(next);
    }
    return true;
  }

  void answer() {
    HttpResult result;
    result.status = _parser->status();
    result.headers.reserve(_parser->headers().fields().size());
    for (const auto& [name, value] : _parser->headers().fields()) result.headers.set(name, value);
    result.body = std::exchange(_body, {});
    settle([&] { outcome.complete(std::move(result)); });
  }

  void failWith(const QString& code) {
    settle([&] { outcome.fail(std::make_exception_ptr(CheckupError(code))); });
  }

  // The connection ends before the awaiter resumes, whatever it does next.
  template <class Settling>
  void settle(Settling settling) {
    if (outcome.isSettled()) return;
    const auto self = shared_from_this();
    _timer->stop();
    closeSocket();
    settling();
  }

  void closeSocket() {
    _resetWitness.drop();
    if (!_socket) return;
    QObject::disconnect(_socket.get(), nullptr, nullptr, nullptr);
    _socket->abort();
    _socket.reset();
  }

  HttpRequestSpec _spec;
  std::unique_ptr<Timer> _timer;
  QUrl _url;
  int _redirects = 0;
  QByteArray _request;
  bool _requestSent = false;
  std::unique_ptr<QAbstractSocket, DeleteLater> _socket;
  tools::ResetWitness _resetWitness;
  std::optional<tools::ReplyParser> _parser;
  QByteArray _body;
};

}  // namespace

std::shared_ptr<IoHttpFetcher> IoHttpFetcher::shared() {
  static const auto instance = std::make_shared<IoHttpFetcher>();
  return instance;
}

QCoro::Task<HttpResult> IoHttpFetcher::fetch(HttpRequestSpec spec) {
  try {
    const auto exchange = std::make_shared<Exchange>(std::move(spec), _time);
    exchange->start();
    auto wait = exchange->outcome.result();
    HttpResult result = co_await wait;
    co_return result;
  } catch (...) {
    throw CheckupError(checkupErrorText(std::current_exception(), liveErrorText));
  }
}

QString liveErrorText(QAbstractSocket::SocketError error) {
  switch (error) {
    case QAbstractSocket::ConnectionRefusedError: return QStringLiteral("socket_%1").arg(ECONNREFUSED);
    case QAbstractSocket::RemoteHostClosedError: return QStringLiteral("socket_%1").arg(ECONNRESET);
    case QAbstractSocket::SocketTimeoutError: return QStringLiteral("timeout");
    case QAbstractSocket::SslHandshakeFailedError: return QStringLiteral("tls_handshake");
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError: return QStringLiteral("tls_error");
    default: return QStringLiteral("socket_error");
  }
}

QString liveErrorText(const std::exception* failure) {
  return QStringLiteral("error_") + QString::fromLatin1(failure ? typeid(*failure).name() : "unknown");
}

}  // namespace ostrel::ui
