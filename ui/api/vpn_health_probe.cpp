#include "ui/api/vpn_health_probe.h"

#include <QNetworkAccessManager>
#include <algorithm>

#include "ui/records/share_link.h"

namespace ostrel::ui {

VpnHealthProbeResult::VpnHealthProbeResult(Fields fields) : _fields(std::move(fields)) {
  _fields.elapsedMs = std::clamp<qint64>(_fields.elapsedMs, 0, kMaxElapsedMs);
  if (!_fields.ok) _fields.bytesRead = std::clamp<qint64>(_fields.bytesRead, 0, kMaxFailureBytes);
}

VpnHealthProbeResult VpnHealthProbeResult::copyWith(qint64 elapsedMs) const {
  Fields fields = _fields;
  fields.elapsedMs = elapsedMs;
  return VpnHealthProbeResult(std::move(fields));
}

bool VpnHealthProbeResult::isPayloadIntegrityFailure() const {
  const QString& reason = _fields.failureReason;
  if (reason == QLatin1String(probe_reason::kBodyLength) || reason == QLatin1String(probe_reason::kDigestMismatch)) {
    return true;
  }
  const bool cutShort = reason == QLatin1String(probe_reason::kTimeout) || reason == QLatin1String(probe_reason::kIo);
  return cutShort && _fields.bytesRead > 0;
}

bool VpnHealthProbeResult::operator==(const VpnHealthProbeResult& other) const {
  return _fields.ok == other._fields.ok && _fields.kind == other._fields.kind &&
         _fields.bytesRead == other._fields.bytesRead && _fields.elapsedMs == other._fields.elapsedMs &&
         _fields.failureReason == other._fields.failureReason;
}

qint64 ProbeStopwatch::elapsedMsClamped() const {
  return std::clamp<qint64>(elapsed().count(), 0, VpnHealthProbeResult::kMaxElapsedMs);
}

ProbeHttpClient::ProbeHttpClient() : _manager(new QNetworkAccessManager) {}

ProbeHttpClient::~ProbeHttpClient() {
  close();
  _manager->deleteLater();
}

QNetworkReply* ProbeHttpClient::get(const QNetworkRequest& request) {
  if (_closed) return nullptr;
  QNetworkReply* reply = _manager->get(request);
  ++_started;
  _replies.removeIf([](const QPointer<QNetworkReply>& known) { return known.isNull(); });
  _replies.append(reply);
  // The slots' receiver is the client's (see replyFinished): it goes when the
  // reply finishes, an abort included, which every reply of a probe does
  // before it is deleted, or else with the client.
  auto* watch = _watches.emplace_back(std::make_unique<QObject>()).get();
  const auto endWatch = [this, watch] {
    std::erase_if(_watches, [watch](const std::unique_ptr<QObject>& known) { return known.get() == watch; });
  };
  QObject::connect(reply, &QNetworkReply::metaDataChanged, watch, [this, reply, counted = false]() mutable {
    if (counted || !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) return;
    counted = true;
    ++_heads;
  });
  QObject::connect(reply, &QNetworkReply::finished, watch, endWatch);
  return reply;
}

void ProbeHttpClient::close() {
  _closed = true;
  // Copied first: an aborted reply's finished signal may run code that asks
  // this client again (and is refused).
  const QList<QPointer<QNetworkReply>> running = std::exchange(_replies, {});
  for (const QPointer<QNetworkReply>& reply : running) {
    if (reply && !reply->isFinished()) reply->abort();
  }
  // An aborted request leaves its connection open until the answer would
  // come; dropping the cache closes every connection the probe made.
  _manager->clearConnectionCache();
}

std::chrono::milliseconds vpnProbeDeadlineForLink(const QString& link) {
  using std::chrono::seconds;
  try {
    const ShareLink parsed = ShareLink::parse(link);
    const QString security = parsed.param({QStringLiteral("security")}, QString()).toLower();
    const QString type = parsed.param({QStringLiteral("type"), QStringLiteral("network")}, QString()).toLower();
    return security == QLatin1String("tls") && type == QLatin1String("xhttp") ? seconds(10) : seconds(2);
  } catch (...) {
    return seconds(2);  // not a URI
  }
}

}  // namespace ostrel::ui
