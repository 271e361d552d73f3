#include "ui/records/share_link.h"

#include <QRegularExpression>
#include <QUrl>

#include "ui/foundation/format_exception.h"
#include "ui/foundation/uri_encoding.h"

namespace ostrel::ui {
namespace {

// QUrl's error text goes on with "; source was …" and the parts it read:
// only the first clause is the parser's finding.
QString parserMessage(const QUrl& url) {
  QString message = url.errorString();
  const qsizetype cut = message.indexOf(QLatin1String("; source was"));
  if (cut >= 0) message.truncate(cut);
  return message.isEmpty() ? QStringLiteral("invalid URI") : message;
}

// A "%" that starts no escape stands for itself: written "%25", so the other
// escapes of the link still decode (Qt's tolerant mode would re-escape every
// "%" of the link once it meets a stray one).
QString escapeStrayPercents(const QString& text) {
  static const QRegularExpression stray(QStringLiteral("%(?![0-9A-Fa-f]{2})"));
  QString out = text;
  return out.replace(stray, QStringLiteral("%25"));
}

}  // namespace

QHash<QString, QString> parseFormQuery(const QString& encoded) {
  QHash<QString, QString> query;
  for (const QString& part : encoded.split(QLatin1Char('&'))) {
    if (part.isEmpty()) continue;
    const qsizetype equals = part.indexOf(QLatin1Char('='));
    if (equals == 0) continue;
    if (equals < 0) {
      query.insert(decodeUriQueryComponent(part), QString(""));
    } else {
      query.insert(decodeUriQueryComponent(part.left(equals)), decodeUriQueryComponent(part.mid(equals + 1)));
    }
  }
  return query;
}

ShareLink ShareLink::parse(const QString& link) {
  // Tolerant mode reads what links in the wild carry (a blank, a raw
  // character) as its escaped form, the way browsers do; a port that is not a
  // number or out of range still makes the URI invalid.
  const QString text = link.trimmed();
  ShareLink out;
  // An empty text is an empty URI reference (no scheme), which QUrl calls invalid.
  if (text.isEmpty()) return out;
  const QUrl url(escapeStrayPercents(text), QUrl::TolerantMode);
  if (!url.isValid()) throw FormatException(parserMessage(url));
  out.scheme = url.scheme().toLower();
  out.userInfo = url.userInfo(QUrl::FullyEncoded);
  // An internationalised host in its ASCII form, the one the core can resolve.
  out.host = url.host(QUrl::EncodeUnicode);
  out.port = url.port(443);
  if (url.hasQuery()) out.query = parseFormQuery(url.query(QUrl::FullyEncoded));
  return out;
}

std::optional<QString> ShareLink::param(std::initializer_list<QString> keys) const {
  for (const QString& key : keys) {
    const auto it = query.constFind(key);
    if (it != query.constEnd()) return *it;
  }
  return std::nullopt;
}

QString ShareLink::param(std::initializer_list<QString> keys, const QString& fallback) const {
  return param(keys).value_or(fallback);
}

}  // namespace ostrel::ui
