// The checkup's small HTTP client: one bounded GET without proxy and without
// connection reuse, failures reported as short codes.
#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QString>
#include <QUrl>
#include <chrono>
#include <exception>
#include <memory>
#include <qcoro/qcorotask.h>

#include "ui/checkup/text_map.h"
#include "ui/foundation/time_source.h"

namespace ostrel::ui {

struct HttpRequestSpec {
  QUrl url;
  TextMap headers;
  std::chrono::milliseconds limit{5000};
  bool followRedirects = false;
};

struct HttpResult {
  int status = 0;
  // Lower-case names; the values of a repeated header joined with ", ".
  TextMap headers;
  QByteArray body;

  // The body as UTF-8, malformed sequences replaced.
  QString text() const { return QString::fromUtf8(body); }
};

class HttpFetcher {
 public:
  virtual ~HttpFetcher() = default;
  // The answer, or a CheckupError with the code of liveErrorText.
  virtual QCoro::Task<HttpResult> fetch(HttpRequestSpec spec) = 0;
};

// Its exchanges run on the calling thread's event loop, each on connections
// of its own that it ends itself, at once and without waiting: when the
// reply is complete or capped, at the limit, or at a head past kHeadCap.
class IoHttpFetcher : public HttpFetcher {
 public:
  static constexpr qsizetype kBodyCap = 65536;
  static constexpr qsizetype kHeadCap = 65536;
  static constexpr int kMaxRedirects = 5;
  static constexpr char kUserAgent[] = "Mozilla/5.0 (compatible; Ostrel-Checkup)";

  explicit IoHttpFetcher(TimeSource& time = TimeSource::system()) : _time(time) {}

  // The one instance the live checks share.
  static std::shared_ptr<IoHttpFetcher> shared();

  QCoro::Task<HttpResult> fetch(HttpRequestSpec spec) override;

 private:
  TimeSource& _time;
};

// The code of a socket's failure ("socket_111", "tls_handshake", …).
QString liveErrorText(QAbstractSocket::SocketError error);
// The code of a failure that is no network failure: "error_" and its type.
QString liveErrorText(const std::exception* failure);

}  // namespace ostrel::ui
