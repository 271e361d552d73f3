// Test support: lets the Qt event loop run until a condition holds, for tests
// that move VirtualTime. VirtualTime::advance fires timers synchronously, but
// sockets (a loopback stub's request, a head it sent) move only while the loop
// runs; a test calls this between its time steps:
//
//   ASSERT_TRUE(runLoopUntil([&] { return origin.hits() == 1; }));
//   time.advance(2s);
//
// The condition is checked before the loop runs and again every few
// milliseconds, so it may read state that other threads change without a Qt
// event (a stub's request log). `cap` is a safety net against a hung test,
// never a timing goal: a condition that does not come true fails the test.
#pragma once

#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <functional>

#include "ui/foundation/testing/qt_app.h"

namespace ostrel::ui::testing {

// True once `condition` holds; false when `cap` of real time passed first.
inline bool runLoopUntil(const std::function<bool()>& condition,
                         std::chrono::milliseconds cap = std::chrono::seconds(20)) {
  qtApp();
  if (condition()) return true;
  QEventLoop loop;
  bool met = false;
  QTimer poll;
  poll.setInterval(std::chrono::milliseconds(2));
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (condition()) {
      met = true;
      loop.quit();
    }
  });
  QTimer limit;
  limit.setSingleShot(true);
  QObject::connect(&limit, &QTimer::timeout, &loop, [&] { loop.quit(); });
  poll.start();
  limit.start(cap);
  loop.exec();
  return met || condition();
}

// Lets the loop run until `task` has ended (without moving any VirtualTime);
// false when it is still running after `cap`.
template <class Task>
bool runLoopUntilDone(const Task& task, std::chrono::milliseconds cap = std::chrono::seconds(20)) {
  return runLoopUntil([&] { return task.isReady(); }, cap);
}

}  // namespace ostrel::ui::testing
