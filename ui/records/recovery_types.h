// The values of configuration recovery: the personal recovery-bot link that
// the backend hands a Telegram account, the signed recovery code that the bot
// hands back in a link, and the bundle of connection links a code redeems to.
// Every outside value is checked strictly here, before anything acts on it.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

#include "ui/foundation/time_source.h"

namespace ostrel::ui {

// A recovery-bot link with its expiry (whole seconds).
struct RecoveryBotClaim {
  QUrl uri;
  WallClock::time_point expiresAt;

  bool operator==(const RecoveryBotClaim&) const = default;

  // A claim when `link` is "https://" + the Telegram link host + "/" + the
  // recovery bot's name with exactly one query key "start" holding one
  // challenge, and `expiresAtSeconds` (Unix seconds) lies after now and at
  // most 31 days ahead on `time`.
  static std::optional<RecoveryBotClaim> tryParse(const QString& link, qint64 expiresAtSeconds,
                                                  const TimeSource& time = TimeSource::system());
};

enum class RecoveryStartStatus { success, unauthorized, forbidden, invalidResponse, unavailable };

struct RecoveryStartResult {
  RecoveryStartStatus status = RecoveryStartStatus::unavailable;
  std::optional<RecoveryBotClaim> claim = std::nullopt;  // only with success
};

// A signed recovery code, checked field by field.
struct RecoveryPayload {
  QString code;
  QString sig;
  QString kid;
  WallClock::time_point expiresAt;

  bool operator==(const RecoveryPayload&) const = default;
  qint64 expiresAtSeconds() const;

  // The payload of a recovery link: "ostrel://recover" or "ostrel://config"
  // (path empty or "/", no port), or "https://" on the web host (or its "www"
  // form) with exactly "/go/recover" or "/go/config" (no port or 443); no user
  // information, no fragment; the query keys exactly v, code, sig, kid and
  // exp, each once. None for anything else.
  static std::optional<RecoveryPayload> fromUri(const QUrl& uri, const TimeSource& time = TimeSource::system());
  // The payload of exactly those five keys, when no value looks like a raw
  // configuration, "v" is "1", the code, signature and key id match their
  // patterns and "exp" lies within (now - 120 s, now + 1 day].
  static std::optional<RecoveryPayload> fromFields(const QHash<QString, QString>& fields,
                                                   const TimeSource& time = TimeSource::system());
};

// The links a redeemed code gives: the active link and the candidates.
struct RecoveryConfigBundle {
  QString config;
  QStringList configs;
};

enum class RecoveryRedeemStatus {
  success,
  unauthorized,
  forbidden,
  alreadyUsed,
  deviceLimit,
  expired,
  invalidResponse,
  unavailable,
};

struct RecoveryRedeemResult {
  RecoveryRedeemStatus status = RecoveryRedeemStatus::unavailable;
  std::optional<RecoveryConfigBundle> bundle = std::nullopt;  // only with success
};

// Unix seconds as a time, or none when the time cannot hold it.
std::optional<WallClock::time_point> timeFromUnixSeconds(qint64 seconds);

}  // namespace ostrel::ui
