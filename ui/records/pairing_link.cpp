/*
 * Recognises pairing links written as app links, as links on the web host, or as QR text, and
 * turns them into a PairingCode of the kind the link's screen names. parsePairingQr trims and
 * bounds the text, parses it tolerantly and hands it to parsePairingUri. That function picks the
 * screen by scheme, maps "tv" and "link" to a kind and a query key, and requires exactly one value
 * for that key that passes isPairingCode.
 */
#include "ui/records/pairing_link.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrlQuery>
#include <cstdint>

#include "ui/foundation/uri_encoding.h"
#include "ui/records/deployment_settings.h"
#include "ui/records/lenient_json.h"

namespace ostrel::ui {
namespace {

constexpr qsizetype kMaxQrTextLength = 512;

// The path's segments, decoded, empty ones kept: one leading "/" is dropped,
// and an empty path has none ("/tv/" gives "tv" and "").
QStringList pathSegments(const QUrl& uri) {
  // Splitting the encoded path before decoding keeps an encoded "/" inside its segment instead of
  // splitting there.
  QString path = uri.path(QUrl::FullyEncoded);
  if (path.startsWith(QLatin1Char('/'))) path.remove(0, 1);
  if (path.isEmpty()) return {};
  QStringList segments = path.split(QLatin1Char('/'));
  for (QString& segment : segments) segment = QUrl::fromPercentEncoding(segment.toUtf8());
  return segments;
}

// The screen an "ostrel:" link names, or none.
std::optional<QString> appLinkScreen(const QUrl& uri) {
  QStringList segments = pathSegments(uri);
  segments.removeAll(QString());
  const QString host = uri.host(QUrl::FullyDecoded);
  if (!host.isEmpty()) {
    if (!segments.isEmpty()) return std::nullopt;
    return host.toLower();
  }
  if (segments.size() != 1) return std::nullopt;
  return segments.first();
}

// The screen an "https:" link on the provider's web host names, or none.
std::optional<QString> webLinkScreen(const QUrl& uri) {
  const QString webHost = DeploymentSettings::current().webHost.toLower();
  const QString host = uri.host(QUrl::FullyDecoded).toLower();
  if (host != webHost && host != QStringLiteral("www.") + webHost) return std::nullopt;
  // A port of -1 means the link gives none.
  if (uri.port() != -1 && uri.port() != 443) return std::nullopt;
  QStringList segments = pathSegments(uri);
  // One trailing slash is allowed, so "/tv/" reads as tv, while "/tv//" leaves two segments and
  // names nothing.
  if (!segments.isEmpty() && segments.last().isEmpty()) segments.removeLast();
  if (segments.size() == 1) return segments.first();
  // "/go/tv" names the same screen as "/tv".
  if (segments.size() == 2 && segments.first() == QLatin1String("go")) return segments.last();
  return std::nullopt;
}

}  // namespace

bool isPairingCode(const QString& text) {
  static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]{16,43}$"));
  return matchesWhole(pattern, text);
}

QString toString(PairingKind kind) {
  switch (kind) {
    case PairingKind::tvApprove:
      return QStringLiteral("tvApprove");
    case PairingKind::deviceLink:
      return QStringLiteral("deviceLink");
  }
  return {};
}

QString PairingCode::toString() const {
  return QStringLiteral("PairingCode(") + ui::toString(kind) + QStringLiteral(", ") + value + QLatin1Char(')');
}

size_t qHash(const PairingCode& code, size_t seed) noexcept {
  return qHashMulti(seed, static_cast<int>(code.kind), code.value);
}

std::optional<PairingCode> parsePairingUri(const QUrl& uri) {
  const QString scheme = uri.scheme().toLower();
  std::optional<QString> screen;
  if (scheme == QLatin1String("ostrel")) {
    screen = appLinkScreen(uri);
  } else if (scheme == QLatin1String("https")) {
    screen = webLinkScreen(uri);
  }
  if (!screen) return std::nullopt;

  PairingKind kind;
  QString key;
  if (*screen == QLatin1String("tv")) {
    kind = PairingKind::tvApprove;
    key = QStringLiteral("n");
  } else if (*screen == QLatin1String("link")) {
    kind = PairingKind::deviceLink;
    key = QStringLiteral("c");
  } else {
    return std::nullopt;
  }

  // Values stay encoded until here so that "+" reads as a blank, as in any
  // URI query component.
  const QStringList values = QUrlQuery(uri).allQueryItemValues(key, QUrl::FullyEncoded);
  // A missing or repeated key rejects the link, so there is only ever one code.
  if (values.size() != 1) return std::nullopt;
  const QString value = decodeUriQueryComponent(values.first()).trimmed();
  if (!isPairingCode(value)) return std::nullopt;
  return PairingCode{kind, value};
}

std::optional<PairingCode> parsePairingQr(const std::optional<QString>& text) {
  const QString trimmed = text.value_or(QString()).trimmed();
  // The 512-character limit applies after trimming.
  if (trimmed.isEmpty() || trimmed.size() > kMaxQrTextLength) return std::nullopt;
  const QUrl uri(trimmed, QUrl::TolerantMode);
  if (!uri.isValid()) return std::nullopt;
  return parsePairingUri(uri);
}

QString pairingCheckCode(const QString& code) {
  std::uint32_t hash = 2166136261u;
  for (const QChar unit : code) {
    hash ^= unit.unicode();
    hash *= 16777619u;  // unsigned: wraps to the low 32 bits
  }
  // The hash modulo 1000000 is padded to six digits, so a remainder of 42 gives "000042", returned
  // as "000 042".
  const QString digits = QStringLiteral("%1").arg(hash % 1000000u, 6, 10, QLatin1Char('0'));
  return digits.left(3) + QLatin1Char(' ') + digits.mid(3);
}

}  // namespace ostrel::ui
