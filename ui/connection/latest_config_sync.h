// Which configuration sync may still apply its answer: every sync takes a
// lease before it asks the backend and drops the answer once the lease is no
// longer current, because a newer sync began or a connect invalidated it. And
// whether the stored last good bundle is young enough to connect with.
#pragma once

#include <QString>
#include <QtGlobal>
#include <memory>

#include "ui/foundation/time_source.h"

namespace ostrel::ui {

class LatestConfigSyncLease;

class LatestConfigSync {
 public:
  LatestConfigSync() : _generation(std::make_shared<qint64>(0)) {}

  // A lease on a new generation; every earlier lease stops being current.
  LatestConfigSyncLease begin();
  // Ends every lease handed out so far.
  void invalidate() { ++*_generation; }
  qint64 generation() const { return *_generation; }

 private:
  // Shared with the leases, which a sync in flight may hold after the
  // controller has gone; they then read as no longer current.
  std::shared_ptr<qint64> _generation;
};

class LatestConfigSyncLease {
 public:
  bool isCurrent() const;
  qint64 generation() const { return _generation; }

 private:
  friend class LatestConfigSync;
  LatestConfigSyncLease(std::weak_ptr<const qint64> sync, qint64 generation)
      : _sync(std::move(sync)), _generation(generation) {}

  std::weak_ptr<const qint64> _sync;
  qint64 _generation;
};

// Whether a last good bundle with `link`, received at `receivedAt` (Unix
// seconds), is less than a day old. Its age is measured from the later of `now`
// and `highestSeen`, the highest wall-clock time seen, so a clock set back does
// not make an old bundle young again; a receipt ahead of both is refused.
bool isUsableLastGoodConfig(const QString& link, qint64 highestSeen, WallClock::time_point now, qint64 receivedAt);

}  // namespace ostrel::ui
