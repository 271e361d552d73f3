// The pet's two short sounds, fire-and-forget for the caller: "pop" when it
// pops out of a hole, "thump" when it lands in one. Each sound is an effect
// that sounds at most once at a time, is cut off after a fixed time, and plays
// through a pool of the audio plug-in; no failure of the plug-in reaches the
// caller, and the next call after one starts with a fresh pool.
#pragma once

#include <QString>
#include <QStringView>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

namespace ostrel::ui {

// Stops one playback.
using PetSfxStop = std::function<QCoro::Task<void>()>;

// A pool of players for one clip.
class PetSfxPool {
 public:
  virtual ~PetSfxPool() = default;
  // Starts a playback at `volume` (0..1); answers the action that stops it.
  virtual QCoro::Task<PetSfxStop> start(double volume) = 0;
  // Releases the pool.
  virtual QCoro::Task<void> dispose() = 0;
};

// What a pool is created for: a source URL and the player setup.
struct PetSfxPoolRequest {
  QString source;
  QString playerMode;
  int minPlayers = 1;
  int maxPlayers = 1;
};

// The audio plug-in's player mode for short clips.
inline constexpr char kLowLatencyPlayerMode[] = "lowLatency";

using PetSfxPoolFactory = std::function<QCoro::Task<std::shared_ptr<PetSfxPool>>(PetSfxPoolRequest)>;

class PetSfx {
 public:
  // Play the sound when this platform allows it; the task completes when the
  // playback has been started (or given up), never fails, and need not be awaited.
  static QCoro::Task<void> pop();
  static QCoro::Task<void> thump();

 private:
  class EffectLifecycle;
  class AudioPoolAdapter;
  using EffectFactory = std::function<std::shared_ptr<EffectLifecycle>()>;
  friend class PetSfxTest;

  static QCoro::Task<void> _play(std::shared_ptr<EffectLifecycle>& effect, const EffectFactory& make);
  static bool _productionPetSfxEnabled(QStringView platform);

  // Created on first use and kept for the life of the process.
  static std::shared_ptr<EffectLifecycle> _pop;
  static std::shared_ptr<EffectLifecycle> _thump;
  static EffectFactory _newPop;
  static EffectFactory _newThump;
  // Asked with the running platform's name (QSysInfo::productType()).
  static std::function<bool(QStringView platform)> _enabledPredicate;
};

}  // namespace ostrel::ui
