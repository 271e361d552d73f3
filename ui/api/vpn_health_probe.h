// What the tunnel probes share: their verdict, one payload download attempt's
// flags, the stopwatch they time themselves with, the HTTP client of one
// probe, and the cheap probe's deadline for a share link. The probes
// themselves are static operations of ApiClient (ui/api/api_probe.cpp).
#pragma once

#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QString>
#include <chrono>
#include <memory>
#include <vector>

#include "ui/foundation/time_source.h"

namespace ostrel::ui {

// The probes' words: which probe gave the verdict, and why it failed.
namespace probe_kind {
inline constexpr char kCheap[] = "cheap";
inline constexpr char kPayload[] = "payload";
}  // namespace probe_kind

namespace probe_reason {
// One download attempt.
inline constexpr char kStatus[] = "status";
inline constexpr char kContentLength[] = "content_length";
inline constexpr char kContentEncoding[] = "content_encoding";
inline constexpr char kDigestHeader[] = "digest_header";
inline constexpr char kBodyLength[] = "body_length";
inline constexpr char kDigestMismatch[] = "digest_mismatch";
inline constexpr char kTimeout[] = "timeout";
inline constexpr char kIo[] = "io";
inline constexpr char kCancelled[] = "cancelled";
// The probe as a whole, and the probe rounds of the controller.
inline constexpr char kUnreachable[] = "unreachable";
inline constexpr char kPayloadOriginsUnavailable[] = "payload_origins_unavailable";
inline constexpr char kEngineStopped[] = "engine_stopped";
inline constexpr char kIncidentDeadline[] = "incident_deadline";
}  // namespace probe_reason

// The body every payload origin serves, and how much of a body a download
// keeps: one byte more, so that a longer body fails as too long.
inline constexpr qint64 kProbePayloadBytes = 98304;
inline constexpr qint64 kProbePayloadKeptBytes = kProbePayloadBytes + 1;

// The verdict of one tunnel probe; an immutable value. The elapsed time is
// always clamped to 0 … 10 000 ms, the bytes of a failed verdict to
// 0 … 131 073. A passing payload probe that fell back to the cheap verdict
// carries the reason "payload_origins_unavailable"; every other pass has none.
class VpnHealthProbeResult {
 public:
  static constexpr qint64 kMaxElapsedMs = 10000;
  static constexpr qint64 kMaxFailureBytes = 131073;

  struct Fields {
    bool ok = false;
    QString kind = {};  // probe_kind
    qint64 bytesRead = 0;
    qint64 elapsedMs = 0;
    QString failureReason = {};  // probe_reason
  };

  explicit VpnHealthProbeResult(Fields fields);

  bool ok() const { return _fields.ok; }
  const QString& kind() const { return _fields.kind; }
  qint64 bytesRead() const { return _fields.bytesRead; }
  qint64 elapsedMs() const { return _fields.elapsedMs; }
  const QString& failureReason() const { return _fields.failureReason; }

  // The same verdict with another elapsed time.
  VpnHealthProbeResult copyWith(qint64 elapsedMs) const;
  // The body arrived but was wrong: a wrong length or digest, or a time-out
  // or I/O failure after at least one payload byte.
  bool isPayloadIntegrityFailure() const;

  bool operator==(const VpnHealthProbeResult& other) const;

 private:
  Fields _fields;
};

// One download attempt of the hedged payload probe; shared by the attempt and
// the probe that launched it.
struct PayloadOriginAttempt {
  bool responded = false;  // its response head arrived
  bool cancelled = false;  // the hedged probe settled: stop at the next step
};

// Time since it was made, on a TimeSource.
class ProbeStopwatch {
 public:
  explicit ProbeStopwatch(TimeSource& time) : _time(&time), _start(time.now()) {}
  std::chrono::milliseconds elapsed() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(_time->now() - _start);
  }
  // Elapsed milliseconds clamped into a verdict's range.
  qint64 elapsedMsClamped() const;

 private:
  TimeSource* _time;
  WallClock::time_point _start;
};

// The HTTP client of one probe: a Qt network client of its own, so that a
// probe leaves on fresh connections (through the tunnel that just came up),
// and closed with force when the probe ends, so that no request outlives it.
class ProbeHttpClient {
 public:
  ProbeHttpClient();
  ~ProbeHttpClient();
  ProbeHttpClient(const ProbeHttpClient&) = delete;
  ProbeHttpClient& operator=(const ProbeHttpClient&) = delete;

  // Starts a GET; none once closed. The reply belongs to the caller, but the
  // client aborts it when it closes first.
  QNetworkReply* get(const QNetworkRequest& request);
  // Aborts every request still running; later requests are refused.
  void close();
  bool isClosed() const { return _closed; }
  // Requests whose response head has arrived: what a test waits for before
  // it moves time on.
  int headsReceived() const { return _heads; }
  // Requests started so far.
  int requestsStarted() const { return _started; }

 private:
  QNetworkAccessManager* _manager;  // deleted on a later turn: a reply's signal may be on the stack
  QList<QPointer<QNetworkReply>> _replies;
  std::vector<std::unique_ptr<QObject>> _watches;  // the receivers of the running replies' slots
  int _heads = 0;
  int _started = 0;
  bool _closed = false;
};

// The deadline of one cheap probe round for a share link: 10 s for TLS over
// XHTTP (the query's "security", and "type" or else "network", in any case),
// 2 s for anything else, including a link that does not parse.
std::chrono::milliseconds vpnProbeDeadlineForLink(const QString& link);

}  // namespace ostrel::ui
