// One HTTP exchange with a backend base: the shared client that stamps the
// form-factor header, the answer as the client core sees it, and the wait for a
// whole answer under one time limit.
#pragma once

#include <QMap>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>

#include "ui/foundation/time_source.h"

namespace ostrel::ui {

// Request headers in the order they are set.
using ApiHeaders = QList<std::pair<QString, QString>>;

// An HTTP answer: status, headers with lower-case names (repeated headers
// joined with ", ") and the decoded body text.
struct ApiAnswer {
  int status = 0;
  QMap<QString, QString> headers;
  QString body;

  std::optional<QString> header(const QString& lowerCaseName) const {
    auto found = headers.constFind(lowerCaseName);
    if (found == headers.constEnd()) return std::nullopt;
    return *found;
  }
};

// The backend's HTTP client: forwards every request to the wrapped Qt client,
// adding "X-Ostrel-Form-Factor: tv" when the application runs as a TV.
// Connections are reused across requests.
class FormFactorClient {
 public:
  QNetworkReply* get(QNetworkRequest request);
  QNetworkReply* post(QNetworkRequest request, const QByteArray& body);

  // While one lives (on the loop's thread), the POSTs this client starts reach
  // the backend at most once: each on a fresh connection of its own, with a
  // body that cannot be rewound, so that Qt's resend after a connection closed
  // without an answer fails instead of sending the request again.
  class SendOnce {
   public:
    explicit SendOnce(bool on);
    ~SendOnce();
    SendOnce(const SendOnce&) = delete;
    SendOnce& operator=(const SendOnce&) = delete;

   private:
    bool _was;
  };

 private:
  static void stamp(QNetworkRequest& request);
  QNetworkAccessManager _client;
};

// The most of an answer's body that is read: far above the largest real
// answer. A longer body is cut off and the answer keeps its status and
// headers with an empty body, which no reader decodes.
inline constexpr qint64 kMaxAnswerBytes = 16 * 1024 * 1024;

// Builds and starts the request on one base URL; called once per base tried.
// May throw, which ends that try without an answer.
using ApiRequestBuilder = std::function<QNetworkReply*(const QString& base)>;

// A request for base + path (path with its query) carrying `headers`. It
// follows no redirect (no endpoint needs one), so that the credentials it
// carries never reach another server: a redirect is an answer like any other.
QNetworkRequest apiRequest(const QString& base, const QString& path, const ApiHeaders& headers);

// Builders of a GET, and of a POST of `body`, for base + path on `client`.
ApiRequestBuilder apiGet(FormFactorClient& client, QString path, ApiHeaders headers = {});
ApiRequestBuilder apiPost(FormFactorClient& client, QString path, ApiHeaders headers, QByteArray body);

// Waits for the whole answer of `reply`, body included, for at most `timeout`
// on `time`, then aborts it. Answers none when no complete HTTP answer came
// (refused, TLS failure, cut off, timed out). Takes ownership of `reply`.
QCoro::Task<std::optional<ApiAnswer>> receiveAnswer(QNetworkReply* reply, std::chrono::milliseconds timeout,
                                                    TimeSource& time);

// Slots on a reply's signals have a receiver of the waiting code (a QObject in
// its scope), never the reply itself, and that receiver goes on the loop's
// thread while the reply still lives: its end frees the slots there and then.
// A slot cut from the reply's side instead (a disconnect, or the reply's own
// end) while one of the reply's signals runs waits in the reply's list until
// Qt's network thread sweeps it up and frees it, past any hand-over the thread
// sanitizer sees.
//
// Waits until `reply` has finished, going on after its signal has run; at
// once when it has finished already.
QCoro::Task<void> replyFinished(QNetworkReply* reply);

// The body text: UTF-8 for JSON without a charset, the named charset when it
// is a known one, Latin-1 otherwise (also without a content type).
QString decodeBody(const QByteArray& body, const QString& contentType);

}  // namespace ostrel::ui
