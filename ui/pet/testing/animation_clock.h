// Test support: Qt's animations and a VirtualTime moving together. While an
// AnimationClock lives, Qt's animation timer takes its frames from it, so one
// advance() moves the waits (TimeSource delays) and the animations (_dig, the
// scene's transitions, the particle ticker) by the same time, frame by frame.
#pragma once

#include <QAbstractAnimation>
#include <QAnimationDriver>
#include <QCoreApplication>
#include <chrono>

#include "ui/foundation/time_source.h"

namespace ostrel::ui::testing {

class AnimationClock : public QAnimationDriver {
 public:
  explicit AnimationClock(VirtualTime& time) : _time(time) {
    install();
    _keepAwake.start();
    settle();
    // Qt's last tick may lie behind the time the driver started at (by the
    // real time since the last frame of the previous driver); one frame now
    // takes that gap, so no animation of the test sees it.
    QAnimationDriver::advance();
    settle();
  }
  ~AnimationClock() override { uninstall(); }

  qint64 elapsed() const override { return _elapsed; }

  // Moves time on by `total`, one display frame of `frame` at a time: the
  // delays due within a frame fire first, then the animations take the frame.
  void advance(std::chrono::milliseconds total, std::chrono::milliseconds frame = std::chrono::milliseconds(1)) {
    for (auto done = std::chrono::milliseconds(0); done < total; done += frame) {
      const auto step = std::min(frame, total - done);
      settle();
      _time.advance(step);
      _elapsed += step.count();
      settle();
      QAnimationDriver::advance();
    }
    settle();
  }

 private:
  // Qt's animation timer restarts its count when it wakes up from having no
  // animation; one that never ends keeps it awake, so every frame's time
  // comes from advance() alone.
  class Endless final : public QAbstractAnimation {
   public:
    int duration() const override { return -1; }

   protected:
    void updateCurrentTime(int) override {}
  };

  // Animations start through queued calls, two hops deep.
  static void settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  }

  VirtualTime& _time;
  qint64 _elapsed = 0;
  Endless _keepAwake;
};

}  // namespace ostrel::ui::testing
