/*
 * Performs one GET for the updater as a coroutine that loops over redirect hops. Each hop is a
 * fresh request with manual redirects, so every target is checked against the host list before it
 * is contacted. Within a hop, three timers and the reply's signals feed two lambdas: takeHead
 * records the status, and takeBody forwards body pieces. Every failure goes through `fail`, which
 * keeps the first error and aborts the reply. After replyFinished, a recorded failure is rethrown,
 * a redirect starts the next hop, and a 200 drains the last buffered bytes before its status is
 * returned.
 */
#include "ui/shell/windows_update_http.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <exception>
#include <memory>

#include "ui/api/api_http.h"
#include "ui/foundation/delete_later.h"
#include "ui/foundation/timeout_exception.h"
#include "ui/shell/windows_updater.h"

namespace ostrel::ui {

namespace {

// Hop 0 is the first request, so up to five redirects are followed; a redirect answered at hop 5
// throws.
constexpr int kMaxRedirects = 5;

// Only these statuses lead to another hop; any other 3xx, such as 304, comes back as the final
// status.
bool isRedirect(int status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

}  // namespace

bool isAllowedUpdateUrl(const QUrl& url, const QSet<QString>& allowedHosts) {
  return url.isValid() && url.scheme() == QLatin1String("https") && allowedHosts.contains(url.host()) &&
         (url.port() == -1 || url.port() == 443) && url.userInfo().isEmpty();
}

QCoro::Task<int> updateGet(QNetworkAccessManager& client, TimeSource& time, QUrl url,
                           const QSet<QString>& allowedHosts, UpdateGetLimits limits, bool noCache,
                           std::function<void(const QByteArray&)> onPiece) {
  // The whole answer's limit spans every hop of a redirect chain.
  const std::optional<WallClock::time_point> deadline =
      limits.whole ? std::optional(time.now() + *limits.whole) : std::nullopt;
  for (int hop = 0;; ++hop) {
    // Only the remaining whole-answer budget is given to each hop. For example, with a 20 s limit
    // and a first hop that took 12 s, the second hop's timer gets 8 s.
    const auto left = deadline ? std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - time.now())
                               : std::chrono::milliseconds::zero();
    // A budget already spent by earlier hops fails here, before any new request is sent.
    if (deadline && left <= std::chrono::milliseconds::zero()) {
      throw TimeoutException(QStringLiteral("answer not complete within the time limit"));
    }
    QNetworkRequest request(url);
    // With the manual policy, Qt returns the 3xx answer itself, so the allowed-host check below
    // runs before a redirect target is ever fetched.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (noCache) request.setRawHeader("Cache-Control", "no-cache");
    // Deleted on a later turn; the slots on its signals go before, with their
    // receiver (see replyFinished).
    std::unique_ptr<QNetworkReply, DeleteLater> reply(client.get(request));
    // This is the receiver of every connection in this hop. It is destroyed before `reply`, so its
    // lambdas, which capture this hop's locals by reference, are disconnected before those locals
    // go away.
    QObject watch;

    std::exception_ptr failure;
    bool headSeen = false;
    int status = 0;
    // Only the first error counts; later timeouts or exceptions from onPiece are dropped.
    const auto fail = [&](std::exception_ptr error) {
      if (failure) return;
      failure = error;
      // Queued: the transfer's own signal handler must not end under our feet.
      QMetaObject::invokeMethod(reply.get(), &QNetworkReply::abort, Qt::QueuedConnection);
    };
    // New timers are made for each hop, so a timeout armed in an earlier hop cannot fire into this
    // one.
    std::unique_ptr<Timer> headTimer = time.createTimer();
    std::unique_ptr<Timer> wholeTimer = time.createTimer();
    std::unique_ptr<Timer> silenceTimer = time.createTimer();
    QObject::connect(headTimer.get(), &Timer::timeout, &watch, [&] {
      fail(std::make_exception_ptr(TimeoutException(QStringLiteral("no answer within the time limit"))));
    });
    QObject::connect(wholeTimer.get(), &Timer::timeout, &watch, [&] {
      fail(std::make_exception_ptr(TimeoutException(QStringLiteral("answer not complete within the time limit"))));
    });
    QObject::connect(silenceTimer.get(), &Timer::timeout, &watch, [&] {
      fail(std::make_exception_ptr(TimeoutException(QStringLiteral("download stalled"))));
    });
    // The head is taken at most once per hop. The silence timer is armed only for a 200, because
    // other bodies are never read.
    const auto takeHead = [&] {
      if (headSeen) return;
      headSeen = true;
      headTimer->stop();
      status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
      if (status == 200 && limits.silence) silenceTimer->start(*limits.silence, true);
    };
    // A non-empty piece re-arms the silence timer, so the limit measures the gap between pieces,
    // not the total time. An exception from onPiece becomes the hop's failure and aborts the
    // transfer.
    const auto takeBody = [&] {
      if (failure || status != 200) return;
      const QByteArray piece = reply->readAll();
      if (piece.isEmpty()) return;
      if (limits.silence) silenceTimer->start(*limits.silence, true);
      try {
        onPiece(piece);
      } catch (...) {
        fail(std::current_exception());
      }
    };
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &watch, [&] {
      // metaDataChanged can fire before a status is known, so the head is taken only once the
      // status attribute is present.
      if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) takeHead();
    });
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &watch, [&] {
      // readyRead can arrive before any metaDataChanged that carried a status, so the head is
      // taken here as well.
      takeHead();
      takeBody();
    });
    headTimer->start(limits.head, true);
    if (deadline) wholeTimer->start(left, true);

    co_await replyFinished(reply.get());
    // All three timers are stopped, so none can fire after the reply has finished.
    headTimer->stop();
    wholeTimer->stop();
    silenceTimer->stop();
    // A recorded failure takes precedence over whatever status or error the aborted reply shows.
    if (failure) std::rethrow_exception(failure);
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Without a status, the transfer failed below HTTP, so the reply's own error text is used.
    if (!statusAttribute.isValid()) {
      throw WindowsUpdateException(reply->errorString());
    }
    // This covers a reply that finished without either signal having taken the head.
    takeHead();
    status = statusAttribute.toInt();
    if (isRedirect(status)) {
      // The target is resolved against the current URL, so a relative Location keeps the current
      // host. The hop count is checked before the host.
      const QUrl target = url.resolved(reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl());
      if (hop >= kMaxRedirects) throw WindowsUpdateException(QStringLiteral("too many redirects"));
      if (!isAllowedUpdateUrl(target, allowedHosts)) {
        throw WindowsUpdateException(QStringLiteral("redirect to ") + target.host() + QStringLiteral(" is not allowed"));
      }
      url = target;
      continue;
    }
    if (status == 200) {
      // Bytes that arrived after the last readyRead are handed on here. A transport error after
      // part of a 200 body still fails instead of returning 200.
      takeBody();
      if (failure) std::rethrow_exception(failure);
      if (reply->error() != QNetworkReply::NoError) throw WindowsUpdateException(reply->errorString());
    }
    co_return status;
  }
}

}  // namespace ostrel::ui
