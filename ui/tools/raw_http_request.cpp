/*
 * Turns a URL and a header list into the bytes of an HTTP/1.1 GET, and derives the scheme,
 * lower-cased host and port that identify an origin. Origin::of, sameOrigin and the Host line all
 * fill an absent port with defaultPort, so URLs that differ only by an explicit default port
 * compare and print alike. Every header name is checked against the token characters and all text
 * passes through latin1, so any unsendable input fails with "request" before bytes are returned.
 */
#include "ui/tools/raw_http_request.h"

#include "ui/tools/tools_errors.h"

namespace ostrel::ui::tools {
namespace {

bool isTokenChar(char16_t c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  // Apart from letters and digits, only these punctuation marks may appear in a header name.
  return QStringView(u"!#$%&'*+-.^_`|~").contains(QChar(c));
}

bool isToken(const QString& name) {
  if (name.isEmpty()) return false;
  for (const QChar c : name) {
    if (!isTokenChar(c.unicode())) return false;
  }
  return true;
}

// Latin-1 bytes of `text`, or a "request" failure for a character past it.
QByteArray latin1(const QString& text) {
  for (const QChar c : text) {
    if (c.unicode() > 0xFF) throw RawProbeFailure(QStringLiteral("request"));
  }
  return text.toLatin1();
}

}  // namespace

// Every scheme other than "https" gets 80, including ones that Origin::of rejects.
int defaultPort(const QString& scheme) { return scheme == QLatin1String("https") ? 443 : 80; }

Origin Origin::of(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
    throw RawProbeFailure(QStringLiteral("scheme"));
  }
  return {scheme, url.host(QUrl::FullyEncoded).toLower(), url.port(defaultPort(scheme))};
}

bool sameOrigin(const Origin& origin, const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return origin.scheme == scheme && origin.host == url.host(QUrl::FullyEncoded).toLower() &&
         origin.port == url.port(defaultPort(scheme));
}

QByteArray buildRequest(const QUrl& url, const RequestHeaders& headers) {
  const Origin origin = Origin::of(url);
  QByteArray request = "GET ";
  const QString path = url.path(QUrl::FullyEncoded);
  request += path.isEmpty() ? QByteArray("/") : latin1(path);
  if (url.hasQuery()) request += '?' + latin1(url.query(QUrl::FullyEncoded));
  request += " HTTP/1.1\r\n";
  bool hostGiven = false;
  for (const auto& [name, value] : headers) {
    if (!isToken(name) || value.contains(QLatin1Char('\r')) || value.contains(QLatin1Char('\n'))) {
      throw RawProbeFailure(QStringLiteral("request"));
    }
    // Compared without regard to case, so a caller's "HOST" header suppresses the generated Host
    // line.
    hostGiven = hostGiven || name.compare(QLatin1String("host"), Qt::CaseInsensitive) == 0;
    request += latin1(name) + ": " + latin1(value) + "\r\n";
  }
  if (!hostGiven) {
    const QString host = url.host(QUrl::FullyEncoded);
    request += "Host: ";
    // Only an IPv6 host contains ':', so it is bracketed: 2001:db8::1 becomes [2001:db8::1].
    request += host.contains(QLatin1Char(':')) ? '[' + latin1(host) + ']' : latin1(host);
    // The port is written only when it differs from the scheme's default: https on 443 prints
    // none, https on 80 prints ":80".
    if (origin.port != defaultPort(origin.scheme)) request += ':' + QByteArray::number(origin.port);
    request += "\r\n";
  }
  request += "\r\n";
  return request;
}

}  // namespace ostrel::ui::tools
