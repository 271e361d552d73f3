#include "ui/theme/wrapped_label.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QVBoxLayout>

#include "ui/foundation/testing/qt_app.h"

namespace ostrel::ui {
namespace {

class WrappedLabelTest : public testing::QtAppTest {};

// The leftmost and rightmost columns that hold ink, or -1.
std::pair<int, int> inked(const QImage& image) {
  int left = -1, right = -1;
  for (int x = 0; x < image.width(); ++x) {
    for (int y = 0; y < image.height(); ++y) {
      if (qAlpha(image.pixel(x, y)) > 0 && image.pixel(x, y) != image.pixel(0, 0)) {
        if (left < 0) left = x;
        right = x;
        break;
      }
    }
  }
  return {left, right};
}

// Words that fit are laid out and drawn exactly as a word-wrapped QLabel
// draws them; a word wider than the line breaks inside itself, so the label
// asks for no more than a character's width.
TEST_F(WrappedLabelTest, BreaksOnlyAWordWiderThanItsLine) {
  const QString words = QStringLiteral("Half price on the yearly plan for everyone");
  WrappedLabel wrapped;
  QLabel plain;
  for (QLabel* l : {static_cast<QLabel*>(&wrapped), &plain}) {
    l->setWordWrap(true);
    l->setTextFormat(Qt::PlainText);
    l->setStyleSheet("font-size:16px;background:white;color:black;");
    l->setText(words);
    l->ensurePolished();
    l->resize(120, l->heightForWidth(120));
  }
  EXPECT_EQ(wrapped.heightForWidth(120), plain.heightForWidth(120));
  EXPECT_EQ(wrapped.grab().toImage(), plain.grab().toImage());

  const QString word = QStringLiteral("Datenschutzgrundverordnungsbeauftragtenamt");
  for (QLabel* l : {static_cast<QLabel*>(&wrapped), &plain}) l->setText(word);
  EXPECT_GT(plain.minimumSizeHint().width(), 200) << "a plain label asks for its longest word";
  EXPECT_LT(wrapped.minimumSizeHint().width(), 20);
  const QStringList lines = wrapped.linesAt(120);
  ASSERT_GT(lines.size(), 1);
  EXPECT_EQ(lines.join(QString()), word);
  for (const QString& line : lines) EXPECT_LE(wrapped.fontMetrics().horizontalAdvance(line), 120) << line.toStdString();
  EXPECT_EQ(wrapped.heightForWidth(120), int(std::ceil(lines.size() * QFontMetricsF(wrapped.font()).lineSpacing())));
  wrapped.resize(120, wrapped.heightForWidth(120));
  const auto [left, right] = inked(wrapped.grab().toImage());
  EXPECT_GE(left, 0);
  EXPECT_LT(right, 120);
}

// Held to a number of lines, the last one is cut with "…"; centred lines stay
// inside the label.
TEST_F(WrappedLabelTest, AtMostItsLinesTheLastCutWithAnEllipsis) {
  WrappedLabel label(nullptr, 2);
  label.setStyleSheet("font-size:14px;background:white;color:black;");
  label.setAlignment(Qt::AlignHCenter);
  label.setText(QString(QStringLiteral("x")).repeated(400));
  label.ensurePolished();
  const QStringList lines = label.linesAt(150);
  ASSERT_EQ(lines.size(), 2);
  EXPECT_TRUE(lines.last().endsWith(QChar(0x2026)));
  EXPECT_EQ(label.heightForWidth(150), int(std::ceil(2 * QFontMetricsF(label.font()).lineSpacing())));

  // Within a layout of a fixed width, it takes that width and its lines' height.
  QWidget box;
  auto* column = new QVBoxLayout(&box);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(&label);
  box.resize(150, 300);
  box.show();
  QCoreApplication::processEvents();
  EXPECT_EQ(label.width(), 150);
  const auto [left, right] = inked(label.grab().toImage());
  EXPECT_GE(left, 0);
  EXPECT_LT(right, 150);
  column->removeWidget(&label);
  label.setParent(nullptr);
}

}  // namespace
}  // namespace ostrel::ui
