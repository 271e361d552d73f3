#include "ui/api/api_http.h"

#include <QPointer>
#include <QStringDecoder>
#include <QUrl>
#include <qcoro/qcoronetworkreply.h>

#include "ui/settings/tv_platform.h"

namespace ostrel::ui {
namespace {

// Network-layer failures (refused, closed early, TLS, time-out, aborted) leave
// no complete answer even when a status line had arrived.
bool isTransportFailure(QNetworkReply::NetworkError error) {
  return error >= QNetworkReply::ConnectionRefusedError && error <= QNetworkReply::UnknownNetworkError;
}

// Timers are deleted on a later turn: the abort may run inside their own signal.
struct DeleteLater {
  void operator()(QObject* object) const { object->deleteLater(); }
};

}  // namespace

QNetworkReply* FormFactorClient::get(QNetworkRequest request) {
  stamp(request);
  return _client.get(request);
}

QNetworkReply* FormFactorClient::post(QNetworkRequest request, const QByteArray& body) {
  stamp(request);
  return _client.post(request, body);
}

void FormFactorClient::stamp(QNetworkRequest& request) {
  if (TvPlatform::tv()) request.setRawHeader("X-Ostrel-Form-Factor", "tv");
}

QNetworkRequest apiRequest(const QString& base, const QString& path, const ApiHeaders& headers) {
  QNetworkRequest request(QUrl(base + path));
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
  std::unique_ptr<QNetworkReply, DeleteLater> owned(reply);
  std::unique_ptr<Timer, DeleteLater> limit(time.createTimer().release());
  QPointer<QNetworkReply> guarded(reply);
  QObject::connect(limit.get(), &Timer::timeout, reply, [guarded] {
    if (guarded && !guarded->isFinished()) guarded->abort();
  });
  limit->start(timeout, true);
  if (!reply->isFinished()) {
    auto finished = qCoro(reply).waitForFinished();
    co_await finished;
  }
  limit->stop();

  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (!status.isValid() || isTransportFailure(reply->error())) co_return std::nullopt;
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
  answer.body = decodeBody(reply->readAll(), answer.headers.value(QStringLiteral("content-type")));
  co_return answer;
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
