// "After the next frame" for the UI: the engine's hook, handed over by the
// entry (installFrameHost), as a FrameScheduler. Without
// a host (tests, tools) a frame is the next turn of the event loop.
#pragma once

#include <functional>

#include "ui/foundation/navigator_interfaces.h"

namespace ostrel::ui {

// The engine's registration of a one-time callback after its next frame
// (registering schedules that frame).
using PostFrameRegistrar = void (*)(void* context, void (*callback)(void* data), void* data);

// The engine's hook and its context (both valid while the engine runs); a
// null registrar goes back to the event-loop stand-in.
void installFrameHost(PostFrameRegistrar registrar, void* context);

class AppFrames final : public FrameScheduler {
 public:
  static AppFrames& instance();

  // Never inside a frame's build: widgets lay out and paint between frames.
  bool inBuildPhase() const override { return false; }
  void addPostFrameCallback(std::function<void()> callback) override;
  void scheduleFrame() override;
};

}  // namespace ostrel::ui
