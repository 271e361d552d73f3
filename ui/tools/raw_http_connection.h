// One TCP or TLS connection of the probe worker that carries plain HTTP/1.1
// GETs, one at a time, and can be reused for the next request to its origin.
// It times each reply from just before the request is written to the first
// received byte, and bounds the wait for each piece of the reply, not the
// whole exchange, so a body that keeps trickling in never times out.
#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QObject>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "ui/foundation/delete_later.h"
#include "ui/foundation/pending_result.h"
#include "ui/tools/raw_http_request.h"
#include "ui/tools/reply_parser.h"
#include "ui/tools/reset_witness.h"

namespace ostrel::ui::tools {

struct RawHttpReply {
  int status = 0;
  ReplyHeaders headers;
  QByteArray body;
  qint64 bodyBytes = 0;
  double timeToFirstByte = 0;  // seconds
  bool reusable = false;
};

class RawHttpConnection : public std::enable_shared_from_this<RawHttpConnection> {
 public:
  using OnCreated = std::function<void(const std::shared_ptr<RawHttpConnection>&)>;

  // Opens a connection to `url`'s origin: TLS for "https" with `tls` (the
  // default trust when absent), offering only "http/1.1"; plain TCP for
  // "http". `onCreated` gets the connection before the attempt starts, so
  // that it can be closed while it opens. Fails with `RawProbeFailure`
  // ("scheme", "alpn_…", a socket error's name) or `ToolsError` (timeout
  // after `timeoutSeconds`, cancelled by `close`).
  static QCoro::Task<std::shared_ptr<RawHttpConnection>> connect(QUrl url, std::optional<QSslConfiguration> tls,
                                                                 OnCreated onCreated, double timeoutSeconds);

  // Sends a GET for `url` and gives its reply. Fails with `RawProbeFailure`
  // ("closed", "busy", "request", a format error's code, "connection_closed"
  // for a stream that ends early, "RemoteHostClosedError" for a reset, …) or
  // `ToolsError` (timeout when no byte came for `timeoutSeconds`, cancelled,
  // a body past `maxBodyBytes`); any failure closes the connection.
  QCoro::Task<RawHttpReply> get(const QUrl& url, bool keepBody, const RequestHeaders& headers, qint64 maxBodyBytes,
                                double timeoutSeconds);

  // Ends the connection both ways; a request in flight fails as cancelled.
  // Closing again does nothing.
  void close();

  const Origin& origin() const { return _origin; }
  bool isClosed() const { return _closed; }
  bool hasSocket() const { return _attached; }
  int localPort() const;
  // The first failure of the connection, if any.
  std::exception_ptr error() const { return _error; }
  int completedExchanges() const { return _completed; }

  ~RawHttpConnection();
  RawHttpConnection(const RawHttpConnection&) = delete;
  RawHttpConnection& operator=(const RawHttpConnection&) = delete;

 private:
  struct Exchange {
    ReplyParser parser;
    double start = 0;
    PendingResult<RawHttpReply> completion;
    std::optional<double> firstByte;
  };
  explicit RawHttpConnection(Origin origin);

  QCoro::Task<void> open(QString host, std::optional<QSslConfiguration> tls, double timeoutSeconds);
  void attach();
  void stopListening();
  void writeMore();
  void armIdle();
  void onData();
  void onEnd();
  void onError(QAbstractSocket::SocketError error);
  void finish(bool closing);
  void fail(std::exception_ptr failure);

  Origin _origin;
  std::unique_ptr<QAbstractSocket, DeleteLater> _socket;
  bool _attached = false;
  // The receiver of the socket's signals: deleting it stops the listening.
  std::unique_ptr<QObject, DeleteLater> _listening;
  // Shows whether the attached socket's end was a reset.
  ResetWitness _resetWitness;
  std::shared_ptr<Exchange> _exchange;
  QByteArray _pendingWrite;
  qsizetype _writeOffset = 0;
  bool _writeNotices = false;
  bool _closed = false;
  std::exception_ptr _error;
  int _completed = 0;
  std::function<void()> _abortHook;
  QTimer _connectTimer;
  QTimer _idleTimer;
  double _idleTimeout = 0;
};

}  // namespace ostrel::ui::tools
