// The worker-side host of the speed and ping probes: performs each request as
// a GET on a raw connection and keeps at most one connection for reuse by the
// next request to the same origin.
#pragma once

#include <QByteArray>
#include <QList>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>

#include "ui/tools/raw_http_connection.h"
#include "ui/tools/raw_http_request.h"

namespace ostrel::ui::tools {

struct ToolsRequest {
  QString method = QStringLiteral("GET");
  QUrl url;
  RequestHeaders headers;  // in the order given
  double timeoutSeconds = 0;
  qint64 maxBodyBytes = 0;
  bool keepBody = false;
  std::optional<QByteArray> body;  // a GET carries none; the worker never sets it
};

struct ToolsResponse {
  int status = 0;
  QList<std::pair<QString, QString>> headers;  // lower-case names
  QByteArray body;                              // empty when not kept
  qint64 bodyBytes = 0;
  double timeToFirstByte = 0;  // seconds
  bool reused = false;
  std::optional<int> localPort;  // absent when 0
};

class InlineProbeHost {
 public:
  // `tls`: the trust for "https"; absent, the platform's default.
  explicit InlineProbeHost(std::optional<QSslConfiguration> tls = std::nullopt) : _tls(std::move(tls)) {}

  // Fails with `ToolsError` or `RawProbeFailure`; any failure closes the
  // connection it used.
  QCoro::Task<ToolsResponse> get(ToolsRequest request);
  // Closes the connection being opened and the kept one; the host stays usable.
  void abort();
  // Refuses every later request, then aborts.
  void close();

 private:
  void forget(const std::shared_ptr<RawHttpConnection>& connection);

  std::optional<QSslConfiguration> _tls;
  std::shared_ptr<RawHttpConnection> _kept;
  std::shared_ptr<RawHttpConnection> _opening;
  bool _closed = false;
};

}  // namespace ostrel::ui::tools
