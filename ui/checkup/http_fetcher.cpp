#include "ui/checkup/http_fetcher.h"

#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkRequest>
#include <cerrno>
#include <typeinfo>

#include "ui/checkup/checkup_error.h"
#include "ui/foundation/pending_result.h"
#include "ui/foundation/timeout_exception.h"

namespace ostrel::ui {

namespace {

// One exchange: its manager, reply and timer live until the reply finishes.
constexpr qsizetype kBodyCap = IoHttpFetcher::kBodyCap;

struct Exchange {
  PendingResult<HttpResult> outcome;
  QNetworkAccessManager* manager = nullptr;
  QNetworkReply* reply = nullptr;
  std::unique_ptr<Timer> timer;
  QByteArray body;
  bool timedOut = false;
  bool capped = false;

  void finish() {
    if (outcome.isSettled()) return;
    if (timer) {
      timer->stop();
      timer.release()->deleteLater();
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const auto error = reply->error();
    // An HTTP status means an answer: Qt marks 4xx and 5xx as errors too.
    const bool answered = status.isValid() && (error == QNetworkReply::NoError || capped ||
                                               (error >= QNetworkReply::ContentAccessDenied &&
                                                error <= QNetworkReply::UnknownContentError) ||
                                               (error >= QNetworkReply::InternalServerError &&
                                                error <= QNetworkReply::UnknownServerError));
    if (timedOut) {
      outcome.fail(std::make_exception_ptr(CheckupError(QStringLiteral("timeout"))));
    } else if (!answered) {
      outcome.fail(std::make_exception_ptr(CheckupError(liveErrorText(error))));
    } else {
      HttpResult result;
      result.status = status.toInt();
      for (const auto& [name, value] : reply->rawHeaderPairs()) {
        const QString key = QString::fromLatin1(name).toLower();
        const QString text = QString::fromUtf8(value);
        const auto earlier = result.headers.value(key);
        result.headers.set(key, earlier ? *earlier + QStringLiteral(", ") + text : text);
      }
      if (!capped) body += reply->read(kBodyCap - body.size());  // anything left after the last readyRead
      result.body = body;
      outcome.complete(std::move(result));
    }
    reply->deleteLater();
    manager->deleteLater();
  }
};

}  // namespace

std::shared_ptr<IoHttpFetcher> IoHttpFetcher::shared() {
  static const auto instance = std::make_shared<IoHttpFetcher>();
  return instance;
}

QCoro::Task<HttpResult> IoHttpFetcher::fetch(HttpRequestSpec spec) {
  auto exchange = std::make_shared<Exchange>();
  exchange->manager = new QNetworkAccessManager();
  exchange->manager->setProxy(QNetworkProxy::NoProxy);  // whatever the application or system says

  QNetworkRequest request(spec.url);
  request.setRawHeader("User-Agent", kUserAgent);
  request.setRawHeader("Connection", "close");
  for (const auto& [name, value] : spec.headers) request.setRawHeader(name.toUtf8(), value.toUtf8());
  if (spec.followRedirects) {
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
  } else {
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  }
  request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);

  exchange->reply = exchange->manager->get(request);
  exchange->reply->setReadBufferSize(kBodyCap);
  QNetworkReply* reply = exchange->reply;
  Exchange* raw = exchange.get();
  QObject::connect(reply, &QIODevice::readyRead, reply, [raw] {
    if (raw->capped) return;
    const qsizetype room = kBodyCap - raw->body.size();
    raw->body += raw->reply->read(room);
    if (raw->body.size() >= kBodyCap) {
      raw->capped = true;  // the rest is never read
      raw->reply->abort();
    }
  });
  // The connection holds the exchange until the reply is gone.
  QObject::connect(reply, &QNetworkReply::finished, reply, [exchange] { exchange->finish(); });

  exchange->timer = _time.createTimer();
  QObject::connect(exchange->timer.get(), &Timer::timeout, reply, [raw] {
    if (raw->outcome.isSettled()) return;
    raw->timedOut = true;
    raw->reply->abort();
  });
  exchange->timer->start(std::max(spec.limit, std::chrono::milliseconds(0)), /*singleShot=*/true);

  auto wait = exchange->outcome.result();
  HttpResult result = co_await wait;
  co_return result;
}

QString liveErrorText(QNetworkReply::NetworkError error) {
  switch (error) {
    case QNetworkReply::ConnectionRefusedError: return QStringLiteral("socket_%1").arg(ECONNREFUSED);
    case QNetworkReply::RemoteHostClosedError: return QStringLiteral("socket_%1").arg(ECONNRESET);
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError: return QStringLiteral("socket_%1").arg(EHOSTUNREACH);
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::UnknownNetworkError: return QStringLiteral("socket_error");
    case QNetworkReply::TimeoutError: return QStringLiteral("timeout");
    case QNetworkReply::SslHandshakeFailedError: return QStringLiteral("tls_handshake");
    case QNetworkReply::ProtocolFailure: return QStringLiteral("bad_response");
    case QNetworkReply::TooManyRedirectsError:
    case QNetworkReply::InsecureRedirectError:
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolInvalidOperationError: return QStringLiteral("http_error");
    default: break;
  }
  const char* name = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error);
  return QStringLiteral("error_") + QString::fromLatin1(name ? name : "NetworkError");
}

QString liveErrorText(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const CheckupError& error) {
    return error.code();
  } catch (const TimeoutException&) {
    return QStringLiteral("timeout");
  } catch (const std::exception& error) {
    return QStringLiteral("error_") + QString::fromLatin1(typeid(error).name());
  } catch (...) {
  }
  return QStringLiteral("error_unknown");
}

}  // namespace ostrel::ui
