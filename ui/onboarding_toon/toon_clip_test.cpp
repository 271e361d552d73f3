/*
 * Checks the onboarding clip helpers. For each clip and theme, file, video and poster give its
 * asset name and its mp4 and jpg paths, and videoFrame sizes a 9:16 frame to cover a given stage.
 */
#include "ui/onboarding_toon/toon_clip.h"

#include <gtest/gtest.h>

namespace ostrel::ui {
namespace {

TEST(ToonClipTest, AssetNamesPerVariant) {
  struct Case {
    ToonClip clip;
    bool dark;
    const char* file;
  };
  // Light variants add "_light" to the name, except hub, which uses one file for both themes.
  const Case cases[] = {
      {ToonClip::shieldUp, true, "toon_shield_up"},    {ToonClip::shieldUp, false, "toon_shield_up_light"},
      {ToonClip::hub, true, "toon_hub"},               {ToonClip::hub, false, "toon_hub"},
      {ToonClip::world, true, "toon_world"},           {ToonClip::world, false, "toon_world_light"},
      {ToonClip::levelWifi, true, "toon_level_wifi"},  {ToonClip::levelWifi, false, "toon_level_wifi_light"},
      {ToonClip::protected_, true, "toon_protected"},  {ToonClip::protected_, false, "toon_protected_light"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(file(c.clip, c.dark), c.file);
    EXPECT_EQ(video(c.clip, c.dark), QString("assets/onboarding_toon/%1.mp4").arg(c.file));
    EXPECT_EQ(poster(c.clip, c.dark), QString("assets/onboarding_toon/%1.jpg").arg(c.file));
  }
}

TEST(ToonClipTest, VideoFrameCoversTheStage) {
  struct Case {
    ToonClip clip;
    QSizeF stage;
    QRectF frame;
  };
  // Worked case: a 390 × 300 stage is wider than 9:16, so the frame is 390 wide and 390 × 16 / 9 =
  // 693.333 tall. The expected tops differ by clip, so the cut is not simply centred, which would
  // give −196.67. A 300 × 800 stage is taller, so the frame is 800 × 9 / 16 = 450 wide, offset by
  // (300 − 450) / 2 = −75.
  const Case cases[] = {
      // Wider than 9:16: the frame takes the stage's width and is cut vertically.
      {ToonClip::shieldUp, {390, 300}, {0, -283.2, 390, 693.333}},
      {ToonClip::hub, {390, 300}, {0, -243.867, 390, 693.333}},
      {ToonClip::world, {390, 300}, {0, -306.8, 390, 693.333}},
      {ToonClip::levelWifi, {390, 300}, {0, -314.667, 390, 693.333}},
      {ToonClip::protected_, {390, 300}, {0, -228.133, 390, 693.333}},
      // Taller than 9:16: the frame takes the stage's height, centred.
      {ToonClip::shieldUp, {300, 800}, {-75, 0, 450, 800}},
      {ToonClip::protected_, {300, 800}, {-75, 0, 450, 800}},
      // Exactly 9:16: the stage itself.
      {ToonClip::world, {450, 800}, {0, 0, 450, 800}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(stem(c.clip).toStdString() + " " + std::to_string(c.stage.width()));
    const QRectF frame = videoFrame(c.clip, c.stage);
    // Each edge is compared within 0.01, since the expected values are rounded.
    EXPECT_NEAR(frame.left(), c.frame.left(), 0.01);
    EXPECT_NEAR(frame.top(), c.frame.top(), 0.01);
    EXPECT_NEAR(frame.width(), c.frame.width(), 0.01);
    EXPECT_NEAR(frame.height(), c.frame.height(), 0.01);
  }
}

}  // namespace
}  // namespace ostrel::ui
