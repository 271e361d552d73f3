// Test support: the one Qt application object of a test program, created on
// first use (a QApplication when the test links Qt Widgets, else a
// QCoreApplication). Tests run with QT_QPA_PLATFORM=offscreen.
#pragma once

#include <QCoreApplication>
#include <gtest/gtest.h>
#ifdef QT_WIDGETS_LIB
#include <QApplication>
#endif

namespace ostrel::ui::testing {

inline QCoreApplication& qtApp() {
  if (auto* app = QCoreApplication::instance()) return *app;
  static int argc = 1;
  static char name[] = "ostrel-ui-test";
  static char* argv[] = {name, nullptr};
#ifdef QT_WIDGETS_LIB
  static QApplication app(argc, argv);
#else
  static QCoreApplication app(argc, argv);
#endif
  return app;
}

// Base fixture for tests that need the application object and its event loop.
class QtAppTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { qtApp(); }
};

}  // namespace ostrel::ui::testing
