// The theme's hand-made looks in both directions: an icon button's icon and
// label stay together on the reading side, margins follow the reading start,
// a pill stays round at any height, and a wrapping row starts at the reading
// side and wraps when narrow.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>

#include "ui/foundation/icons.h"
#include "ui/foundation/testing/build_assets.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/theme/flow_layout.h"
#include "ui/theme/icon_label.h"
#include "ui/theme/pet_theme.h"
#include "ui/theme/pill.h"
#include "ui/theme/reading_margins.h"
#include "ui/theme/testing/ink.h"

namespace ostrel::ui {
namespace {

class ReadingDirectionTest : public testing::QtAppTest {
 protected:
  void SetUp() override { testing::useBuildAssetFolder(); }
};

TEST_F(ReadingDirectionTest, AnIconButtonKeepsItsIconBeforeItsLabelInReadingOrder) {
  const QColor iconInk(0xE0, 0x20, 0x20);
  for (PetRole role : {PetRole::outlinedButton, PetRole::filledButton}) {
    const QColor labelInk = role == PetRole::filledButton ? QColor(Qt::white) : QColor::fromRgba(petColors::darkAccent);
    for (Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
      SCOPED_TRACE(::testing::Message() << int(role) << (direction == Qt::RightToLeft ? " right to left" : ""));
      QWidget host;
      applyPetTheme(&host);
      host.setLayoutDirection(direction);
      auto* column = new QVBoxLayout(&host);
      auto* button = new QPushButton(QStringLiteral("Add a site"), &host);
      setPetRole(button, role);
      button->setIcon(QIcon(iconPixmap(Icon::plus, 18, iconInk)));
      button->setIconSize(QSize(18, 18));
      button->setFixedSize(360, 48);
      column->addWidget(button);
      host.show();
      const QRect icon = testing::inkOf(*button, iconInk);
      const QRect label = testing::inkOf(*button, labelInk);
      ASSERT_FALSE(icon.isEmpty());
      ASSERT_FALSE(label.isEmpty());
      if (direction == Qt::LeftToRight) {
        EXPECT_LT(icon.right(), label.left());
        EXPECT_LT(label.left() - icon.right(), 16) << "together";
      } else {
        EXPECT_GT(icon.left(), label.right());
        EXPECT_LT(icon.left() - label.right(), 16) << "together";
      }
      // The pair is centred.
      const int before = std::min(icon.left(), label.left());
      const int after = button->width() - 1 - std::max(icon.right(), label.right());
      EXPECT_NEAR(before, after, 8);
    }
  }
}

TEST_F(ReadingDirectionTest, ReadingMarginsFollowTheDirectionAsItChanges) {
  QWidget host;
  auto* line = new QHBoxLayout(&host);
  setReadingMargins(&host, line, {30, 2, 4, 6});
  EXPECT_EQ(line->contentsMargins(), QMargins(30, 2, 4, 6));
  host.setLayoutDirection(Qt::RightToLeft);
  EXPECT_EQ(line->contentsMargins(), QMargins(4, 2, 30, 6));
  host.setLayoutDirection(Qt::LeftToRight);
  EXPECT_EQ(line->contentsMargins(), QMargins(30, 2, 4, 6));

  QWidget parent;
  parent.setLayoutDirection(Qt::RightToLeft);
  auto* label = new QWidget(&parent);
  setReadingMargins(label, {12, 0, 0, 0});
  EXPECT_EQ(label->contentsMargins(), QMargins(0, 0, 12, 0)) << "inherited at once";
}

// Which columns of `widget`'s grab hold black ink, from the left.
QList<bool> inkedColumns(QWidget& widget) {
  const QImage image = widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
  QList<bool> columns(image.width(), false);
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) columns[x] = columns[x] || qGray(image.pixel(x, y)) < 100;
  }
  return columns;
}

// Made before it joins its window, as the cartoon panels' titles are: a text
// that opens with a Latin word starts at the reading side, that word first.
TEST_F(ReadingDirectionTest, AReadingTextStartsOnTheReadingSideWhateverItsFirstWord) {
  for (Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
    SCOPED_TRACE(direction == Qt::RightToLeft ? "right to left" : "left to right");
    auto* label = new QLabel;
    label->setStyleSheet(QStringLiteral("color:#000000;background:#ffffff;"));
    label->setFixedWidth(300);
    setReadingText(label, QStringLiteral("VPN"));
    QWidget host;
    host.setLayoutDirection(direction);
    auto* column = new QVBoxLayout(&host);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(label);
    host.show();
    const QList<bool> word = inkedColumns(*label);
    setReadingText(label, QString::fromUtf8("VPN تعمل"));
    const QList<bool> sentence = inkedColumns(*label);
    const qsizetype first = word.indexOf(true), last = word.lastIndexOf(true);
    ASSERT_GE(first, 0);
    if (direction == Qt::LeftToRight) {
      EXPECT_LT(first, 4);
    } else {
      EXPECT_GT(last, label->width() - 5);
    }
    // The word's columns stand where they stood alone.
    EXPECT_EQ(sentence.mid(first, last - first + 1), word.mid(first, last - first + 1));
    EXPECT_EQ(sentence.count(true) > word.count(true), true) << "the Arabic word is drawn too";
  }
}

// A wrapped right-to-left paragraph: every line, not only the last, stands
// flush with the right edge (a label's own plain text leaves the wrapped ones
// a blank short of it), whether the label takes the reading start's alignment
// or keeps its own; the text still shows as written.
TEST_F(ReadingDirectionTest, WrappedRightToLeftLinesStandFlushWithTheReadingEdge) {
  const QString arabic = QString::fromUtf8(
      "يحمي التطبيق اتصالك بتشفير قوي عبر خوادمنا الخاصة ولا نحتفظ بسجل لتصفحك أو نشاطك على الإنترنت <b>");
  for (const bool ownAlignment : {false, true}) {
    SCOPED_TRACE(ownAlignment ? "own alignment" : "aligned to the reading start");
    QWidget host;
    host.setLayoutDirection(Qt::RightToLeft);
    auto* label = new QLabel(&host);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color:#000000;background:#ffffff;"));
    QFont font = label->font();
    font.setPixelSize(18);
    label->setFont(font);
    (ownAlignment ? setReadingParagraph : setReadingText)(label, arabic);
    label->resize(300, label->heightForWidth(300));
    host.show();
    QTextDocument shown;
    shown.setHtml(label->text());
    EXPECT_EQ(shown.toPlainText(), QChar(0x200F) + arabic) << "as written";

    const QImage image = label->grab().toImage();
    const int line = label->fontMetrics().lineSpacing();
    ASSERT_GE(image.height() / line, 3) << "it wraps";
    for (int top = 0; top + line <= image.height(); top += line) {
      int right = -1;
      for (int y = top; y < top + line; ++y) {
        for (int x = 0; x < image.width(); ++x) {
          if (qGray(image.pixel(x, y)) < 128) right = std::max(right, x);
        }
      }
      EXPECT_GE(right, image.width() - 3) << "the line at " << top;
    }

    host.setLayoutDirection(Qt::LeftToRight);
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << "left to right as the label was";
    EXPECT_EQ(label->text(), arabic);
  }
}

// An arrow mirrors right to left, on a label and on a button alike, both made
// before they join their window.
TEST_F(ReadingDirectionTest, ADirectionalIconIsMirroredRightToLeft) {
  QImage drawn[2], onButton[2];
  for (Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
    auto* icon = new DirectionalIcon(Icon::openInNew, 24, 0xFF000000, nullptr);
    auto* button = new QPushButton;
    setReadingIcon(button, Icon::logout, 24, 0xFF000000);
    QWidget host;
    host.setLayoutDirection(direction);
    icon->setParent(&host);
    button->setParent(&host);
    drawn[direction == Qt::RightToLeft] = icon->pixmap().toImage();
    onButton[direction == Qt::RightToLeft] = button->icon().pixmap(QSize(24, 24)).toImage();
  }
  for (const QImage* images : {drawn, onButton}) {
    ASSERT_FALSE(images[0].isNull());
    EXPECT_NE(images[0], images[0].mirrored(true, false)) << "the arrow is not symmetric";
    EXPECT_EQ(images[1], images[0].mirrored(true, false));
  }
}

TEST_F(ReadingDirectionTest, APillIsRoundAtEveryHeight) {
  const QColor fill(0x20, 0xA0, 0x60);
  for (int height : {20, 26, 29, 40, 64}) {
    SCOPED_TRACE(height);
    QWidget chip;
    chip.resize(160, height);
    paintAsPill(&chip, fill);
    QImage image(chip.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    chip.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // The corners are cut away in a half circle; the ends' middles and the
    // straight edges are filled.
    const int inset = static_cast<int>(height * 0.12);
    for (QPoint corner : {QPoint(inset, inset), QPoint(159 - inset, inset), QPoint(inset, height - 1 - inset),
                          QPoint(159 - inset, height - 1 - inset)}) {
      EXPECT_LT(qAlpha(image.pixel(corner)), 40) << corner.x() << "," << corner.y();
    }
    EXPECT_EQ(image.pixelColor(1, height / 2), fill);
    EXPECT_EQ(image.pixelColor(158, height / 2), fill);
    EXPECT_EQ(image.pixelColor(80, 1), fill);
  }
}

TEST_F(ReadingDirectionTest, AWrappingRowStartsOnTheReadingSideAndWrapsWhenNarrow) {
  for (Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
    QWidget host;
    host.setLayoutDirection(direction);
    auto* row = new FlowLayout(16, 12, &host);
    auto* first = new QWidget;
    auto* second = new QWidget;
    for (QWidget* w : {first, second}) {
      w->setFixedSize(120, 40);
      row->addWidget(w);
    }
    EXPECT_EQ(row->heightForWidth(300), 40);
    EXPECT_EQ(row->heightForWidth(200), 92) << "two lines 12 apart";
    row->setGeometry(QRect(0, 0, 300, 40));
    if (direction == Qt::LeftToRight) {
      EXPECT_EQ(first->geometry(), QRect(0, 0, 120, 40));
      EXPECT_EQ(second->geometry(), QRect(136, 0, 120, 40));
    } else {
      EXPECT_EQ(first->geometry(), QRect(180, 0, 120, 40));
      EXPECT_EQ(second->geometry(), QRect(44, 0, 120, 40));
    }
    row->setGeometry(QRect(0, 0, 200, 92));
    EXPECT_EQ(second->geometry().top(), 52);
    EXPECT_EQ(second->geometry().left(), direction == Qt::LeftToRight ? 0 : 80);
  }
}

}  // namespace
}  // namespace ostrel::ui
