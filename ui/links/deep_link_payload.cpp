#include "ui/links/deep_link_payload.h"

#include <QStringList>
#include <QUrlQuery>

#include "ui/foundation/uri_encoding.h"
#include "ui/records/deployment_settings.h"
#include "ui/records/pairing_link.h"

namespace ostrel::ui {
namespace {

// The path's segments as written, after one leading "/".
QStringList pathSegments(const QUrl& uri) {
  // The path is fully decoded before it is split.
  QString path = uri.path(QUrl::FullyDecoded);
  if (path.startsWith(QLatin1Char('/'))) path.remove(0, 1);
  if (path.isEmpty()) return {};
  return path.split(QLatin1Char('/'));
}

QString screenName(const QUrl& uri) {
  const QString host = uri.host(QUrl::FullyDecoded).toLower();
  const QStringList segments = pathSegments(uri);
  if (uri.scheme().toLower() == QLatin1String("ostrel")) {
    if (!host.isEmpty()) return host;
    return segments.isEmpty() ? QString() : segments.first();
  }
  const QString web = DeploymentSettings::current().webHost.toLower();
  if (host == web || host == QStringLiteral("www.") + web) {
    if (segments.size() >= 2 && segments.first() == QLatin1String("go")) return segments[1];
  }
  return {};
}

bool hasRecoveryKey(const QUrlQuery& query) {
  // Any one of these keys is enough to treat a config link as a recovery link.
  for (const char* key : {"v", "code", "sig", "kid", "exp"}) {
    if (query.hasQueryItem(QLatin1String(key))) return true;
  }
  return false;
}

// The first value of `key`, decoded, or none.
std::optional<QString> queryValue(const QUrlQuery& query, const QString& key) {
  if (!query.hasQueryItem(key)) return std::nullopt;
  // The value is taken still encoded and decoded once by decodeUriQueryComponent rather than by
  // QUrlQuery.
  return decodeUriQueryComponent(query.queryItemValue(key, QUrl::FullyEncoded));
}

}  // namespace

QString toString(DlScreen screen) {
  switch (screen) {
    case DlScreen::connect:
      return QStringLiteral("connect");
    case DlScreen::config:
      return QStringLiteral("config");
    case DlScreen::recovery:
      return QStringLiteral("recovery");
    case DlScreen::tvApprove:
      return QStringLiteral("tvApprove");
    case DlScreen::linkClaim:
      return QStringLiteral("linkClaim");
  }
  // Reached only for a value outside the listed enumerators; it returns an empty string.
  return {};
}

std::optional<DeepLinkPayload> DeepLinkPayload::fromUri(const QUrl& uri, const TimeSource& time) {
  if (!uri.isValid()) return std::nullopt;
  // Pairing URIs are checked before screen names, so they win even if they would also name a
  // screen.
  if (const std::optional<PairingCode> pairing = parsePairingUri(uri)) {
    if (pairing->kind == PairingKind::deviceLink) {
      return DeepLinkPayload{.screen = DlScreen::linkClaim, .linkCode = pairing->value};
    }
    return DeepLinkPayload{.screen = DlScreen::tvApprove, .tvNonce = pairing->value};
  }

  const QString name = screenName(uri);
  const QUrlQuery query(uri);
  // A config link carrying recovery keys is routed to recovery and never read as a config link.
  if (name == QLatin1String("recover") || (name == QLatin1String("config") && hasRecoveryKey(query))) {
    // A malformed recovery link is never read as anything else.
    std::optional<RecoveryPayload> recovery = RecoveryPayload::fromUri(uri, time);
    if (!recovery) return std::nullopt;
    return DeepLinkPayload{.screen = DlScreen::recovery, .recovery = std::move(recovery)};
  }
  if (name == QLatin1String("connect")) return DeepLinkPayload{.screen = DlScreen::connect};
  if (name == QLatin1String("config")) {
    // "l" takes precedence over "link". Without either, the link is empty and fails the prefix
    // check.
    const QString link = queryValue(query, QStringLiteral("l"))
                             .value_or(queryValue(query, QStringLiteral("link")).value_or(QString()));
    if (!link.startsWith(QLatin1String("vless://"))) return std::nullopt;
    return DeepLinkPayload{.screen = DlScreen::config, .configLink = link};
  }
  return std::nullopt;
}

}  // namespace ostrel::ui
