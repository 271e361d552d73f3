/*
 * Plays the pet's two sound effects, each through its own EffectLifecycle that a replaceable
 * factory builds on first use and a static slot then keeps. Every play and every cut-off becomes a
 * step in the effect's queue, and each step is wrapped so that whatever it throws is logged there
 * instead of reaching the caller. A play stops the sounding playback, creates the pool if there is
 * none, starts a new playback and arms a timer for the cut-off. The timer queues a finish step
 * that stops the playback only if no newer one has taken over. Any failing pool operation disposes
 * the pool, so the next play creates a new one.
 */
#include "ui/pet/pet_sfx.h"

#include <QSysInfo>
#include <QUrl>
#include <utility>

#include "ui/foundation/assets.h"
#include "ui/foundation/debug_log.h"
#include "ui/foundation/platform_exception.h"
#include "ui/pet/audio_pool_adapter.h"
#include "ui/pet/effect_lifecycle.h"

namespace ostrel::ui {
namespace {

using namespace std::chrono_literals;

constexpr char kComponent[] = "pet sfx";

// An already finished task, answered when the platform does not allow sound.
QCoro::Task<void> done() { co_return; }

// One queued step; whatever it throws stays in the queue.
QCoro::Task<void> absorbing(std::function<QCoro::Task<void>()> step) {
  // Calling step() inside the try also catches a throw from the step itself, not only one rethrown
  // when its task is awaited.
  try {
    auto task = step();
    co_await task;
  } catch (...) {
    debugLog(kComponent, "step failed: " + errorText(std::current_exception()));
  }
}

}  // namespace

// Null until the first allowed call of pop() or thump(); tests reset them so that the next call
// builds an effect with their own factory.
std::shared_ptr<PetSfx::EffectLifecycle> PetSfx::_pop;
std::shared_ptr<PetSfx::EffectLifecycle> PetSfx::_thump;
// The production effect plays pop.wav at volume 0.5, cuts it off 140 ms after it starts, takes its
// pools from the audio plug-in adapter and runs on the system clock.
PetSfx::EffectFactory PetSfx::_newPop = [] {
  return std::make_shared<EffectLifecycle>("pet/pop.wav", 0.5, 140ms, &AudioPoolAdapter::create, TimeSource::system());
};
PetSfx::EffectFactory PetSfx::_newThump = [] {
  return std::make_shared<EffectLifecycle>("pet/thump.wav", 0.7, 220ms, &AudioPoolAdapter::create,
                                           TimeSource::system());
};
std::function<bool(QStringView)> PetSfx::_enabledPredicate = &PetSfx::_productionPetSfxEnabled;

QCoro::Task<void> PetSfx::pop() { return _play(_pop, _newPop); }
QCoro::Task<void> PetSfx::thump() { return _play(_thump, _newThump); }

QCoro::Task<void> PetSfx::_play(std::shared_ptr<EffectLifecycle>& effect, const EffectFactory& make) {
  // The predicate is asked on every call, and the effect is made only after it passes, so a
  // disabled platform never creates an effect or a pool.
  if (!_enabledPredicate(QSysInfo::productType())) return done();
  if (!effect) effect = make();
  return effect->play();
}

// Sound is off only where the platform name is "android".
bool PetSfx::_productionPetSfxEnabled(QStringView platform) { return platform != u"android"; }

PetSfx::EffectLifecycle::EffectLifecycle(QString asset, double volume, std::chrono::milliseconds cutOff,
                                         PetSfxPoolFactory poolFactory, TimeSource& time)
    : asset(std::move(asset)),
      volume(volume),
      cutOff(cutOff),
      poolFactory(std::move(poolFactory)),
      timer(time.createTimer()) {
  // The handler queues the finish instead of stopping at once, so the stop runs in order with any
  // play already waiting in the queue.
  QObject::connect(timer.get(), &Timer::timeout, [this] {
    // This reads the generation the timer was armed for, not the current one. If the timer was
    // armed for generation 1 and a queued play moves the effect to 2, the queued finish(1) finds 2
    // and leaves the new playback sounding.
    const int g = timerGeneration;
    _cancelTimer();
    // Holding self keeps the effect alive until the step runs; the returned task is not awaited.
    auto finish = _enqueue([self = shared_from_this(), g] { return self->_finishPlayback(g); });
  });
}

QCoro::Task<void> PetSfx::EffectLifecycle::play() {
  return _enqueue([self = shared_from_this()] { return self->_replacePlayback(); });
}

QCoro::Task<void> PetSfx::EffectLifecycle::_enqueue(std::function<QCoro::Task<void>()> step) {
  // One effect's steps run one after another through its queue; absorbing keeps a throwing step
  // from failing the queue or the caller.
  return queue.enqueue<void>([step = std::move(step)] { return absorbing(step); });
}

QCoro::Task<void> PetSfx::EffectLifecycle::_replacePlayback() {
  // Cancelling the timer and bumping the generation first means any finish step already queued for
  // the old playback does nothing.
  _cancelTimer();
  ++generation;
  auto stopping = _stopActive();
  co_await stopping;
  auto getting = _getPool();
  const std::shared_ptr<PetSfxPool> current = co_await getting;
  // No pool means creation failed and was already logged and reset, so this play is given up
  // silently.
  if (!current) co_return;
  PetSfxStop stop;
  // A failed start logs "did not start" and disposes the pool, so the next play creates a fresh
  // one.
  auto starting = _orResetPool(
      [&stop, current, level = volume]() -> QCoro::Task<void> {
        auto start = current->start(level);
        stop = co_await start;
      },
      "did not start");
  const bool started = co_await starting;
  if (!started) co_return;
  // Only a started playback is kept for stopping and gets a cut-off timer tagged with this
  // generation.
  stopActive = std::move(stop);
  timerGeneration = generation;
  timer->start(cutOff, true);
}

QCoro::Task<void> PetSfx::EffectLifecycle::_finishPlayback(int g) {
  if (g != generation) co_return;  // a newer playback owns the effect
  auto stopping = _stopActive();
  co_await stopping;
}

QCoro::Task<void> PetSfx::EffectLifecycle::_stopActive() {
  // Taking the stop out before running it means each playback's stop runs at most once, even when
  // it fails.
  PetSfxStop stop = std::exchange(stopActive, PetSfxStop());
  if (!stop) co_return;
  // A failing stop resets the pool; when _replacePlayback is the caller, it then creates a new
  // pool at once.
  auto stopping = _orResetPool(stop, "did not stop");
  co_await stopping;
}

QCoro::Task<std::shared_ptr<PetSfxPool>> PetSfx::EffectLifecycle::_getPool() {
  // If creation fails, pool stays null and the next call tries to create it again.
  if (!pool) {
    std::shared_ptr<PetSfxPool> made;
    auto creating = _orResetPool(
        [&made, this]() -> QCoro::Task<void> {
          const QString file = assetPath(asset);
          // A missing asset fails like a plug-in error: it is logged, the pool is reset and no
          // pool is returned.
          if (file.isEmpty()) throw PlatformException(QStringLiteral("asset_missing"), "not in the asset folder");
          // Asks for exactly one player in the low-latency mode, reading the asset's local file
          // URL.
          auto create = poolFactory(PetSfxPoolRequest{.source = QUrl::fromLocalFile(file).toString(),
                                                      .playerMode = QString::fromLatin1(kLowLatencyPlayerMode),
                                                      .minPlayers = 1,
                                                      .maxPlayers = 1});
          made = co_await create;
          if (!made) throw PlatformException(QStringLiteral("no_pool"), "no pool was created");
        },
        "has no pool");
    const bool created = co_await creating;
    if (created) pool = made;
  }
  // Returned as a copy: QCoro's co_return of an lvalue moves from it.
  co_return std::shared_ptr<PetSfxPool>(pool);
}

QCoro::Task<bool> PetSfx::EffectLifecycle::_orResetPool(std::function<QCoro::Task<void>()> operation,
                                                        QString failure) {
  // Turns any throw from operation into false, after logging it with the asset name and resetting
  // the pool; true means the operation completed.
  bool failed = false;
  try {
    auto running = operation();
    co_await running;
  } catch (...) {
    debugLog(kComponent, asset + " " + failure + ": " + errorText(std::current_exception()));
    failed = true;
  }
  if (!failed) co_return true;
  auto reset = _resetPool();
  co_await reset;
  co_return false;
}

QCoro::Task<void> PetSfx::EffectLifecycle::_resetPool() {
  // Forgets the playback without stopping it and bumps the generation, so no queued finish acts on
  // the discarded pool.
  _cancelTimer();
  stopActive = PetSfxStop();
  ++generation;
  // The slot is cleared before disposal is awaited, so it is empty even when dispose throws.
  const std::shared_ptr<PetSfxPool> taken = std::exchange(pool, nullptr);
  if (!taken) co_return;
  try {
    auto disposing = taken->dispose();
    co_await disposing;
  } catch (...) {
    // The pool is dropped either way; the next playback makes a new one.
  }
}

void PetSfx::EffectLifecycle::_cancelTimer() { timer->stop(); }

}  // namespace ostrel::ui
