// The bytes of a plain HTTP/1.1 GET and the origin a connection serves.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <utility>

namespace ostrel::ui::tools {

using RequestHeaders = QList<std::pair<QString, QString>>;

// Scheme, host and port with the scheme's default port filled in.
struct Origin {
  QString scheme;
  QString host;
  int port = 0;

  // Throws `RawProbeFailure` "scheme" unless the scheme is "http" or "https".
  static Origin of(const QUrl& url);
  bool operator==(const Origin&) const = default;
};

// 443 for "https", else 80.
int defaultPort(const QString& scheme);

// Whether `url` has the scheme, host and port of `origin`.
bool sameOrigin(const Origin& origin, const QUrl& url);

// The request line, the given headers in order, a Host line unless a "host"
// header was given, and the empty line, in Latin-1. Adds no other header.
// Throws `RawProbeFailure` "scheme" for a scheme other than "http" and
// "https", and "request" for a header name that is not a token, a value with
// CR or LF, or a character outside Latin-1.
QByteArray buildRequest(const QUrl& url, const RequestHeaders& headers);

}  // namespace ostrel::ui::tools
