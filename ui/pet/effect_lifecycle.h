// One sound of the pet (private to PetSfx): plays one clip at a time through
// its pool, cuts each playback off after `cutOff`, and serialises its steps so
// that a new playback, a cut-off and a pool reset never interleave.
#pragma once

#include <chrono>
#include <memory>

#include "ui/foundation/serial_chain.h"
#include "ui/foundation/time_source.h"
#include "ui/pet/pet_sfx.h"

namespace ostrel::ui {

class PetSfx::EffectLifecycle : public std::enable_shared_from_this<PetSfx::EffectLifecycle> {
 public:
  EffectLifecycle(QString asset, double volume, std::chrono::milliseconds cutOff, PetSfxPoolFactory poolFactory,
                  TimeSource& time);

  // Enqueues a new playback; the task never fails.
  QCoro::Task<void> play();

  const QString asset;  // name in the asset folder, "pet/pop.wav"
  const double volume;
  const std::chrono::milliseconds cutOff;
  const PetSfxPoolFactory poolFactory;

  // Runs `step` strictly after every step enqueued before it; its failure is
  // absorbed. The answer completes with the step.
  QCoro::Task<void> _enqueue(std::function<QCoro::Task<void>()> step);

  QCoro::Task<void> _replacePlayback();
  QCoro::Task<void> _finishPlayback(int g);
  QCoro::Task<void> _stopActive();
  QCoro::Task<std::shared_ptr<PetSfxPool>> _getPool();
  QCoro::Task<void> _resetPool();
  // Runs one operation of the pool; a failure is logged, discards the pool
  // and answers false.
  QCoro::Task<bool> _orResetPool(std::function<QCoro::Task<void>()> operation, QString failure);
  void _cancelTimer();

  SerialChain queue;
  std::shared_ptr<PetSfxPool> pool;
  PetSfxStop stopActive;
  // The pending cut-off (none while inactive) and the generation it belongs to.
  std::unique_ptr<Timer> timer;
  int timerGeneration = 0;
  // Raised at every new playback and every reset, so a late cut-off leaves a
  // newer playback alone.
  int generation = 0;
};

}  // namespace ostrel::ui
