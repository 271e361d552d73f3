#include "ui/api/api_http.h"

#include <QIODevice>
#include <QPointer>
#include <QScopeGuard>
#include <QStringDecoder>
#include <QUrl>
#include <algorithm>
#include <cstring>
#include <memory>

#include "ui/foundation/delete_later.h"
#include "ui/foundation/pending_result.h"
#include "ui/settings/tv_platform.h"

namespace ostrel::ui {
namespace {

// Network-layer failures (refused, closed early, TLS, time-out, aborted) leave
// no complete answer even when a status line had arrived.
bool isTransportFailure(QNetworkReply::NetworkError error) {
  return error >= QNetworkReply::ConnectionRefusedError && error <= QNetworkReply::UnknownNetworkError;
}

bool sendingOnce = false;

// A request body that is read once: rewinding it (which Qt does to send the
// request again) fails once any of it was read.
class OnceBody final : public QIODevice {
 public:
  explicit OnceBody(QByteArray data) : _data(std::move(data)) { open(QIODevice::ReadOnly | QIODevice::Unbuffered); }
  bool isSequential() const override { return false; }
  qint64 size() const override { return _data.size(); }
  bool seek(qint64 position) override {
    if (_read && position != pos()) return false;
    return QIODevice::seek(position);
  }

 protected:
  qint64 readData(char* out, qint64 most) override {
    const qint64 count = std::min(most, qint64(_data.size()) - pos());
    if (count <= 0) return 0;
    std::memcpy(out, _data.constData() + pos(), size_t(count));
    _read = true;
    return count;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  QByteArray _data;
  bool _read = false;
};

}  // namespace

FormFactorClient::SendOnce::SendOnce(bool on) : _was(sendingOnce) { sendingOnce = sendingOnce || on; }

FormFactorClient::SendOnce::~SendOnce() { sendingOnce = _was; }

QNetworkReply* FormFactorClient::get(QNetworkRequest request) {
  stamp(request);
  return _client.get(request);
}

QNetworkReply* FormFactorClient::post(QNetworkRequest request, const QByteArray& body) {
  stamp(request);
  if (!sendingOnce) return _client.post(request, body);
  // A client of its own has no connection kept from before, which the server
  // may have closed meanwhile; it goes with its reply. HTTP/1.1 only: the
  // rewind above is what stops a resend there.
  request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
  auto* client = new QNetworkAccessManager;
  auto* once = new OnceBody(body);
  QNetworkReply* reply = client->post(request, once);
  once->setParent(reply);
  QObject::connect(reply, &QObject::destroyed, client, &QObject::deleteLater);
  return reply;
}

void FormFactorClient::stamp(QNetworkRequest& request) {
  if (TvPlatform::tv()) request.setRawHeader("X-Ostrel-Form-Factor", "tv");
}

QNetworkRequest apiRequest(const QString& base, const QString& path, const ApiHeaders& headers) {
  QNetworkRequest request(QUrl(base + path));
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  for (const auto& [name, value] : headers) request.setRawHeader(name.toUtf8(), value.toUtf8());
  return request;
}

ApiRequestBuilder apiGet(FormFactorClient& client, QString path, ApiHeaders headers) {
  return [&client, path, headers](const QString& base) { return client.get(apiRequest(base, path, headers)); };
}

ApiRequestBuilder apiPost(FormFactorClient& client, QString path, ApiHeaders headers, QByteArray body) {
  return [&client, path, headers, body](const QString& base) {
    return client.post(apiRequest(base, path, headers), body);
  };
}

QCoro::Task<std::optional<ApiAnswer>> receiveAnswer(QNetworkReply* reply, std::chrono::milliseconds timeout,
                                                    TimeSource& time) {
  QPointer<QNetworkReply> guarded(reply);
  // Deleted on a later turn when this ends, unless its manager took it along
  // first (the shared client goes with the application object).
  const auto owned = qScopeGuard([guarded] {
    if (guarded) guarded->deleteLater();
  });
  bool tooLong = false;
  // The slots' receiver, gone before the reply (see replyFinished).
  QObject watch;
  std::unique_ptr<Timer, DeleteLater> limit(time.createTimer().release());
  QObject::connect(limit.get(), &Timer::timeout, &watch, [guarded] {
    if (guarded && !guarded->isFinished()) guarded->abort();
  });
  limit->start(timeout, true);
  QObject::connect(reply, &QNetworkReply::downloadProgress, &watch, [guarded, &tooLong](qint64 received, qint64) {
    if (received <= kMaxAnswerBytes || !guarded || guarded->isFinished()) return;
    tooLong = true;
    guarded->abort();
  });
  auto finished = replyFinished(reply);
  co_await finished;
  limit->stop();

  // The size again: a body that arrived whole finishes before its progress could stop it.
  if (reply->bytesAvailable() > kMaxAnswerBytes) tooLong = true;
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (!status.isValid() || (isTransportFailure(reply->error()) && !tooLong)) co_return std::nullopt;
  ApiAnswer answer;
  answer.status = status.toInt();
  for (const auto& [name, value] : reply->rawHeaderPairs()) {
    const QString key = QString::fromLatin1(name).toLower();
    const QString text = QString::fromLatin1(value);
    auto existing = answer.headers.find(key);
    if (existing == answer.headers.end()) {
      answer.headers.insert(key, text);
    } else {
      *existing += QStringLiteral(", ") + text;
    }
  }
  if (!tooLong) answer.body = decodeBody(reply->readAll(), answer.headers.value(QStringLiteral("content-type")));
  co_return answer;
}

QCoro::Task<void> replyFinished(QNetworkReply* reply) {
  if (reply->isFinished()) co_return;
  PendingResult<void> done;
  QObject watch;
  // Queued: the waiting code goes on after the reply's own signal has run.
  QObject::connect(reply, &QNetworkReply::finished, &watch, [done]() mutable { done.complete(); },
                   Qt::QueuedConnection);
  auto wait = done.result();
  co_await wait;
}

QString decodeBody(const QByteArray& body, const QString& contentType) {
  const QStringList parts = contentType.split(';');
  const QString mediaType = parts.value(0).trimmed().toLower();
  std::optional<QString> charset;
  for (qsizetype i = 1; i < parts.size(); ++i) {
    const QString parameter = parts[i].trimmed();
    if (!parameter.startsWith(QStringLiteral("charset="), Qt::CaseInsensitive)) continue;
    QString name = parameter.mid(8).trimmed();
    if (name.size() >= 2 && name.startsWith('"') && name.endsWith('"')) name = name.mid(1, name.size() - 2);
    charset = name;
    break;
  }
  if (!charset) {
    return mediaType == QStringLiteral("application/json") ? QString::fromUtf8(body) : QString::fromLatin1(body);
  }
  QStringDecoder decoder(charset->toLatin1().constData());
  if (!decoder.isValid()) return QString::fromLatin1(body);
  return decoder.decode(body);
}

}  // namespace ostrel::ui
