// Test support: a scripted HTTP(S) server on 127.0.0.1 that runs on a thread
// of its own, so that a client on the test's thread (or the probe worker's)
// meets it through real sockets. The script sees each connection as it is
// accepted and each request head as it completes, and answers with bytes now
// or after a delay, or closes. TLS uses a server certificate from a throw-away
// CA. Test code only; link OpenSSL::SSL.
#pragma once

#include <QByteArray>
#include <QList>
#include <QEventLoop>
#include <QMetaObject>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <openssl/pem.h>
#include <stdexcept>
#include <thread>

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
    const QSslConfiguration config = tls ? tls->serverConfiguration() : QSslConfiguration();
    _thread = std::thread([this, config] { serve(config); });
    std::unique_lock lock(_mutex);
    _changed.wait(lock, [this] { return _listening.has_value(); });
    if (!*_listening) {
      lock.unlock();
      _thread.join();
      throw std::runtime_error("loopback server: listen failed");
    }
  }

  ~LoopbackHttpServer() {
    {
      // The loop stays while the lock is held; invoked by name, so that Qt's
      // queue carries nothing of ours across.
      std::lock_guard lock(_mutex);
      if (_loop != nullptr) QMetaObject::invokeMethod(_loop, "quit", Qt::QueuedConnection);
    }
    _thread.join();
  }

  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  quint16 port() const {
    std::lock_guard lock(_mutex);
    return _port;
  }
  QString url(const QString& path = QStringLiteral("/")) const {
    return QStringLiteral("%1://127.0.0.1:%2%3").arg(_tls ? "https" : "http").arg(port()).arg(path);
  }
  int connections() const {
    std::lock_guard lock(_mutex);
    return _connections;
  }
  QList<QByteArray> requests() const {
    std::lock_guard lock(_mutex);
    return _requests;
  }

 private:
  // The server's thread, a thread of the standard library: its start and its
  // join order all it shares with the test's thread, visibly to the thread
  // sanitizer (Qt's hand-overs between threads are not).
  void serve(const QSslConfiguration& config) {
    QEventLoop loop;  // first: the sockets need the thread's event dispatcher
    std::unique_ptr<QTcpServer> server;
    if (_tls) {
      auto tlsServer = std::make_unique<QSslServer>();
      tlsServer->setSslConfiguration(config);
      server = std::move(tlsServer);
    } else {
      server = std::make_unique<QTcpServer>();
    }
    QTcpServer* listening = server.get();
    QObject::connect(listening, &QTcpServer::pendingConnectionAvailable, &loop, [this, listening] { accept(*listening); });
    const bool ok = listening->listen(QHostAddress::LocalHost, 0);
    {
      std::lock_guard lock(_mutex);
      _port = ok ? listening->serverPort() : 0;
      _listening = ok;
      if (ok) _loop = &loop;
    }
    _changed.notify_all();
    if (!ok) return;
    loop.exec();
    std::lock_guard lock(_mutex);
    _loop = nullptr;
  }

  void accept(QTcpServer& server) {
    while (QTcpSocket* socket = server.nextPendingConnection()) {
      int index;
      {
        std::lock_guard lock(_mutex);
        index = _connections++;
      }
      socket->setParent(&server);
      auto session = std::make_shared<Session>(socket, index);
      auto buffer = std::make_shared<QByteArray>();
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, session, buffer] {
        buffer->append(socket->readAll());
        for (qsizetype end; (end = buffer->indexOf("\r\n\r\n")) >= 0;) {
          const QByteArray head = buffer->left(end + 4);
          buffer->remove(0, end + 4);
          {
            std::lock_guard lock(_mutex);
            _requests.append(head);
          }
          _onRequest(*session, head);
        }
      });
      QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      if (_onAccept) _onAccept(*session);
    }
  }

  const OnRequest _onRequest;
  const OnAccept _onAccept;
  const bool _tls;
  mutable std::mutex _mutex;
  std::condition_variable _changed;
  std::optional<bool> _listening;  // set once the server listens or failed to
  QEventLoop* _loop = nullptr;     // while the server's loop may run
  quint16 _port = 0;
  int _connections = 0;
  QList<QByteArray> _requests;
  std::thread _thread;  // last: started once all above is made
};

// A complete reply with a length, as most scripts answer.
inline QByteArray httpReply(const QByteArray& body, const QByteArray& extraHeaders = {},
                            const QByteArray& statusLine = "HTTP/1.1 200 OK") {
  return statusLine + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n" + extraHeaders + "\r\n" +
         body;
}

}  // namespace ostrel::ui::tools::testing
