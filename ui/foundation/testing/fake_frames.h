// Test support: frames that end when the test says so.
#pragma once

#include <functional>
#include <vector>

#include "ui/foundation/navigator_interfaces.h"

namespace ostrel::ui::testing {

class FakeFrames : public FrameScheduler {
 public:
  bool building = false;  // inside a frame's build
  int framesAsked = 0;
  std::vector<std::function<void()>> callbacks;

  bool inBuildPhase() const override { return building; }
  void addPostFrameCallback(std::function<void()> callback) override { callbacks.push_back(std::move(callback)); }
  void scheduleFrame() override { ++framesAsked; }

  // Ends the frame: runs the callbacks registered for it, in order.
  void endFrame() {
    building = false;
    auto due = std::move(callbacks);
    callbacks.clear();
    for (auto& callback : due) callback();
  }
};

}  // namespace ostrel::ui::testing
