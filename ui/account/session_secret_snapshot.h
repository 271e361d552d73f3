// The secret half of a signed-in session, as one value: the bearer token, the
// active configuration link and its candidates, the marks of the last good
// configuration, the recovery-bot link and the device-limit state. Its
// document form is the versioned JSON object kept under one secure-store key.
// Every snapshot held in memory or stored has been normalised.
#pragma once

#include <QString>
#include <QStringList>
#include <cstddef>
#include <functional>
#include <optional>

#include "ui/foundation/format_exception.h"
#include "ui/foundation/json.h"

namespace ostrel::ui {

struct SessionSecretSnapshot {
  QString token = {};  // empty when signed out
  QString configLink = {};  // the active link; empty when none
  QStringList configCandidates = {};  // after normalisation the active link comes first
  qint64 lastGoodReceivedAt = 0;  // Unix seconds; 0 = none
  qint64 lastGoodMaxWallClockSeen = 0;  // Unix seconds, never below lastGoodReceivedAt; 0 = none
  QString recoveryBotUrl = {};  // empty when none
  qint64 recoveryExpiresAt = 0;  // Unix seconds; 0 when none
  bool deviceBlocked = false;
  QString deviceTier = QStringLiteral("free");
  qint64 deviceLimit = 1;  // at least 1

  // The signed-out snapshot, one shared constant.
  static const SessionSecretSnapshot& empty();

  // A normalised snapshot of a document object; fails with
  // FormatException ("invalid secret snapshot", "unsupported secret
  // snapshot", "invalid secret snapshot fields", "invalid recovery snapshot
  // fields", "invalid session state fields", "invalid secret candidate").
  static SessionSecretSnapshot fromJson(const Json& value);
  // The document object, keys in document order; does not normalise.
  Json toJson() const;

  // Active link first, no empty or repeated candidates, marks consistent with
  // the link, tier "free" for none, limit at least 1.
  SessionSecretSnapshot normalized() const;

  // Every field but the token may change; unset fields keep their values.
  // Does not normalise.
  struct Changes {
    std::optional<QString> configLink = std::nullopt;
    std::optional<QStringList> configCandidates = std::nullopt;
    std::optional<qint64> lastGoodReceivedAt = std::nullopt;
    std::optional<qint64> lastGoodMaxWallClockSeen = std::nullopt;
    std::optional<QString> recoveryBotUrl = std::nullopt;
    std::optional<qint64> recoveryExpiresAt = std::nullopt;
    std::optional<bool> deviceBlocked = std::nullopt;
    std::optional<QString> deviceTier = std::nullopt;
    std::optional<qint64> deviceLimit = std::nullopt;
  };
  SessionSecretSnapshot copyWith(const Changes& changes) const;

  bool operator==(const SessionSecretSnapshot&) const = default;
  std::size_t hash() const;
};

}  // namespace ostrel::ui

template <>
struct std::hash<ostrel::ui::SessionSecretSnapshot> {
  std::size_t operator()(const ostrel::ui::SessionSecretSnapshot& snapshot) const { return snapshot.hash(); }
};
