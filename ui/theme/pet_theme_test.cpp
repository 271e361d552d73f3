/*
 * Checks the light theme by drawing themed widgets and reading back their pixels, and by reading
 * the palette and font that petTheme returns. Each test makes a root widget, calls applyPetTheme
 * on it, gives children their looks through setPetRole and then grabs the root as an image. The
 * colour checks write the petColors values out as literals, so a palette change has to be made in
 * both places.
 */
#include "ui/theme/pet_theme.h"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/foundation/flag_font.h"
#include "ui/foundation/testing/qt_app.h"

namespace ostrel::ui {
namespace {

class PetThemeTest : public testing::QtAppTest {};

// How many pixels of `image` inside `area` have exactly `colour`.
int countColour(const QImage& image, const QRect& area, QRgb colour) {
  // The loop runs to bottom() and right() inclusive, because QRect treats them as the last row and
  // column. A pixel counts only when its whole ARGB value matches, so blended antialiased edges
  // are not counted.
  int count = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) count += image.pixel(x, y) == colour;
  return count;
}

TEST_F(PetThemeTest, AFilledButtonIsAccentBehindWhiteTextOnThePageColour) {
  QWidget root;
  applyPetTheme(&root);
  auto* column = new QVBoxLayout(&root);
  column->setContentsMargins(20, 20, 20, 20);
  auto* filled = new QPushButton("Connect", &root);
  setPetRole(filled, PetRole::filledButton);
  auto* text = new QPushButton("Later", &root);
  setPetRole(text, PetRole::textButton);
  column->addWidget(filled);
  column->addWidget(text);
  column->addStretch();
  root.resize(300, 200);
  root.show();
  // Delivers the posted layout and polish events, so the buttons have their final geometry before
  // the grab reads it.
  QCoreApplication::sendPostedEvents();

  const QImage image = root.grab().toImage();
  // The point (5, 5) lies inside the 20 px layout margin, so only the root's window colour, the
  // page colour, shows there.
  EXPECT_EQ(image.pixel(5, 5), 0xFFF4F9FCu) << "the page";
  const QRect button = filled->geometry();
  EXPECT_GE(button.height(), 40);
  // Away from the rounded corners, behind the label.
  EXPECT_EQ(image.pixel(button.left() + 16, button.center().y()), 0xFF19B895u);
  EXPECT_GT(countColour(image, button, 0xFFFFFFFFu), 10) << "white text";
  EXPECT_EQ(countColour(image, text->geometry(), 0xFF19B895u), 0) << "a text button has no fill";
  // A point 4 px inside the text button, at mid-height, shows the page colour through it, so the
  // button paints no background of its own.
  EXPECT_EQ(image.pixel(text->geometry().left() + 4, text->geometry().center().y()), 0xFFF4F9FCu);
}

TEST_F(PetThemeTest, PaletteFontAndFieldsFollowThePalette) {
  const PetTheme theme = petTheme();
  EXPECT_EQ(theme.palette.color(QPalette::Window).rgba(), 0xFFF4F9FCu);
  EXPECT_EQ(theme.palette.color(QPalette::Base).rgba(), 0xFFFFFFFFu);
  EXPECT_EQ(theme.palette.color(QPalette::Text).rgba(), 0xFF22364Au);
  EXPECT_EQ(theme.palette.color(QPalette::Highlight).rgba(), 0xFF19B895u);
  EXPECT_EQ(theme.palette.color(QPalette::PlaceholderText).rgba(), 0xFFA8BBC9u);
  // The flag family comes last among the fallbacks, so every glyph the platform font has is still
  // taken from the platform font.
  EXPECT_EQ(theme.font.families().last(), kFlagFontFamily) << "flags fall back to the emoji font";

  QWidget root;
  applyPetTheme(&root);
  root.resize(200, 80);
  auto* field = new QLineEdit(&root);
  // In a 44 px field placed at y 10, pixel row 10 is its top border and (100, 32) lies in its
  // filled inside.
  field->setGeometry(10, 10, 180, 44);
  root.show();
  const QImage image = root.grab().toImage();
  EXPECT_EQ(image.pixel(100, 32), 0xFFFFFFFFu) << "a filled white field";
  EXPECT_EQ(image.pixel(100, 10), 0xFFE4EDF3u) << "its border in the line colour";
}

// A space in the theme font is the text font's narrow space (the emoji font's
// is more than three times wider), on a themed label as much as in the font
// itself; a flag still comes from the emoji font.
TEST_F(PetThemeTest, TheThemeFontSpacesWordsLikeTheTextFont) {
  QWidget root;
  applyPetTheme(&root);
  auto* label = new QLabel("Not now", &root);
  setPetRole(label, PetRole::dialogContent);
  root.ensurePolished();
  label->ensurePolished();
  for (const QFont& font : {petTheme().font, label->font()}) {
    QFont emoji = font;
    emoji.setFamilies({"Noto Color Emoji"});
    const QFontMetricsF metrics(font);
    // Measures the space between two letters, not on its own: the width of "a b" minus the width
    // of "ab".
    const qreal space = metrics.horizontalAdvance("a b") - metrics.horizontalAdvance("ab");
    const qreal emojiSpace = QFontMetricsF(emoji).horizontalAdvance(' ');
    EXPECT_GT(space, 0.5);
    // For example, at a line height of 20 px the space must stay under 7 px.
    EXPECT_LT(space, 0.35 * metrics.height()) << "space " << space << " px at height " << metrics.height();
    EXPECT_LT(space, 0.5 * emojiSpace) << "the emoji font's space is " << emojiSpace << " px";
    // QFontInfo reports the family that was actually matched, so this fails if the emoji font was
    // picked as the primary font.
    EXPECT_NE(QFontInfo(font).family(), "Noto Color Emoji");
    const QString flag = QString::fromUcs4(U"\U0001F1F3\U0001F1F1");
    // A flag within 1 px of its width in the emoji font shows that it was drawn from the fallback.
    EXPECT_NEAR(metrics.horizontalAdvance(flag), QFontMetricsF(emoji).horizontalAdvance(flag), 1.0) << "a flag";
  }
}

TEST_F(PetThemeTest, DialogTextIsFourteenAndAHalfPixels) {
  QWidget root;
  applyPetTheme(&root);
  auto* content = new QLabel("Body", &root);
  setPetRole(content, PetRole::dialogContent);
  content->ensurePolished();
  // Turns points back into pixels as pt × dpi / 72. At 96 dpi, 10.875 pt gives 14.5 px.
  const double px = content->font().pointSizeF() * content->logicalDpiY() / 72.0;
  EXPECT_NEAR(px, 14.5, 0.01);
}

TEST_F(PetThemeTest, ASwitchIsAWhiteThumbOnTheTranslucentAccent) {
  QWidget root;
  applyPetTheme(&root);
  auto* toggle = new PetSwitch(&root);
  toggle->setGeometry(0, 0, 52, 32);
  root.resize(60, 40);
  toggle->setChecked(true);
  const QImage on = root.grab().toImage();
  // In a 52 × 32 switch, the point (36, 16) lies where the thumb sits when the switch is on. The
  // point (16, 16) checked below is where it sits when off.
  EXPECT_EQ(on.pixel(36, 16), 0xFFFFFFFFu) << "the thumb on the right";
  const QColor track = QColor::fromRgb(on.pixel(10, 16));
  // The track is the accent at partial opacity over the page, so no exact colour is expected. A
  // green channel more than 40 above the red one tells the accent apart from a grey.
  EXPECT_GT(track.green(), track.red() + 40) << "accent over the page";
  toggle->setChecked(false);
  EXPECT_EQ(root.grab().toImage().pixel(16, 16), 0xFFFFFFFFu) << "the thumb on the left";
}

}  // namespace
}  // namespace ostrel::ui
