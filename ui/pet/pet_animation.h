// The pet's animation: it reconciles the pet in the scene with the connection
// controller's phase. The home screen's state owns one and feeds it:
//   - `_reconcile()` after every change notification of the controller;
//   - `_onEvent(e)` for every controller event: held back while the pet jumps
//     in or returns home, handed on otherwise (to `handleEvent`);
//   - `_burstAtRoute(x, n)` for dirt on the route (0 home, 1 destination);
//   - it reads `frame()`, `dig()` and `arrived()` when it rebuilds the scene,
//     which `onChanged` asks for on every pose, phase or dug-fraction change;
//   - `inAir()` blocks the connect action while the pet jumps or returns.
// One run toward the controller's phase plays at a time; each run carries a
// generation, and a run that was overtaken, or whose screen went, stops.
#pragma once

#include <QObject>
#include <QVariantAnimation>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

#include "ui/connection/vud_ede_events.h"
#include "ui/foundation/pending_result.h"
#include "ui/foundation/time_source.h"
#include "ui/pet/pet_frame.h"

namespace ostrel::ui {

class PetBurstScene;

// What the animation reads of the controller.
struct PetControllerView {
  std::function<VudEdePhase()> phase;
  std::function<bool()> switching;        // a server or country switch runs
  std::function<bool()> cancelledByUser;  // the last connect was cancelled by the user
};

struct PetAnimationSetup {
  PetControllerView controller;
  std::function<bool()> isPresent;           // the screen is still shown
  std::function<PetBurstScene*()> scene;     // none while there is no scene
  std::function<void(const VudEdeEvent&)> handleEvent;
  std::function<void()> onChanged;           // the screen rebuilds
  std::function<void()> pop;                 // PetSfx::pop when not given
  std::function<void()> thump;               // PetSfx::thump when not given
  TimeSource* time = nullptr;                // TimeSource::system() when not given
};

class PetAnimation : public QObject {
  Q_OBJECT

 public:
  // Starts with a reconciliation, so a state made while the controller is
  // connected shows the pet arrived at once.
  explicit PetAnimation(PetAnimationSetup setup, QObject* parent = nullptr);
  ~PetAnimation() override;

  const PetFrame& frame() const { return _frame; }
  double dig() const { return _digValue; }
  bool arrived() const { return _phase == Phase::arrived; }
  bool inAir() const { return _phase == Phase::jumping || _phase == Phase::returning; }
  // "home", "jumping", "digging", "arrived" or "returning".
  QString phaseName() const;
  int generation() const { return _gen; }
  bool reconciling() const { return _reconciling; }
  int queuedEvents() const { return int(_queued.size()); }

  QCoro::Task<void> _reconcile();
  void _onEvent(const VudEdeEvent& event);
  void _burstAtRoute(double x, int n = 9);

 private:
  enum class Phase { home, jumping, digging, arrived, returning };
  static Phase settled(Phase phase);
  Phase _target() const;
  bool _current(int g) const;
  void _setPhase(Phase phase);
  void _setFrame(const PetFrame& frame);
  QCoro::Task<void> _pose(int g, PetFrame frame, int holdMs);
  QCoro::Task<void> _wait(int ms);

  QCoro::Task<void> _animateJumpIn(int g);
  QCoro::Task<void> _animateDigFinish(int g);
  QCoro::Task<void> _animateRedig(int g);
  QCoro::Task<void> _animateDigFail(int g, bool sad);
  QCoro::Task<void> _animateReturn(int g);
  QCoro::Task<void> _jumpOutHome(int g, bool sad = false);
  void _snapHome();
  void _snapArrived();
  void _onDigTick();
  void _flushEvents();

  // `_dig`: moves of the dug fraction. A move replaces a running one (whose
  // waiter is released); a move of no time sets the value at once.
  QCoro::Task<void> _moveDig(double target, int ms, const QEasingCurve& curve);
  void _setDig(double value);
  void _releaseDigWaiter();

  PetAnimationSetup _setup;
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);

  Phase _phase = Phase::home;
  PetFrame _frame = petFrames::home();
  int _gen = 0;
  bool _reconciling = false;
  std::vector<std::shared_ptr<const VudEdeEvent>> _queued;
  double _lastBurstAt = 0.0;

  QVariantAnimation _dig;
  double _digValue = 0;
  bool _digForward = false;
  std::optional<PendingResult<void>> _digWaiter;
};

}  // namespace ostrel::ui
