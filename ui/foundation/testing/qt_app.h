// Test support: the one Qt application object of a test program, created on
// first use (a QApplication when the test links Qt Widgets, else a
// QCoreApplication). Tests run with QT_QPA_PLATFORM=offscreen.
#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <exception>
#include <optional>
#include <ostream>
#include <qcoro/qcorotask.h>
#include <gtest/gtest.h>
#ifdef QT_WIDGETS_LIB
#include <QApplication>
#include <QImage>
#include <QInputDevice>
#include <QOpenGLContext>
#include <QPainter>
#endif

// Readable QString values in test failures.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace ostrel::ui::testing {

inline QCoreApplication& qtApp() {
  if (auto* app = QCoreApplication::instance()) return *app;
  static int argc = 1;
  static char name[] = "ostrel-ui-test";
  static char* argv[] = {name, nullptr};
#ifdef QT_WIDGETS_LIB
  // Qt's list of input devices is made first, so it outlives the application
  // object: the devices that input events create are deleted with the
  // application at exit and take themselves off that list.
  (void)QInputDevice::devices();
  // Likewise the current-context store that a window's surface reads as it is
  // deleted: Qt's hidden desktop widget, made when a shown widget is deleted,
  // goes with the application at exit.
  (void)QOpenGLContext::currentContext();
  // Likewise Qt's store of the pictures of pattern brushes (a scroll bar's
  // groove paints one), which the application's clean-up routines empty at
  // exit: made later, it would be gone by then.
  {
    QImage picture(1, 1, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&picture);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QBrush(Qt::black, Qt::Dense4Pattern));
    painter.drawRect(picture.rect());
  }
  static QApplication app(argc, argv);
#else
  static QCoreApplication app(argc, argv);
#endif
  return app;
}

// Runs the event loop until `task` ends and answers its value, or rethrows its
// failure (QCoro::waitFor would wait forever on a failed task).
template <class T>
T awaitTask(QCoro::Task<T> task) {
  qtApp();
  QEventLoop loop;
  bool done = false;
  std::exception_ptr failure;
  std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
  auto run = [&]() -> QCoro::Task<void> {
    try {
      if constexpr (std::is_void_v<T>) {
        co_await task;
        value.emplace(true);
      } else {
        value.emplace(co_await task);
      }
    } catch (...) {
      failure = std::current_exception();
    }
    done = true;
    loop.quit();
  };
  auto runner = run();
  if (!done) loop.exec();
  if (failure) std::rethrow_exception(failure);
  if constexpr (!std::is_void_v<T>) return std::move(*value);
}

// Base fixture for tests that need the application object and its event loop.
class QtAppTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { qtApp(); }
};

}  // namespace ostrel::ui::testing
