/*
 * Tests BrandColors::lerp with every role filled with one colour, and the text style that
 * UiSkin::title returns.
 */
#include "ui/ui_v3/brand.h"

#include <gtest/gtest.h>

#include <limits>

#include "ui/ui_v3/skin.h"

namespace ostrel::ui {
namespace {

BrandColors filled(bool dark, QColor color) {
  BrandColors::Colors colors;
  colors.fill(color);
  return BrandColors(dark, colors);
}

TEST(BrandColorsTest, LerpBlendsColoursAndSwitchesTheFlagAtTheMiddle) {
  const BrandColors light = filled(false, QColor(0, 0, 0, 255));
  const BrandColors dark = filled(true, QColor(200, 100, 50, 55));

  EXPECT_EQ(light.lerp(nullptr, 0.7), light);
  EXPECT_EQ(light.lerp(&dark, 0.0), light);
  EXPECT_EQ(light.lerp(&dark, 1.0), dark);

  const BrandColors half = light.lerp(&dark, 0.5);
  EXPECT_TRUE(half.dark());
  // Halfway: 200·0.5 = 100, 100·0.5 = 50, 50·0.5 = 25, and alpha 255 + (55 − 255)·0.5 = 155.
  for (const QColor& c : half.colors()) EXPECT_EQ(c, QColor(100, 50, 25, 155));
  EXPECT_FALSE(light.lerp(&dark, 0.49).dark());
  // NaN takes the other side's flag.
  EXPECT_TRUE(light.lerp(&dark, std::numeric_limits<double>::quiet_NaN()).dark());
  // t = 2 extrapolates and clamps: red 400 → 255, green 200, blue 100, alpha 255 − 400 = −145 → 0.
  EXPECT_EQ(light.lerp(&dark, 2.0).color(BrandColors::primary), QColor(255, 200, 100, 0));
}

TEST(UiSkinTest, TitleUsesTheSkinColourWithTheGivenWeightAndSize) {
  const TextStyle style = UiSkin::title(QFont::DemiBold, 22);
  EXPECT_EQ(style.color.rgba(), 0xFF22364Au);
  EXPECT_EQ(style.weight, QFont::DemiBold);
  EXPECT_EQ(style.size, 22);
  EXPECT_EQ(style.font().pixelSize(), 22);
}

}  // namespace
}  // namespace ostrel::ui
