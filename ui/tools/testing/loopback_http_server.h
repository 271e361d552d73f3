// Test support: a scripted HTTP(S) server on 127.0.0.1 that runs on a thread
// of its own, so that a client on the test's thread (or the probe worker's)
// meets it through real sockets. The script sees each connection as it is
// accepted and each request head as it completes, and answers with bytes now
// or after a delay, or closes. TLS uses a server certificate from a throw-away
// CA. Test code only; link OpenSSL::SSL.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <functional>
#include <memory>
#include <openssl/pem.h>
#include <stdexcept>

#include "platform/signature/test_pki.h"

namespace ostrel::ui::tools::testing {

// A throw-away CA and a server certificate for 127.0.0.1 that it signed.
struct LoopbackTls {
  platform::signature::testing::Identity ca;
  platform::signature::testing::Identity server;

  static LoopbackTls make() {
    namespace pki = platform::signature::testing;
    LoopbackTls tls{pki::NewRoot("Probe Test CA"), {}};
    pki::CertOptions options;
    options.tlsServerName = "IP:127.0.0.1";
    options.codeSigning = false;
    tls.server = pki::Issue(pki::Name{{{"CN", "127.0.0.1"}}}, &tls.ca, options);
    return tls;
  }
  QByteArray caPem() const { return QByteArray::fromStdString(ca.CertPem()); }

  QSslConfiguration serverConfiguration() const {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, server.key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    const QByteArray keyPem = QByteArray::fromStdString(platform::signature::testing::BioText(bio));
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(QSslCertificate(QByteArray::fromStdString(server.CertPem()), QSsl::Pem));
    config.setPrivateKey(QSslKey(keyPem, QSsl::Ec, QSsl::Pem));
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    return config;
  }
};

class LoopbackHttpServer {
 public:
  // One accepted connection, as the script sees it (on the server's thread).
  class Session {
   public:
    explicit Session(QTcpSocket* socket, int index) : _socket(socket), _index(index) {}
    int index() const { return _index; }  // 0 for the first connection accepted
    void write(const QByteArray& bytes) {
      if (_socket) _socket->write(bytes);
    }
    void writeAfter(int milliseconds, const QByteArray& bytes) {
      QPointer<QTcpSocket> socket = _socket;
      QTimer::singleShot(milliseconds, socket, [socket, bytes] {
        if (socket) socket->write(bytes);
      });
    }
    // Sends what was written, then ends the connection.
    void close() {
      if (_socket) _socket->disconnectFromHost();
    }
    void closeAfter(int milliseconds) {
      QPointer<QTcpSocket> socket = _socket;
      QTimer::singleShot(milliseconds, socket, [socket] {
        if (socket) socket->disconnectFromHost();
      });
    }

   private:
    QPointer<QTcpSocket> _socket;
    int _index;
  };

  using OnRequest = std::function<void(Session&, const QByteArray& head)>;
  using OnAccept = std::function<void(Session&)>;

  explicit LoopbackHttpServer(OnRequest onRequest, const LoopbackTls* tls = nullptr, OnAccept onAccept = {})
      : _onRequest(std::move(onRequest)), _onAccept(std::move(onAccept)), _tls(tls != nullptr) {
    _thread.start();
    _context.moveToThread(&_thread);
    const QSslConfiguration config = tls ? tls->serverConfiguration() : QSslConfiguration();
    QMetaObject::invokeMethod(
        &_context, [this, config] { listen(config); }, Qt::BlockingQueuedConnection);
    if (_port == 0) throw std::runtime_error("loopback server: listen failed");
  }

  ~LoopbackHttpServer() {
    QMetaObject::invokeMethod(
        &_context, [this] { _server.reset(); }, Qt::BlockingQueuedConnection);
    _thread.quit();
    _thread.wait();
  }

  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  quint16 port() const { return _port; }
  QString url(const QString& path = QStringLiteral("/")) const {
    return QStringLiteral("%1://127.0.0.1:%2%3").arg(_tls ? "https" : "http").arg(_port).arg(path);
  }
  int connections() const {
    QMutexLocker lock(&_mutex);
    return _connections;
  }
  QList<QByteArray> requests() const {
    QMutexLocker lock(&_mutex);
    return _requests;
  }

 private:
  void listen(const QSslConfiguration& config) {
    if (_tls) {
      auto server = std::make_unique<QSslServer>();
      server->setSslConfiguration(config);
      _server = std::move(server);
    } else {
      _server = std::make_unique<QTcpServer>();
    }
    QObject::connect(_server.get(), &QTcpServer::pendingConnectionAvailable, &_context, [this] { accept(); });
    if (_server->listen(QHostAddress::LocalHost, 0)) _port = _server->serverPort();
  }

  void accept() {
    while (QTcpSocket* socket = _server->nextPendingConnection()) {
      int index;
      {
        QMutexLocker lock(&_mutex);
        index = _connections++;
      }
      socket->setParent(_server.get());
      auto session = std::make_shared<Session>(socket, index);
      auto buffer = std::make_shared<QByteArray>();
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, session, buffer] {
        buffer->append(socket->readAll());
        for (qsizetype end; (end = buffer->indexOf("\r\n\r\n")) >= 0;) {
          const QByteArray head = buffer->left(end + 4);
          buffer->remove(0, end + 4);
          {
            QMutexLocker lock(&_mutex);
            _requests.append(head);
          }
          _onRequest(*session, head);
        }
      });
      QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      if (_onAccept) _onAccept(*session);
    }
  }

  OnRequest _onRequest;
  OnAccept _onAccept;
  bool _tls;
  QThread _thread;
  QObject _context;
  std::unique_ptr<QTcpServer> _server;
  quint16 _port = 0;
  mutable QMutex _mutex;
  int _connections = 0;
  QList<QByteArray> _requests;
};

// A complete reply with a length, as most scripts answer.
inline QByteArray httpReply(const QByteArray& body, const QByteArray& extraHeaders = {},
                            const QByteArray& statusLine = "HTTP/1.1 200 OK") {
  return statusLine + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n" + extraHeaders + "\r\n" +
         body;
}

}  // namespace ostrel::ui::tools::testing
