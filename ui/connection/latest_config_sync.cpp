/*
 * Hands out generation-numbered leases that stay current only while a shared counter still holds
 * their number, and judges whether a last good bundle is young enough.
 */
#include "ui/connection/latest_config_sync.h"

#include <algorithm>

namespace ostrel::ui {

LatestConfigSyncLease LatestConfigSync::begin() { return LatestConfigSyncLease(_generation, ++*_generation); }

bool LatestConfigSyncLease::isCurrent() const {
  const auto sync = _sync.lock();
  return sync && *sync == _generation;
}

bool isUsableLastGoodConfig(const QString& link, qint64 highestSeen, WallClock::time_point now, qint64 receivedAt) {
  constexpr qint64 kMaxAgeSeconds = 86400;
  if (link.isEmpty() || receivedAt <= 0) return false;
  const qint64 nowSeconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  // Example: now 100, highestSeen 500, receivedAt 450 gives age 50, usable; receivedAt 600 gives
  // -100, refused.
  const qint64 age = std::max(nowSeconds, highestSeen) - receivedAt;
  return age >= 0 && age < kMaxAgeSeconds;
}

}  // namespace ostrel::ui
