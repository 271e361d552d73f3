/*
 * Validates two kinds of recovery input: the bot link the backend returns with its expiry, and the
 * recovery link whose query carries a signed code. Each goes through QUrl, then exact scheme,
 * host, path and query checks, then a pattern check on each value. Last comes an expiry window
 * counted in milliseconds against the given TimeSource. The web host, Telegram host and bot name
 * are read from DeploymentSettings::current() on each call, so a changed setting applies to the
 * next parse.
 */
#include "ui/records/recovery_types.h"

#include <QRegularExpression>
#include <QUrlQuery>
#include <array>
#include <limits>

#include "ui/foundation/uri_encoding.h"
#include "ui/records/deployment_settings.h"
#include "ui/records/lenient_json.h"

namespace ostrel::ui {
namespace {

using std::chrono::seconds;

// 31 days of 86400 seconds, the furthest ahead a bot link may expire.
constexpr qint64 kMaxBotClaimLifetimeSeconds = 2678400;  // 31 days
// A code that expired up to two minutes ago is still accepted.
constexpr qint64 kCodePastSlackSeconds = 120;
constexpr qint64 kMaxCodeLifetimeSeconds = 86400;  // one day

const QRegularExpression& challengePattern() {
  static const QRegularExpression pattern(QStringLiteral("^rc_[A-Za-z0-9_-]{40,64}$"));
  return pattern;
}
const QRegularExpression& codePattern() {
  static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]{22,128}$"));
  return pattern;
}
const QRegularExpression& signaturePattern() {
  static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]{43,512}$"));
  return pattern;
}
const QRegularExpression& keyIdPattern() {
  static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9._-]{1,32}$"));
  return pattern;
}

// fromFields needs exactly these five keys: its size check refuses extra keys and its loop refuses
// missing ones.
constexpr std::array<const char*, 5> kRecoveryKeys{"v", "code", "sig", "kid", "exp"};

// `seconds` (already known to be representable) in Unix milliseconds.
qint64 inMs(qint64 unixSeconds) { return unixSeconds * 1000; }

// Decimal digits with an optional sign, within 64 bits.
std::optional<qint64> strictInteger(const QString& text) {
  // The pattern refuses spaces, decimals and exponents such as "1e3". toLongLong then refuses
  // digits beyond 64 bits, and "+5" reads as 5.
  static const QRegularExpression pattern(QStringLiteral("^[+-]?[0-9]+$"));
  if (!matchesWhole(pattern, text)) return std::nullopt;
  bool ok = false;
  const qint64 value = text.toLongLong(&ok);
  if (!ok) return std::nullopt;
  return value;
}

// A value that could be read as a connection by itself: a recovery link
// carries only a code to redeem, never a configuration.
bool looksLikeRawConfig(const QString& value) {
  qsizetype start = 0;
  while (start < value.size() && value[start].isSpace()) ++start;
  const QString lowered = value.mid(start).toLower();
  for (const char* scheme : {"vless://", "vmess://", "trojan://", "ss://", "wireguard://"}) {
    if (lowered.startsWith(QLatin1String(scheme))) return true;
  }
  return lowered.startsWith(QLatin1Char('{')) && lowered.contains(QLatin1String("\"outbounds\""));
}

// The query's items with decoded keys and values, in order.
QList<std::pair<QString, QString>> queryItems(const QUrl& uri) {
  QList<std::pair<QString, QString>> items;
  // Duplicates stay in the list, in order, so fromUri can refuse a repeated key.
  for (const auto& [key, value] : QUrlQuery(uri).queryItems(QUrl::FullyEncoded)) {
    items.append({decodeUriQueryComponent(key), decodeUriQueryComponent(value)});
  }
  return items;
}

bool isWebHost(const QString& host) {
  // The setting is lowered, so a mixed-case web host still matches the lowered host callers pass
  // in.
  const QString web = DeploymentSettings::current().webHost.toLower();
  return host == web || host == QStringLiteral("www.") + web;
}

// The two forms a recovery link may take; scheme and host in lower case.
bool isRecoveryLinkForm(const QUrl& uri) {
  const QString scheme = uri.scheme().toLower();
  const QString host = uri.host(QUrl::FullyDecoded).toLower();
  // The path is compared encoded and exactly, so a trailing "/" after "/go/recover" fails, as does
  // an escaped slash.
  const QString path = uri.path(QUrl::FullyEncoded);
  if (scheme == QLatin1String("ostrel")) {
    return (host == QLatin1String("recover") || host == QLatin1String("config")) &&
           (path.isEmpty() || path == QLatin1String("/")) && uri.port() == -1;
  }
  if (scheme == QLatin1String("https")) {
    return isWebHost(host) && (path == QLatin1String("/go/recover") || path == QLatin1String("/go/config")) &&
           (uri.port() == -1 || uri.port() == 443);
  }
  return false;
}

}  // namespace

std::optional<WallClock::time_point> timeFromUnixSeconds(qint64 value) {
  // The largest whole number of seconds the clock's duration holds, applied to both signs.
  constexpr qint64 limit = std::chrono::duration_cast<seconds>(WallClock::duration::max()).count();
  if (value > limit || value < -limit) return std::nullopt;
  return WallClock::time_point(seconds(value));
}

std::optional<RecoveryBotClaim> RecoveryBotClaim::tryParse(const QString& link, qint64 expiresAtSeconds,
                                                           const TimeSource& time) {
  const DeploymentSettings& settings = DeploymentSettings::current();
  // Checked on the raw text before parsing: the host must be followed directly by "/", so user
  // information, a port or a longer host sharing the prefix fails here.
  if (!link.startsWith(QStringLiteral("https://") + settings.telegramLinkHost + QLatin1Char('/'))) {
    return std::nullopt;
  }
  const QUrl uri(link, QUrl::StrictMode);
  // StrictMode refuses malformed text, and the decoded host is compared without lowering, so it
  // must match the setting's case.
  if (!uri.isValid() || uri.scheme() != QLatin1String("https") ||
      uri.host(QUrl::FullyDecoded) != settings.telegramLinkHost || uri.port() != -1 || !uri.userInfo().isEmpty() ||
      uri.hasFragment()) {
    return std::nullopt;
  }
  if (uri.path(QUrl::FullyDecoded) != QLatin1Char('/') + settings.recoveryBotName) return std::nullopt;
  const auto items = queryItems(uri);
  if (items.size() != 1 || items.first().first != QLatin1String("start") ||
      !matchesWhole(challengePattern(), items.first().second)) {
    return std::nullopt;
  }
  const std::optional<WallClock::time_point> expiresAt = timeFromUnixSeconds(expiresAtSeconds);
  if (!expiresAt) return std::nullopt;
  const qint64 now = time.nowMs();
  // inMs runs only after timeFromUnixSeconds accepted the value. Example: with now at 1000000 ms,
  // an expiry of 1000 s equals now and fails, while 1000 + 2678400 s is the latest expiry
  // accepted.
  if (inMs(expiresAtSeconds) <= now || inMs(expiresAtSeconds) - now > inMs(kMaxBotClaimLifetimeSeconds)) {
    return std::nullopt;
  }
  return RecoveryBotClaim{uri, *expiresAt};
}

qint64 RecoveryPayload::expiresAtSeconds() const {
  return std::chrono::duration_cast<seconds>(expiresAt.time_since_epoch()).count();
}

std::optional<RecoveryPayload> RecoveryPayload::fromUri(const QUrl& uri, const TimeSource& time) {
  if (!uri.isValid() || !isRecoveryLinkForm(uri)) return std::nullopt;
  if (!uri.userInfo().isEmpty() || uri.hasFragment()) return std::nullopt;
  QHash<QString, QString> fields;
  for (const auto& [key, value] : queryItems(uri)) {
    // A key given twice fails the whole link instead of letting one value win.
    if (fields.contains(key)) return std::nullopt;  // each key once
    fields.insert(key, value);
  }
  return fromFields(fields, time);
}

std::optional<RecoveryPayload> RecoveryPayload::fromFields(const QHash<QString, QString>& fields,
                                                           const TimeSource& time) {
  if (fields.size() != static_cast<qsizetype>(kRecoveryKeys.size())) return std::nullopt;
  for (const char* key : kRecoveryKeys) {
    if (!fields.contains(QLatin1String(key))) return std::nullopt;
  }
  for (const QString& value : fields) {
    // Every value is tested, not just the code, so a configuration placed in any field is refused.
    if (looksLikeRawConfig(value)) return std::nullopt;
  }
  const QString code = fields.value(QStringLiteral("code"));
  const QString sig = fields.value(QStringLiteral("sig"));
  const QString kid = fields.value(QStringLiteral("kid"));
  if (fields.value(QStringLiteral("v")) != QLatin1String("1") || !matchesWhole(codePattern(), code) ||
      !matchesWhole(signaturePattern(), sig) || !matchesWhole(keyIdPattern(), kid)) {
    return std::nullopt;
  }
  const std::optional<qint64> exp = strictInteger(fields.value(QStringLiteral("exp")));
  if (!exp) return std::nullopt;
  const std::optional<WallClock::time_point> expiresAt = timeFromUnixSeconds(*exp);
  if (!expiresAt) return std::nullopt;
  const qint64 now = time.nowMs();
  // Example: with now at 1000000 ms, exp 880 s gives 880000, which equals now minus 120000 and
  // fails, while 881 s passes. The upper end, now plus 86400000, is still accepted.
  if (inMs(*exp) <= now - inMs(kCodePastSlackSeconds) || inMs(*exp) > now + inMs(kMaxCodeLifetimeSeconds)) {
    return std::nullopt;
  }
  return RecoveryPayload{code, sig, kid, *expiresAt};
}

}  // namespace ostrel::ui
