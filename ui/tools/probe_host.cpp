/*
 * Runs tools HTTP GET requests on this host, keeping at most one connection open for reuse by
 * later requests to the same origin. The connection being opened is held in _opening, and the
 * reusable one in _kept. Both are cleared once they end, so abort and close can close whatever is
 * still live. Every failure closes the request's connection and is rethrown as a probe failure.
 */
#include "ui/tools/probe_host.h"

#include "ui/tools/tools_errors.h"

namespace ostrel::ui::tools {

void InlineProbeHost::forget(const std::shared_ptr<RawHttpConnection>& connection) {
  // Only when it is still the kept one, so a request ending on an older connection leaves a newer
  // kept connection alone.
  if (_kept == connection) _kept.reset();
}

QCoro::Task<ToolsResponse> InlineProbeHost::get(ToolsRequest request) {
  if (_closed) throw ToolsError(ToolsErrorKind::cancelled);
  if (_kept && (_kept->isClosed() || !_kept->hasSocket() || !sameOrigin(_kept->origin(), request.url))) {
    // Cleared before closing, so _kept never names a closed connection.
    const auto old = std::exchange(_kept, nullptr);
    old->close();
  }
  const bool reused = _kept != nullptr;
  std::shared_ptr<RawHttpConnection> connection = _kept;
  std::exception_ptr failure;
  try {
    if (!connection) {
      std::shared_ptr<RawHttpConnection> created;
      try {
        QCoro::Task<std::shared_ptr<RawHttpConnection>> connecting = RawHttpConnection::connect(
            request.url, _tls,
            [this, &created](const std::shared_ptr<RawHttpConnection>& opening) {
              created = opening;
              _opening = opening;
            },
            request.timeoutSeconds);
        connection = co_await connecting;
      } catch (...) {
        // Only if abort has not already taken it.
        if (created && _opening == created) _opening.reset();
        throw;
      }
      if (_opening == connection) _opening.reset();
      // close() ran while the connection was opening; the connection is not kept.
      if (_closed) {
        connection->close();
        throw ToolsError(ToolsErrorKind::cancelled);
      }
      _kept = connection;
    }
    QCoro::Task<RawHttpReply> replying = connection->get(request.url, request.keepBody, request.headers,
                                                         request.maxBodyBytes, request.timeoutSeconds);
    RawHttpReply reply = co_await replying;
    // Read before a connection that cannot be reused is closed.
    const int port = connection->localPort();
    if (!reply.reusable) {
      connection->close();
      forget(connection);
    }
    ToolsResponse response;
    response.status = reply.status;
    response.headers = reply.headers.fields();
    response.body = std::move(reply.body);
    response.bodyBytes = reply.bodyBytes;
    response.timeToFirstByte = reply.timeToFirstByte;
    response.reused = reused;
    // Port 0 leaves localPort unset.
    if (port != 0) response.localPort = port;
    co_return response;
  } catch (...) {
    // Failures from both new and reused connections reach this point and close that connection
    // below.
    failure = std::current_exception();
  }
  if (connection) {
    connection->close();
    forget(connection);
  }
  std::rethrow_exception(asProbeFailure(failure));
}

void InlineProbeHost::abort() {
  // Taken first: closing resumes the requests that await them, and those
  // forget their connection on this host.
  const auto opening = std::exchange(_opening, nullptr);
  const auto kept = std::exchange(_kept, nullptr);
  if (opening) opening->close();
  if (kept) kept->close();
}

// Set first, so a request still connecting sees it when it resumes and throws cancelled.
void InlineProbeHost::close() {
  _closed = true;
  abort();
}

}  // namespace ostrel::ui::tools
