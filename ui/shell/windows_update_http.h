// The updater's HTTP GET: redirects followed by hand, and only to https on an
// allowed host with no port or port 443, so the manifest's host rules hold for
// every hop; time limits from the injected TimeSource; the body handed on piece
// by piece as it arrives.
#pragma once

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QSet>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include "ui/foundation/time_source.h"

namespace ostrel::ui {

struct UpdateGetLimits {
  std::chrono::milliseconds head;                     // status and headers of each hop
  std::optional<std::chrono::milliseconds> whole;     // the whole answer
  std::optional<std::chrono::milliseconds> silence;   // between body pieces
};

// GETs `url`; answers the final status. The body of a 200 goes to `onPiece`
// (which may throw to end the transfer); other bodies are dropped. Fails with
// the transfer's error, a TimeoutException or a WindowsUpdateException for a
// redirect that is not allowed.
QCoro::Task<int> updateGet(QNetworkAccessManager& client, TimeSource& time, QUrl url,
                           const QSet<QString>& allowedHosts, UpdateGetLimits limits, bool noCache,
                           std::function<void(const QByteArray&)> onPiece);

// Whether `url` may be fetched: https on an allowed host, no port or 443.
bool isAllowedUpdateUrl(const QUrl& url, const QSet<QString>& allowedHosts);

}  // namespace ostrel::ui
