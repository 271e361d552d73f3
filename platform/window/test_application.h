#pragma once

// For tests: the one QApplication of a test program, made on first use.

#include <QApplication>
#include <QElapsedTimer>
#include <chrono>
#include <functional>

namespace ostrel::platform::window {

inline QApplication& TestApplication() {
  static int argc = 1;
  static char name[] = "test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    auto* made = new QApplication(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    return made;
  }();
  return *app;
}

// Runs the event loop until `done` holds or `limit` passes; returns `done()`.
inline bool ProcessEventsUntil(const std::function<bool()>& done,
                               std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < limit.count()) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return done();
}

}  // namespace ostrel::platform::window
