// Screenshots for review: a widget shown in a real top-level window on the
// virtual X display of ostrel_screenshot_test, grabbed once exposed and written
// to screenshots/<name>.png in the build tree. Only checks that the file was
// written and is not one flat colour; the pictures are looked at, not compared.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QImage>
#include <QSaveFile>
#include <QSize>
#include <QString>
#include <QTest>
#include <QWidget>

#ifndef OSTREL_SCREENSHOT_DIR
#error "build the test with ostrel_screenshot_test()"
#endif

namespace ostrel::ui::testing {

// The runner's window size.
inline constexpr QSize kScreenshotWindowSize{420, 720};

// Shows `content` as a top-level window of `size`, waits until the display has
// exposed it, grabs it and writes <build>/screenshots/<name>.png.
inline ::testing::AssertionResult takeScreenshot(QWidget& content, const QString& name,
                                                 QSize size = kScreenshotWindowSize) {
  if (content.parentWidget() != nullptr) {
    return ::testing::AssertionFailure() << "a screenshot is taken of a top-level widget";
  }
  content.setWindowTitle(name);
  content.setFixedSize(size);
  content.show();
  if (!QTest::qWaitForWindowExposed(&content)) {
    return ::testing::AssertionFailure() << "the window of " << name.toStdString() << " was never exposed";
  }
  // A window already shown is exposed at once: layouts asked for since (a text
  // set, a notice shown) are applied first, as they are before any real paint.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  const QImage image = content.grab().toImage();
  content.hide();

  // Written whole under a temporary name and then renamed, so that a reader
  // (or a second run of the same test) never sees half a file.
  const QString folder = QStringLiteral(OSTREL_SCREENSHOT_DIR);
  const QString file = folder + '/' + name + ".png";
  QSaveFile out(file);
  if (!QDir().mkpath(folder) || !out.open(QIODevice::WriteOnly) || !image.save(&out, "png") || !out.commit()) {
    return ::testing::AssertionFailure() << "could not write " << file.toStdString();
  }
  const QImage written(file);
  if (written.isNull() || written.size() != image.size()) {
    return ::testing::AssertionFailure() << file.toStdString() << " does not read back";
  }
  const QRgb first = written.pixel(0, 0);
  for (int y = 0; y < written.height(); ++y) {
    for (int x = 0; x < written.width(); ++x) {
      if (written.pixel(x, y) != first) return ::testing::AssertionSuccess();
    }
  }
  return ::testing::AssertionFailure() << file.toStdString() << " is one flat colour";
}

}  // namespace ostrel::ui::testing
