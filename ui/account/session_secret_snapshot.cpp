/*
 * Reads, writes and tidies the session snapshot's document form. fromJson checks the object in a
 * fixed order, shape, version, three groups of field types, then each candidate, and throws
 * FormatException carrying the first failing step's message before it builds anything; absent or
 * null optional keys take defaults and the result is normalised. toJson writes every field as it
 * stands, normalized restores the invariants, copyWith overlays the set fields, and hash mixes
 * every field so std::hash agrees with equality.
 */
#include "ui/account/session_secret_snapshot.h"

#include <QHash>
#include <limits>

namespace ostrel::ui {
namespace {

// A JSON integer that fits 64 bits; 1.0 and 1e3 are reals, not integers.
bool isInt64(const Json& value) {
  // is_number_integer is also true for unsigned values, so those are sent to the range check
  // below: 9223372036854775807 passes, 18446744073709551615 fails.
  if (value.is_number_integer() && !value.is_number_unsigned()) return true;
  return value.is_number_unsigned() &&
         value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<qint64>::max());
}

// A key that is absent or null takes its default.
const Json* present(const Json& object, const char* key) {
  // An absent key and an explicit null both give nullptr, so every caller treats them alike.
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

}  // namespace

const SessionSecretSnapshot& SessionSecretSnapshot::empty() {
  static const SessionSecretSnapshot signedOut;
  return signedOut;
}

SessionSecretSnapshot SessionSecretSnapshot::fromJson(const Json& value) {
  if (!value.is_object()) throw FormatException(QStringLiteral("invalid secret snapshot"));
  const auto version = value.find("version");
  // The version must compare equal to the integer 1; the comparison is by value, so 1.0 passes
  // while "1", 2 and an absent version fail.
  if (version == value.end() || !(*version == Json(1))) {
    throw FormatException(QStringLiteral("unsupported secret snapshot"));
  }

  // "token", "config" and "candidates" as they are; null counts as a wrong type.
  const Json token = value.value("token", Json());
  const Json config = value.value("config", Json());
  const Json candidates = value.value("candidates", Json());
  const Json* receivedAt = present(value, "last_good_received_at");
  const Json* wallClock = present(value, "last_good_max_wall_clock_seen");
  const Json* botUrl = present(value, "recovery_bot_url");
  const Json* expiresAt = present(value, "recovery_expires_at");
  const Json* blocked = present(value, "device_blocked");
  const Json* tier = present(value, "device_tier");
  const Json* limit = present(value, "device_limit");

  // First group: the required fields and the two last-good marks; only whole numbers that fit 64
  // bits count, so 1.0 and 1e3 fail.
  if (!token.is_string() || !config.is_string() || !candidates.is_array() || (receivedAt && !isInt64(*receivedAt)) ||
      (wallClock && !isInt64(*wallClock))) {
    throw FormatException(QStringLiteral("invalid secret snapshot fields"));
  }
  // Second group, reached only when the first passed: the recovery link and its expiry.
  if ((botUrl && !botUrl->is_string()) || (expiresAt && !isInt64(*expiresAt))) {
    throw FormatException(QStringLiteral("invalid recovery snapshot fields"));
  }
  // Third group: the device state; "3" as a limit or 1 as a flag fails here.
  if ((blocked && !blocked->is_boolean()) || (tier && !tier->is_string()) || (limit && !isInt64(*limit))) {
    throw FormatException(QStringLiteral("invalid session state fields"));
  }
  SessionSecretSnapshot snapshot;
  // Candidates are checked only after all three groups, so a bad session field is reported before
  // a bad candidate.
  for (const Json& candidate : candidates) {
    if (!candidate.is_string()) throw FormatException(QStringLiteral("invalid secret candidate"));
    snapshot.configCandidates.append(jsonString(candidate));
  }
  snapshot.token = jsonString(token);
  snapshot.configLink = jsonString(config);
  // Each read is within range because isInt64 already passed; absent marks and expiry become 0.
  snapshot.lastGoodReceivedAt = receivedAt ? receivedAt->get<qint64>() : 0;
  snapshot.lastGoodMaxWallClockSeen = wallClock ? wallClock->get<qint64>() : 0;
  snapshot.recoveryBotUrl = botUrl ? jsonString(*botUrl) : QString();
  snapshot.recoveryExpiresAt = expiresAt ? expiresAt->get<qint64>() : 0;
  // An absent flag reads as false.
  snapshot.deviceBlocked = blocked && blocked->get<bool>();
  // An absent tier reads as "free" and an absent limit as 1; a present empty tier or a limit below
  // 1 is raised by normalized.
  snapshot.deviceTier = tier ? jsonString(*tier) : QStringLiteral("free");
  snapshot.deviceLimit = limit ? limit->get<qint64>() : 1;
  return snapshot.normalized();
}

Json SessionSecretSnapshot::toJson() const {
  Json list = Json::array();
  for (const QString& candidate : configCandidates) list.push_back(jsonText(candidate));
  Json document = Json::object();
  // Keys go in document order and the version is always 1; toJson reads back through fromJson.
  document["version"] = 1;
  document["token"] = jsonText(token);
  document["config"] = jsonText(configLink);
  document["candidates"] = std::move(list);
  // Values are written as they are, unnormalised, so a limit of 0 appears as 0.
  document["last_good_received_at"] = lastGoodReceivedAt;
  document["last_good_max_wall_clock_seen"] = lastGoodMaxWallClockSeen;
  document["recovery_bot_url"] = jsonText(recoveryBotUrl);
  document["recovery_expires_at"] = recoveryExpiresAt;
  document["device_blocked"] = deviceBlocked;
  document["device_tier"] = jsonText(deviceTier);
  document["device_limit"] = deviceLimit;
  return document;
}

// Rebuilds the candidates with the active link first, then the others in order without empties or
// repeats: link "A" with {"", "B", "A", "B"} gives {"A", "B"}; with no link the candidates keep
// their order.
SessionSecretSnapshot SessionSecretSnapshot::normalized() const {
  SessionSecretSnapshot out = *this;
  out.configCandidates.clear();
  if (!configLink.isEmpty()) out.configCandidates.append(configLink);
  for (const QString& candidate : configCandidates) {
    if (!candidate.isEmpty() && !out.configCandidates.contains(candidate)) out.configCandidates.append(candidate);
  }
  // The received-at mark is kept only with a link and a value of at least 1; otherwise it is 0.
  if (configLink.isEmpty() || out.lastGoodReceivedAt < 1) out.lastGoodReceivedAt = 0;
  // The wall-clock mark is 0 with no received-at, else at least the received-at: 100 and 40 give
  // 100, while 100 and 140 keep 140.
  out.lastGoodMaxWallClockSeen =
      out.lastGoodReceivedAt == 0 ? 0 : std::max(out.lastGoodMaxWallClockSeen, out.lastGoodReceivedAt);
  if (out.deviceTier.isEmpty()) out.deviceTier = QStringLiteral("free");
  if (out.deviceLimit < 1) out.deviceLimit = 1;
  return out;
}

// The token is never touched, and the result is not normalised, so a limit of 0 stays 0.
SessionSecretSnapshot SessionSecretSnapshot::copyWith(const Changes& changes) const {
  SessionSecretSnapshot out = *this;
  if (changes.configLink) out.configLink = *changes.configLink;
  if (changes.configCandidates) out.configCandidates = *changes.configCandidates;
  if (changes.lastGoodReceivedAt) out.lastGoodReceivedAt = *changes.lastGoodReceivedAt;
  if (changes.lastGoodMaxWallClockSeen) out.lastGoodMaxWallClockSeen = *changes.lastGoodMaxWallClockSeen;
  if (changes.recoveryBotUrl) out.recoveryBotUrl = *changes.recoveryBotUrl;
  if (changes.recoveryExpiresAt) out.recoveryExpiresAt = *changes.recoveryExpiresAt;
  if (changes.deviceBlocked) out.deviceBlocked = *changes.deviceBlocked;
  if (changes.deviceTier) out.deviceTier = *changes.deviceTier;
  if (changes.deviceLimit) out.deviceLimit = *changes.deviceLimit;
  return out;
}

// Candidates are folded in one by one in order after the other fields, so equal snapshots always
// give the same hash.
std::size_t SessionSecretSnapshot::hash() const {
  std::size_t seed = 0;
  seed = qHashMulti(seed, token, configLink, lastGoodReceivedAt, lastGoodMaxWallClockSeen, recoveryBotUrl,
                    recoveryExpiresAt, deviceBlocked, deviceTier, deviceLimit);
  for (const QString& candidate : configCandidates) seed = qHashMulti(seed, candidate);
  return seed;
}

}  // namespace ostrel::ui
