// The tunnel probes of the API client: the cheap reachability probe and the
// payload probe with its hedged download. Every wait is on ApiClient::time(),
// every outcome a boolean or a verdict; nothing here throws to its caller.
#include <QObject>
#include <QRegularExpression>
#include <QUrl>
#include <algorithm>

#include "ui/api/api_client.h"
#include "ui/foundation/crypto.h"
#include "ui/foundation/debug_log.h"
#include "ui/foundation/delete_later.h"
#include "ui/foundation/pending_result.h"
#include "ui/records/deployment_settings.h"

namespace ostrel::ui {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr milliseconds kCheapPartLimit = seconds(2);
constexpr milliseconds kDownloadPartLimit = seconds(6);
constexpr milliseconds kHedgeDelay = seconds(2);
constexpr milliseconds kLateLaunchFloor = milliseconds(500);
constexpr milliseconds kSettleGrace = milliseconds(500);

constexpr char kDigestHeader[] = "x-ostrel-probe-sha256";

using OwnedTimer = std::unique_ptr<Timer, DeleteLater>;

OwnedTimer singleShot(milliseconds after, std::function<void()> fire) {
  OwnedTimer timer(ApiClient::time().createTimer().release());
  QObject::connect(timer.get(), &Timer::timeout, timer.get(), std::move(fire));
  timer->start(after, true);
  return timer;
}

// A download's reply, abandoned however the attempt ends.
struct AbandonReply {
  void operator()(QNetworkReply* reply) const {
    if (!reply) return;
    if (!reply->isFinished()) reply->abort();
    reply->deleteLater();
  }
};

enum class ReplyProgress { head, data };

// Waits until `reply` has its head, or has data to read; an ended reply counts
// as either. False when `limit` runs out first.
QCoro::Task<bool> awaitReply(QNetworkReply* reply, ReplyProgress wanted, milliseconds limit) {
  const auto reached = [reply, wanted] {
    if (reply->isFinished()) return true;
    if (wanted == ReplyProgress::head) return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    return reply->bytesAvailable() > 0;
  };
  if (reached()) co_return true;
  if (limit <= milliseconds(0)) co_return false;
  PendingResult<bool> outcome;
  const auto check = [outcome, reached]() mutable {
    if (reached()) outcome.complete(true);
  };
  // The slots belong to a receiver of this wait, which takes them along when
  // it goes, here on the loop's thread. Cut from the reply alone (as they are
  // while the reply's own signal runs), they would wait in the reply's list
  // until Qt's network thread swept it and freed them there, past any
  // hand-over the thread sanitizer sees.
  QObject watch;
  QObject::connect(reply, &QNetworkReply::metaDataChanged, &watch, check);
  QObject::connect(reply, &QNetworkReply::readyRead, &watch, check);
  QObject::connect(reply, &QNetworkReply::finished, &watch, check);
  OwnedTimer timer = singleShot(limit, [outcome]() mutable { outcome.complete(false); });
  auto wait = outcome.result();
  const bool arrived = co_await wait;
  timer->stop();
  co_return arrived;
}

// Why the head of a payload answer is refused, or "" when it is fit to read.
QString headFault(QNetworkReply* reply, QString& digest) {
  if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200) return probe_reason::kStatus;
  bool numeric = false;
  const qint64 declared = reply->rawHeader("content-length").trimmed().toLongLong(&numeric);
  if (!numeric || declared != kProbePayloadBytes) return probe_reason::kContentLength;
  const QByteArray encoding = reply->rawHeader("content-encoding").trimmed();
  if (!encoding.isEmpty() && encoding.compare("identity", Qt::CaseInsensitive) != 0) {
    return probe_reason::kContentEncoding;
  }
  static const QRegularExpression hex64(QStringLiteral("^[0-9a-f]{64}$"));
  digest = QString::fromLatin1(reply->rawHeader(kDigestHeader)).trimmed().toLower();
  if (!reply->hasRawHeader(kDigestHeader) || !hex64.match(digest).hasMatch()) return probe_reason::kDigestHeader;
  return {};
}

// A body framed by its declared length that ended short was cut off: Qt
// reports a peer that closes a "Connection: close" answer early now as an
// error, now as a clean end. Only a chunked body can end early cleanly.
bool endedBeforeDeclaredLength(QNetworkReply* reply, qint64 bytes) {
  const bool chunked = reply->rawHeader("transfer-encoding").toLower().contains("chunked");
  return !chunked && bytes < kProbePayloadBytes;
}

// One cheap target: asks `url` and, unless the race is over, passes it on.
struct CheapRace {
  PendingResult<bool> result;
  int outstanding = 0;
};

QCoro::Task<void> askCheapTarget(std::shared_ptr<ProbeHttpClient> client, QString url, milliseconds timeout,
                                 std::shared_ptr<CheapRace> race) {
  bool passed = false;
  try {
    if (QNetworkReply* reply = client->get(QNetworkRequest(QUrl(url)))) {
      auto receive = receiveAnswer(reply, timeout, ApiClient::time());
      const std::optional<ApiAnswer> answer = co_await receive;
      passed = answer && (answer->status == 204 || answer->status == 200);
    }
  } catch (...) {
    passed = false;  // any failure of a target only fails that target
  }
  if (race->result.isSettled()) co_return;
  if (passed) {
    race->result.complete(true);
  } else if (--race->outstanding == 0) {
    race->result.complete(false);
  }
}

// The state of one hedged download, shared with its attempts and timers.
struct Hedge : std::enable_shared_from_this<Hedge> {
  Hedge(std::shared_ptr<ProbeHttpClient> http, milliseconds time)
      : client(std::move(http)), timeout(time), watch(ApiClient::time()),
        origins(DeploymentSettings::current().payloadProbeUrls()) {}

  std::shared_ptr<ProbeHttpClient> client;
  milliseconds timeout;
  ProbeStopwatch watch;
  QStringList origins;
  PendingResult<void> settled;
  QList<VpnHealthProbeResult> results;
  QList<std::shared_ptr<PayloadOriginAttempt>> attempts;
  int inFlight = 0;
  OwnedTimer hedgeTimer;

  // Starts the next attempt when one may start; false when none did.
  bool launchNext() {
    hedgeTimer.reset();
    if (attempts.size() >= 2 || attempts.size() >= origins.size()) return false;
    const milliseconds left = timeout - watch.elapsed();
    if ((left < kLateLaunchFloor && !attempts.isEmpty()) || left <= milliseconds(0)) return false;
    auto attempt = std::make_shared<PayloadOriginAttempt>();
    attempts.append(attempt);
    ++inFlight;
    const qsizetype index = attempts.size() - 1;
    if (index == 0) {
      std::weak_ptr<Hedge> weak = weak_from_this();
      hedgeTimer = singleShot(kHedgeDelay, [weak] {
        const std::shared_ptr<Hedge> self = weak.lock();
        if (self && !self->attempts.first()->responded && !self->settled.isSettled()) self->launchNext();
      });
    }
    runAttempt(shared_from_this(), index, left, attempt);
    return true;
  }

  static QCoro::Task<void> runAttempt(std::shared_ptr<Hedge> self, qsizetype index, milliseconds left,
                                      std::shared_ptr<PayloadOriginAttempt> attempt) {
    auto download = ApiClient::_probePayloadTarget(self->client, self->origins[index], left, attempt);
    const VpnHealthProbeResult result = co_await download;
    self->attemptFinished(index, result);
  }

  void attemptFinished(qsizetype index, const VpnHealthProbeResult& result) {
    --inFlight;
    const bool dropped = settled.isSettled();
    debugLog(QStringLiteral("probe"), QStringLiteral("payload origin %1: %2, %3 bytes, %4 ms%5")
                                          .arg(index + 1)
                                          .arg(result.ok() ? QStringLiteral("ok") : result.failureReason())
                                          .arg(result.bytesRead())
                                          .arg(result.elapsedMs())
                                          .arg(dropped ? QStringLiteral(", dropped") : QString()));
    if (dropped) return;
    results.append(result);
    if (result.ok()) {
      settled.complete();
      return;
    }
    launchNext();
    if (inFlight == 0) settled.complete();
  }

  // The first pass, else the first wrong body, else the last failure.
  VpnHealthProbeResult answer() const {
    for (const VpnHealthProbeResult& result : results) {
      if (result.ok()) return result;
    }
    for (const VpnHealthProbeResult& result : results) {
      if (result.isPayloadIntegrityFailure()) return result;
    }
    if (!results.isEmpty()) return results.last();
    return VpnHealthProbeResult({.ok = false, .kind = probe_kind::kPayload, .failureReason = probe_reason::kUnreachable});
  }
};

}  // namespace

VpnHealthProbeResult ApiClient::_payloadFailure(const QString& reason, qint64 bytes, const ProbeStopwatch& watch) {
  return VpnHealthProbeResult({.ok = false,
                               .kind = probe_kind::kPayload,
                               .bytesRead = bytes,
                               .elapsedMs = watch.elapsedMsClamped(),
                               .failureReason = reason});
}

QCoro::Task<bool> ApiClient::probe(milliseconds timeout) {
  auto client = std::make_shared<ProbeHttpClient>();
  bool passed = false;
  try {
    auto run = probeTargets(client, timeout);
    passed = co_await run;
  } catch (...) {
    passed = false;
  }
  client->close();
  co_return passed;
}

QCoro::Task<bool> ApiClient::probeTargets(std::shared_ptr<ProbeHttpClient> client, milliseconds timeout) {
  const QStringList targets = DeploymentSettings::current().cheapProbeUrls();
  if (timeout <= milliseconds(0) || targets.isEmpty()) co_return false;
  auto race = std::make_shared<CheapRace>();
  race->outstanding = static_cast<int>(targets.size());
  OwnedTimer limit = singleShot(timeout, [race] { race->result.complete(false); });
  for (const QString& url : targets) askCheapTarget(client, url, timeout, race);
  auto wait = race->result.result();
  const bool passed = co_await wait;
  limit->stop();
  co_return passed;
}

QCoro::Task<VpnHealthProbeResult> ApiClient::probeWithPayload(milliseconds timeout) {
  auto client = std::make_shared<ProbeHttpClient>();
  std::optional<VpnHealthProbeResult> result;
  try {
    auto run = probeWithPayloadTargets(client, timeout);
    result = co_await run;
  } catch (...) {
    result = VpnHealthProbeResult({.ok = false, .kind = probe_kind::kPayload, .failureReason = probe_reason::kIo});
  }
  client->close();
  co_return *result;
}

QCoro::Task<VpnHealthProbeResult> ApiClient::probeWithPayloadTargets(std::shared_ptr<ProbeHttpClient> client,
                                                                     milliseconds timeout) {
  const ProbeStopwatch watch(time());
  const milliseconds cheapTime = std::min(timeout, kCheapPartLimit);
  if (cheapTime <= milliseconds(0)) {
    co_return VpnHealthProbeResult(
        {.ok = false, .kind = probe_kind::kCheap, .failureReason = probe_reason::kIncidentDeadline});
  }
  // The fallback verdict, started now and read only when the download says nothing.
  const PendingResult<bool> cheap = PendingResult<bool>::fromTask(probeTargets(client, cheapTime));
  auto download = probePayloadTargets(client, std::min(timeout, kDownloadPartLimit));
  const VpnHealthProbeResult payload = co_await download;
  if (payload.ok() || payload.isPayloadIntegrityFailure()) co_return payload.copyWith(watch.elapsedMsClamped());

  auto fallback = cheap.result();
  const bool reachable = co_await fallback;
  co_return VpnHealthProbeResult({.ok = reachable,
                                  .kind = probe_kind::kCheap,
                                  .elapsedMs = watch.elapsedMsClamped(),
                                  .failureReason = reachable ? probe_reason::kPayloadOriginsUnavailable
                                                             : probe_reason::kUnreachable});
}

QCoro::Task<VpnHealthProbeResult> ApiClient::probePayloadTargets(std::shared_ptr<ProbeHttpClient> client,
                                                                 milliseconds timeout) {
  auto hedge = std::make_shared<Hedge>(std::move(client), timeout);
  if (!hedge->launchNext()) hedge->settled.complete();
  const milliseconds overall = timeout + kSettleGrace - hedge->watch.elapsed();
  OwnedTimer limit = singleShot(overall, [weak = std::weak_ptr<Hedge>(hedge)] {
    if (const std::shared_ptr<Hedge> self = weak.lock()) self->settled.complete();
  });
  auto settled = hedge->settled.result();
  co_await settled;
  limit->stop();
  hedge->hedgeTimer.reset();
  for (const std::shared_ptr<PayloadOriginAttempt>& attempt : hedge->attempts) attempt->cancelled = true;
  co_return hedge->answer().copyWith(hedge->watch.elapsedMsClamped());
}

QCoro::Task<VpnHealthProbeResult> ApiClient::_probePayloadTarget(std::shared_ptr<ProbeHttpClient> client,
                                                                 QString origin, milliseconds timeout,
                                                                 std::shared_ptr<PayloadOriginAttempt> attempt) {
  const ProbeStopwatch watch(time());
  qint64 bytes = 0;
  // A time-out or failure on the way ends "cancelled" once the probe has settled.
  const auto cutShort = [&](const char* reason) {
    return _payloadFailure(attempt->cancelled ? probe_reason::kCancelled : reason, bytes, watch);
  };

  QNetworkRequest request{QUrl(origin)};
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  request.setRawHeader("Accept", "application/octet-stream");
  // Set by hand, so that Qt neither asks for nor unpacks a compressed body.
  request.setRawHeader("Accept-Encoding", "identity");
  std::unique_ptr<QNetworkReply, AbandonReply> reply(client->get(request));
  if (!reply) co_return cutShort(probe_reason::kIo);
  // Qt buffers no more than one kept body ahead of the reads, however long
  // the answer.
  reply->setReadBufferSize(kProbePayloadKeptBytes);

  auto head = awaitReply(reply.get(), ReplyProgress::head, timeout);
  if (!co_await head) co_return cutShort(probe_reason::kTimeout);
  if (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) co_return cutShort(probe_reason::kIo);
  attempt->responded = true;
  QString digest;
  if (const QString fault = headFault(reply.get(), digest); !fault.isEmpty()) co_return _payloadFailure(fault, 0, watch);

  Sha256 hash;
  for (;;) {
    if (attempt->cancelled) co_return _payloadFailure(probe_reason::kCancelled, bytes, watch);
    const milliseconds left = timeout - watch.elapsed();
    if (left <= milliseconds(0)) break;
    auto next = awaitReply(reply.get(), ReplyProgress::data, left);
    if (!co_await next) co_return cutShort(probe_reason::kTimeout);
    if (reply->bytesAvailable() == 0) {  // the reply ended
      if (reply->error() != QNetworkReply::NoError || endedBeforeDeclaredLength(reply.get(), bytes)) {
        co_return cutShort(probe_reason::kIo);
      }
      break;
    }
    const QByteArray chunk = reply->readAll();
    const qint64 room = kProbePayloadKeptBytes - bytes;
    const QByteArray kept = chunk.left(room);
    hash.addData(kept);
    bytes += kept.size();
    if (chunk.size() > room) break;  // too long already: the rest is never read
  }
  reply.reset();

  if (bytes != kProbePayloadBytes) co_return _payloadFailure(probe_reason::kBodyLength, bytes, watch);
  if (hash.hexDigest() != digest) co_return _payloadFailure(probe_reason::kDigestMismatch, bytes, watch);
  if (watch.elapsed() > timeout) co_return _payloadFailure(probe_reason::kTimeout, bytes, watch);
  co_return VpnHealthProbeResult(
      {.ok = true, .kind = probe_kind::kPayload, .bytesRead = bytes, .elapsedMs = watch.elapsedMsClamped(), .failureReason = {}});
}

}  // namespace ostrel::ui
