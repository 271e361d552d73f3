// The small interfaces through which code finds the application's navigator
// and its frames: the navigator (navigator.h) and the engine's frames
// (frames.h) implement them, and tests implement them with fakes.
#pragma once

#include <functional>

namespace ostrel::ui {

// Told of each change of a navigator's route stack.
class NavigatorObserver {
 public:
  virtual ~NavigatorObserver() = default;
  virtual void didPush() {}
  virtual void didPop() {}
  virtual void didRemove() {}
  virtual void didReplace() {}
};

// Whether the application's navigator exists (has a current state).
class NavigatorPresence {
 public:
  virtual ~NavigatorPresence() = default;
  virtual bool hasCurrentState() const = 0;
};

// The frame pipeline: callbacks after the end of a frame, and frame requests.
class FrameScheduler {
 public:
  virtual ~FrameScheduler() = default;
  // True while a frame is being built.
  virtual bool inBuildPhase() const = 0;
  // Runs `callback` once, after the end of the next (or current) frame.
  virtual void addPostFrameCallback(std::function<void()> callback) = 0;
  // Asks for a frame to be produced.
  virtual void scheduleFrame() = 0;
};

}  // namespace ostrel::ui
