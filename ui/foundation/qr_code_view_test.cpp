/*
 * Checks QrCodeView by grabbing the widget as an image and reading it back with the external
 * zbarimg tool, then inspecting its pixels and its accessibility interface. The decode helper
 * saves the grab to a temporary PNG, runs zbarimg on it and returns the text it printed. Each test
 * builds a view, grabs it and compares the decoded text with what the view was given. A missing
 * zbarimg records a failure and decodes to an empty string, so the comparisons that follow fail
 * too.
 */
#include "ui/foundation/qr_code_view.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "ui/foundation/debug_log.h"
#include "ui/foundation/testing/qt_app.h"

namespace ostrel::ui {
namespace {

class QrCodeViewTest : public testing::QtAppTest {};

// What zbarimg reads from `image`, or "" when it finds no code.
QString decode(const QImage& image) {
  // findExecutable searches the PATH; an empty result means the tool is not there.
  const QString zbarimg = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
  if (zbarimg.isEmpty()) {
    ADD_FAILURE() << "zbarimg (zbar-tools) is not installed: scripts/setup installs it";
    return {};
  }
  // The temporary directory and the PNG inside it are removed when decode returns, after zbarimg
  // has finished reading the file.
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("code.png"));
  EXPECT_TRUE(image.save(file));
  QProcess zbar;
  // With these options zbarimg's standard output holds only the decoded payload, and trimmed()
  // drops the trailing newline.
  zbar.start(zbarimg, {QStringLiteral("--raw"), QStringLiteral("-q"), file});
  EXPECT_TRUE(zbar.waitForFinished(30000));
  return QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
}

TEST_F(QrCodeViewTest, DrawsACodeThatReadsBackToItsTextAsOneLabelledPicture) {
  const QString url = QStringLiteral("https://ostrel.example/tv?n=abcdefghijklmnop");
  // The fourth argument becomes the widget's object name, checked below.
  QrCodeView view(url, 200, QStringLiteral("Sign-in code"), QStringLiteral("desktop-qr:") + url);
  EXPECT_EQ(view.size(), QSize(200, 200));
  EXPECT_EQ(view.objectName(), "desktop-qr:" + url);
  // Stops here if encoding failed, since the grab would then be blank and every check below
  // meaningless.
  ASSERT_TRUE(view.isEncoded());
  const QImage grabbed = view.grab().toImage();
  EXPECT_EQ(decode(grabbed), url);

  // White all round: a quiet zone of at least four modules on every side.
  const int modules = encodeQrModules(url).width();
  // Integer division gives the whole pixels per module: with a 33-module symbol and a quiet zone
  // of 4 a side, 200 / 41 = 4, so the band checked is 16 pixels deep.
  const int modulePixels = 200 / (modules + 2 * QrCodeView::kQuietZone);
  EXPECT_GE(modulePixels, 1);
  // For each position i along an edge and each depth d inward, checks the top, bottom, left and
  // right pixels together; the first non-white one answers false.
  auto whiteBand = [&](int depth) {
    for (int i = 0; i < 200; ++i) {
      for (int d = 0; d < depth; ++d) {
        for (QPoint p : {QPoint(i, d), QPoint(i, 199 - d), QPoint(d, i), QPoint(199 - d, i)}) {
          if (grabbed.pixelColor(p) != Qt::white) return false;
        }
      }
    }
    return true;
  };
  EXPECT_TRUE(whiteBand(4 * modulePixels));
  // Dark modules are pure black, no grey edges: whole device pixels.
  int grey = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 200; ++x) {
      const QColor c = grabbed.pixelColor(x, y);
      // Any anti-aliased edge from a fractional module size would show up here as a colour that is
      // neither white nor black.
      grey += c != Qt::white && c != Qt::black;
    }
  EXPECT_EQ(grey, 0);

  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&view);
  ASSERT_NE(accessible, nullptr);
  // One Graphic element named by its label, with no children, so assistive tools see a single
  // picture rather than its parts.
  EXPECT_EQ(accessible->role(), QAccessible::Graphic);
  EXPECT_EQ(accessible->text(QAccessible::Name), "Sign-in code");
  EXPECT_EQ(accessible->childCount(), 0);
}

TEST_F(QrCodeViewTest, KeepsTheCaseAndReadsBackAtSeveralSizes) {
  for (const int size : {120, 160, 333}) {
    const QString text = QStringLiteral("ostrel://Pair?Code=AbC123xyz&n=%1").arg(size);
    QrCodeView view(text, size, QStringLiteral("code"));
    EXPECT_EQ(decode(view.grab().toImage()), text) << size;
  }
}

TEST_F(QrCodeViewTest, AnEmptyTextDrawsWhiteAndWritesOneDebugLine) {
  QStringList lines;
  DebugLogSink previous = setDebugLogSink([&](const QString& line) { lines << line; });
  QrCodeView view(QString(), 120, QStringLiteral("code"));
  setDebugLogSink(previous);
  EXPECT_FALSE(view.isEncoded());
  ASSERT_EQ(lines.size(), 1);
  EXPECT_TRUE(lines.front().startsWith("qr code: ")) << lines.front().toStdString();
  const QImage grabbed = view.grab().toImage();
  for (int y = 0; y < grabbed.height(); ++y)
    for (int x = 0; x < grabbed.width(); ++x) ASSERT_EQ(grabbed.pixelColor(x, y), Qt::white);
}

}  // namespace
}  // namespace ostrel::ui
