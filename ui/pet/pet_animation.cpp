/*
 * Moves the pet through home, jumping, digging, arrived and returning to match the controller's
 * phase. `_reconcile` picks one run per call, such as a jump-in, dig finish, re-dig, failed dig or
 * return, or a snap with no animation. Each run carries a generation number, checked with
 * `_current` after every await. The dug fraction is driven by one `QVariantAnimation`; `_moveDig`
 * awaits it through a pending result that a replacing move, `_setDig` or the destructor releases.
 * Controller events are queued while the pet is in the air and handed on by `_flushEvents` once a
 * run settles.
 */
#include "ui/pet/pet_animation.h"

#include "ui/pet/pet_scene.h"
#include "ui/pet/pet_sfx.h"
#include "ui/pet/tunnel_painter.h"

namespace ostrel::ui {

// Missing clock and sound hooks get defaults, so later code calls them without null checks.
PetAnimation::PetAnimation(PetAnimationSetup setup, QObject* parent) : QObject(parent), _setup(std::move(setup)) {
  if (!_setup.time) _setup.time = &TimeSource::system();
  if (!_setup.pop) _setup.pop = [] { PetSfx::pop(); };
  if (!_setup.thump) _setup.thump = [] { PetSfx::thump(); };
  // Start and end values of 0 keep a stray start from moving the fraction.
  _dig.setStartValue(0.0);
  _dig.setEndValue(0.0);
  _dig.setDuration(2300);
  connect(&_dig, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    if (_dig.state() != QAbstractAnimation::Running) return;  // a stopped move's ends being changed
    _digValue = v.toDouble();
    _onDigTick();
  });
  // `stop()` does not emit `finished`, so only a natural end runs this; every other path releases
  // the waiter itself.
  connect(&_dig, &QAbstractAnimation::finished, this, [this] {
    _digForward = false;
    _releaseDigWaiter();
  });
  // The task is discarded; it runs eagerly up to its first await, so a connected controller snaps
  // the pet to arrived at once.
  _reconcile();
}

PetAnimation::~PetAnimation() {
  // Runs that wait are released and end at their next check.
  *_alive = false;
  // The flag is cleared before the waiter is released, so a coroutine resumed here sees it is dead
  // and touches no member.
  _dig.stop();
  _releaseDigWaiter();
}

QString PetAnimation::phaseName() const {
  switch (_phase) {
    case Phase::home: return QStringLiteral("home");
    case Phase::jumping: return QStringLiteral("jumping");
    case Phase::digging: return QStringLiteral("digging");
    case Phase::arrived: return QStringLiteral("arrived");
    case Phase::returning: return QStringLiteral("returning");
  }
  return {};
}

// Maps each phase to where it ends: a jump ends digging, a return ends home. `_reconcile` compares
// targets against this.
PetAnimation::Phase PetAnimation::settled(Phase phase) {
  switch (phase) {
    case Phase::home:
    case Phase::returning: return Phase::home;
    case Phase::jumping:
    case Phase::digging: return Phase::digging;
    case Phase::arrived: return Phase::arrived;
  }
  return Phase::home;
}

PetAnimation::Phase PetAnimation::_target() const {
  switch (_setup.controller.phase()) {
    case VudEdePhase::connecting: return Phase::digging;
    case VudEdePhase::connected: return Phase::arrived;
    case VudEdePhase::disconnected:
    case VudEdePhase::disconnecting:
    case VudEdePhase::blocked: return Phase::home;
  }
  return Phase::home;
}

// A run may go on only if this object lives, no newer run has started, and the screen is still
// shown.
bool PetAnimation::_current(int g) const { return *_alive && g == _gen && _setup.isPresent(); }

void PetAnimation::_setPhase(Phase phase) {
  _phase = phase;
  if (_setup.onChanged) _setup.onChanged();
}

void PetAnimation::_setFrame(const PetFrame& frame) {
  _frame = frame;
  if (_setup.onChanged) _setup.onChanged();
}

QCoro::Task<void> PetAnimation::_wait(int ms) {
  auto wait = _setup.time->delay(std::chrono::milliseconds(ms));
  co_await wait;
}

QCoro::Task<void> PetAnimation::_pose(int g, PetFrame frame, int holdMs) {
  if (!_current(g)) co_return;
  _setFrame(frame);
  co_await _wait(holdMs);
}

// ---- Reconciliation ----

QCoro::Task<void> PetAnimation::_reconcile() {
  // While the pet is in the air or a run is active, nothing starts. The running run looks again at
  // its end.
  if (_phase == Phase::jumping || _phase == Phase::returning || _reconciling) co_return;
  const Phase target = _target();
  const Phase s0 = settled(_phase);
  if (target == s0) {
    _flushEvents();
    co_return;
  }
  _reconciling = true;
  const int g = ++_gen;
  // A local copy of the flag, since `this` may be destroyed while a run is awaited.
  const std::shared_ptr<bool> alive = _alive;
  try {
    if (target == Phase::home) {
      if (_phase == Phase::arrived) {
        co_await _animateReturn(g);
      } else if (_phase == Phase::digging) {
        // A failed dig looks sad unless the user cancelled it.
        co_await _animateDigFail(g, !_setup.controller.cancelledByUser());
      } else if (_phase != Phase::home) {
        _snapHome();
      }
    } else if (target == Phase::digging) {
      if (_phase == Phase::home) {
        co_await _animateJumpIn(g);
      } else if (_phase == Phase::arrived && _setup.controller.switching()) {
        co_await _animateRedig(g);
      } else {
        _snapArrived();  // a reconnect that is no switch: the pet stays at the destination
      }
    } else if (target == Phase::arrived) {
      if (_phase == Phase::digging) {
        co_await _animateDigFinish(g);
      } else if (_phase == Phase::home) {
        _snapArrived();
      }
    }
  } catch (...) {
  }
  // Destroyed during the run: no member may be touched.
  if (!*alive) co_return;
  _reconciling = false;
  if (g != _gen || !_setup.isPresent()) co_return;
  _flushEvents();
  // Notifications during the run were absorbed: look again, unless the run
  // did not move the pet (then the next notification decides).
  const Phase now = settled(_phase);
  // For example, a jump that started from home and ends digging while the controller already
  // reports connected starts a dig finish here.
  if (_target() != now && now != s0) co_await _reconcile();
}

// ---- The animations ----

QCoro::Task<void> PetAnimation::_animateJumpIn(int g) {
  const std::shared_ptr<bool> alive = _alive;
  _setPhase(Phase::jumping);
  // Each pose may outlive the animation: look at the shared flag before
  // touching a member again.
  co_await _pose(g, petFrames::crouch(), 180);
  if (!*alive) co_return;
  co_await _pose(g, petFrames::leap(), 240);
  if (!*alive) co_return;
  co_await _pose(g, petFrames::dive(), 200);
  if (!*alive || !_current(g)) co_return;
  _setup.thump();
  _burstAtRoute(0);
  co_await _pose(g, petFrames::butt(), 320);
  if (!*alive || !_current(g)) co_return;
  // The frame is set directly so that `_setPhase` triggers only one rebuild.
  _frame = petFrames::underground();
  _setPhase(Phase::digging);
  _lastBurstAt = 0;
  // Not awaited: the dig creeps toward 0.9 over 6 s while the run ends. A later dig finish takes
  // it from wherever it got to, up to 1.0.
  _moveDig(0.9, 6000, petCurves::easeOutCubic());
}

QCoro::Task<void> PetAnimation::_animateDigFinish(int g) {
  const std::shared_ptr<bool> alive = _alive;
  co_await _moveDig(1.0, 350, petCurves::easeOut());
  if (!*alive || !_current(g)) co_return;
  _setup.pop();
  _burstAtRoute(1, 7);
  _setPhase(Phase::arrived);
}

QCoro::Task<void> PetAnimation::_animateRedig(int g) {
  const std::shared_ptr<bool> alive = _alive;
  _setup.thump();
  _burstAtRoute(1, 5);
  _setPhase(Phase::digging);
  // A move back from 1 to 0.35 is not forward, so it makes no bursts. The move to 0.9 then bursts
  // from the current value.
  co_await _moveDig(0.35, 450, petCurves::linear());
  if (!*alive || !_current(g)) co_return;
  _lastBurstAt = _digValue;
  _moveDig(0.9, 5000, petCurves::easeOutCubic());
}

QCoro::Task<void> PetAnimation::_animateDigFail(int g, bool sad) {
  const std::shared_ptr<bool> alive = _alive;
  _setup.thump();
  co_await _moveDig(0, 600, petCurves::linear());
  if (!*alive || !_current(g)) co_return;
  co_await _jumpOutHome(g, sad);
}

QCoro::Task<void> PetAnimation::_animateReturn(int g) {
  const std::shared_ptr<bool> alive = _alive;
  _setPhase(Phase::returning);
  _setup.thump();
  _burstAtRoute(1, 6);
  co_await _moveDig(0, 900, petCurves::linear());
  if (!*alive || !_current(g)) co_return;
  co_await _jumpOutHome(g, false);
}

QCoro::Task<void> PetAnimation::_jumpOutHome(int g, bool sad) {
  const std::shared_ptr<bool> alive = _alive;
  _setup.pop();
  _burstAtRoute(0, 7);
  _setFrame(petFrames::popStart(sad));
  // A 30 ms pop frame, then the landing pose. A sad landing holds 700 ms more before the plain
  // home frame.
  co_await _wait(30);
  if (!*alive || !_current(g)) co_return;
  _frame = petFrames::popEnd(sad);
  _setPhase(Phase::home);
  if (!sad) co_return;
  co_await _wait(700);
  if (!*alive || !_current(g)) co_return;
  _setFrame(petFrames::home());
}

void PetAnimation::_snapHome() {
  _setDig(0);
  _frame = petFrames::home();
  _setPhase(Phase::home);
}

void PetAnimation::_snapArrived() {
  _setDig(1);
  _frame = petFrames::away();
  _setPhase(Phase::arrived);
}

// ---- The dug fraction ----

QCoro::Task<void> PetAnimation::_moveDig(double target, int ms, const QEasingCurve& curve) {
  // Stopping does not emit `finished`, so the replaced move's waiter is released here, which
  // resumes any earlier awaiter.
  _dig.stop();
  _releaseDigWaiter();
  // Bursts follow only moves that go forward.
  _digForward = target > _digValue;
  _dig.setStartValue(_digValue);
  _dig.setEndValue(target);
  _dig.setDuration(ms);
  _dig.setEasingCurve(curve);
  PendingResult<void> done;
  _digWaiter = done;
  _dig.start();
  auto wait = done.result();
  co_await wait;
}

void PetAnimation::_setDig(double value) {
  _dig.stop();
  _releaseDigWaiter();
  _digForward = false;
  _digValue = value;
  _onDigTick();
}

void PetAnimation::_releaseDigWaiter() {
  // The waiter is taken out before it completes, so code resumed by `complete()` can set a new
  // waiter safely.
  if (!_digWaiter) return;
  PendingResult<void> waiter = *_digWaiter;
  _digWaiter.reset();
  waiter.complete();
}

void PetAnimation::_onDigTick() {
  if (!_setup.isPresent()) return;
  // One small burst per 0.07 of forward progress. From 0, bursts fire at the first ticks past
  // 0.07, 0.14 and so on.
  if (_digForward && _dig.state() == QAbstractAnimation::Running && _digValue > _lastBurstAt + 0.07) {
    _lastBurstAt = _digValue;
    _burstAtRoute(_digValue, 2);
  }
  if (_setup.onChanged) _setup.onChanged();
}

// ---- Bursts and events ----

void PetAnimation::_burstAtRoute(double x, int n) {
  PetBurstScene* scene = _setup.scene ? _setup.scene() : nullptr;
  if (!scene) return;
  const std::optional<QSizeF> laidOut = scene->laidOutSize();
  if (!laidOut) return;
  // The world's height is its width scaled by 400 / 375; for example, a width of 750 gives 800.
  const QSizeF world(laidOut->width(), laidOut->width() / 375.0 * 400.0);
  if (const std::optional<QPointF> point = TunnelPainter::pointAt(world, x)) scene->burst(*point, n);
}

void PetAnimation::_onEvent(const VudEdeEvent& event) {
  if (inAir()) {
    // The event is cloned, since the caller's reference may not outlive the jump.
    _queued.push_back(event.clone());
    return;
  }
  if (_setup.handleEvent) _setup.handleEvent(event);
}

void PetAnimation::_flushEvents() {
  if (_queued.empty()) return;
  // The queue is moved out first, so events queued by the handlers go to a fresh queue.
  const auto events = std::move(_queued);
  _queued.clear();
  for (const auto& event : events) {
    if (_setup.handleEvent) _setup.handleEvent(*event);
  }
}

}  // namespace ostrel::ui
