// The checkup's small HTTP client: one bounded GET without proxy and without
// connection reuse, failures reported as short codes.
#pragma once

#include <QByteArray>
#include <QNetworkReply>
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

class IoHttpFetcher : public HttpFetcher {
 public:
  static constexpr qsizetype kBodyCap = 65536;
  static constexpr int kMaxRedirects = 5;
  static constexpr char kUserAgent[] = "Mozilla/5.0 (compatible; Ostrel-Checkup)";

  explicit IoHttpFetcher(TimeSource& time = TimeSource::system()) : _time(time) {}

  // The one instance the live checks share.
  static std::shared_ptr<IoHttpFetcher> shared();

  QCoro::Task<HttpResult> fetch(HttpRequestSpec spec) override;

 private:
  TimeSource& _time;
};

// The code of a Qt network failure ("socket_111", "tls_handshake", "http_error", …).
QString liveErrorText(QNetworkReply::NetworkError error);
// The code of any failure: a CheckupError's own, "timeout" for a wait that ran
// out, else "error_" and the failure's type.
QString liveErrorText(const std::exception_ptr& failure);

}  // namespace ostrel::ui
