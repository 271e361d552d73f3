// What the desktop shell reads and calls of the home screen's connection
// controller. The shell's library sits above the home screen's, so the home
// screen hands its controller over through this small interface (its
// `attachHome` and `detachHome` calls reach the shell through the entry's
// wiring); a test binds a fake of its own.
#pragma once

#include "ui/connection/vud_ede_events.h"
#include "ui/foundation/observable.h"

namespace ostrel::ui {

class ShellHome {
 public:
  virtual ~ShellHome() = default;
  virtual VudEdePhase phase() const = 0;
  // Emits `changed` on each change notification of the controller.
  virtual Observable& notifier() = 0;
  virtual EventStream<VudEdeEvent>& events() = 0;
  // Starts the controller's toggle (connect, or disconnect when connected or
  // blocked) and returns at once.
  virtual void toggle() = 0;
};

// The adapter over a controller class with `phase()`, `events()`, `toggle()`
// and the `changed` notification of Observable.
template <class Controller>
class ControllerShellHome final : public ShellHome {
 public:
  explicit ControllerShellHome(Controller& controller) : _controller(controller) {}
  VudEdePhase phase() const override { return _controller.phase(); }
  Observable& notifier() override { return _controller; }
  EventStream<VudEdeEvent>& events() override { return _controller.events(); }
  void toggle() override { (void)_controller.toggle(); }

 private:
  Controller& _controller;
};

}  // namespace ostrel::ui
