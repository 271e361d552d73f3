#include "ui/foundation/flag_font.h"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSet>

#include "ui/foundation/testing/country_codes.h"
#include "ui/foundation/testing/qt_app.h"

namespace ostrel::ui {
namespace {

// No flag and no pictograph uses this colour: a pixel of it is text drawn by
// the pen, so a monochrome fallback glyph or a missing-glyph box.
const QColor kPen(0xFF, 0x00, 0xFF);

struct Drawn {
  int colours = 0;       // distinct opaque colours
  int penPixels = 0;     // pixels close to the pen's colour
  qreal advance = 0;     // width the text takes
};

Drawn draw(const QString& text) {
  const QFont font = withFlagFont([] {
    QFont base(QGuiApplication::font().family());
    base.setPixelSize(40);
    return base;
  }());
  const QFontMetricsF metrics(font);
  Drawn drawn;
  drawn.advance = metrics.horizontalAdvance(text);
  QImage image(int(drawn.advance) + 20, int(metrics.height()) + 20, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(kPen);
    painter.drawText(QPointF(10, 10 + metrics.ascent()), text);
  }
  QSet<QRgb> colours;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QRgb pixel = image.pixel(x, y);
      if (qAlpha(pixel) < 255) continue;
      colours.insert(pixel);
      const bool nearPen = qRed(pixel) > 200 && qGreen(pixel) < 60 && qBlue(pixel) > 200;
      drawn.penPixels += nearPen;
    }
  }
  drawn.colours = colours.size();
  return drawn;
}

class FlagFontTest : public testing::QtAppTest {
 protected:
  void SetUp() override { ASSERT_TRUE(registerFlagFont()) << "the colour emoji font is not installed"; }
};

TEST_F(FlagFontTest, TheFamilyStandsForTheColourEmojiFont) {
  EXPECT_TRUE(QFont::substitutes(kFlagFontFamily).contains("Noto Color Emoji", Qt::CaseInsensitive));
  EXPECT_EQ(QFontInfo(QFont(kFlagFontFamily)).family(), "Noto Color Emoji");
  // Registering again leaves one substitution.
  registerFlagFont();
  EXPECT_EQ(QFont::substitutes(kFlagFontFamily).filter("Noto Color Emoji", Qt::CaseInsensitive).size(), 1);
}

TEST_F(FlagFontTest, WithFlagFontPutsTheFamilyLast) {
  QFont base("DejaVu Sans");
  base.setPixelSize(17);
  const QFont font = withFlagFont(withFlagFont(base));
  EXPECT_EQ(font.families(), QStringList({"DejaVu Sans", kFlagFontFamily}));
  EXPECT_EQ(font.pixelSize(), 17);
}

// The default application font is an alias ("Sans Serif") that no installed
// family carries: the text font it stands for still draws spaces and digits,
// and only what it lacks falls to the emoji font.
TEST_F(FlagFontTest, AnAliasFamilyKeepsPlainTextInTheTextFont) {
  for (const char* family : {"Sans Serif", "sans-serif", "DejaVu Sans"}) {
    QFont base(family);
    base.setPixelSize(20);
    const QFont font = withFlagFont(base);
    const QString text = QFontInfo(base).family();
    ASSERT_NE(text, "Noto Color Emoji") << family;
    EXPECT_EQ(font.families().front(), text) << family;
    EXPECT_EQ(font.families().back(), kFlagFontFamily) << family;
    EXPECT_EQ(QFontInfo(font).family(), text) << family;
    const QFontMetricsF withFlags(font), plain(base);
    for (const char* sample : {"a b", "0123456789", "Not now #1"})
      EXPECT_NEAR(withFlags.horizontalAdvance(sample), plain.horizontalAdvance(sample), 0.01) << family << ": " << sample;
  }
}

// Every flag is one colour glyph: two regional indicators shaped into one box
// no wider than a single pictograph, in colours of its own, none of the pen.
TEST_F(FlagFontTest, EveryCountryFlagAndPictographIsOneColourGlyph) {
  const qreal oneGlyph = draw(testing::kPictographs[0]).advance;
  ASSERT_GT(oneGlyph, 20);
  QStringList texts, names;
  for (const char* code : testing::kCountryCodes) {
    texts << testing::flagText(code);
    names << code;
  }
  for (const QString& pictograph : testing::kPictographs) {
    texts << pictograph;
    names << QStringLiteral("U+%1").arg(pictograph.toUcs4().front(), 4, 16, QChar('0')).toUpper();
  }
  for (qsizetype i = 0; i < texts.size(); ++i) {
    const Drawn drawn = draw(texts[i]);
    EXPECT_GE(drawn.colours, 2) << names[i].toStdString();
    EXPECT_EQ(drawn.penPixels, 0) << names[i].toStdString();
    EXPECT_LE(drawn.advance, oneGlyph * 1.2) << names[i].toStdString() << " is more than one glyph";
  }
}

}  // namespace
}  // namespace ostrel::ui
