/*
 * Tests that the brightness follows the application palette, that the window colour's lightness
 * decides it, and that each reading can be set by hand and restored by refresh(). The readings are
 * process-wide statics shared by every test, so the fixture restores the original palette and
 * reads the platform again after each one.
 */
#include "ui/foundation/platform_look.h"

#include <gtest/gtest.h>

#include <QGuiApplication>

#include "ui/foundation/testing/qt_app.h"

namespace ostrel::ui {
namespace {

class PlatformLookTest : public testing::QtAppTest {
 protected:
  // Runs after each test, so a dark palette or a reading set by hand never leaks into the next
  // test.
  ~PlatformLookTest() override {
    QGuiApplication::setPalette(original);
    PlatformLook::refresh();
  }
  QPalette original = QGuiApplication::palette();
};

TEST_F(PlatformLookTest, BrightnessFollowsTheApplicationPalette) {
  // The first question creates the follower, which refreshes from the default palette.
  EXPECT_EQ(PlatformLook::brightness().value(), PlatformBrightness::light) << "the default palette is light";
  std::vector<PlatformBrightness> heard;
  QObject listener;
  PlatformLook::brightness().listen(&listener, [&](PlatformBrightness b) { heard.push_back(b); });

  QPalette dark = original;
  dark.setColor(QPalette::Window, QColor::fromRgba(0xFF202020));
  QGuiApplication::setPalette(dark);
  // Processes pending events so that the change has reached the follower's filter before the
  // check.
  QCoreApplication::processEvents();
  EXPECT_EQ(PlatformLook::brightness().value(), PlatformBrightness::dark);
  QGuiApplication::setPalette(original);
  QCoreApplication::processEvents();
  EXPECT_EQ(PlatformLook::brightness().value(), PlatformBrightness::light);
  // Exactly two notices, one for each palette switch.
  EXPECT_EQ(heard, (std::vector{PlatformBrightness::dark, PlatformBrightness::light}));
}

TEST_F(PlatformLookTest, TheWindowColoursLightnessDecides) {
  struct Case {
    QRgb window;
    PlatformBrightness expected;
  };
  // For 0x003060, the lightness is (0x60 + 0) / 2 = 48, below 128, so it is dark; the 7F/80 pair
  // brackets the threshold.
  const Case cases[] = {
      {0xFF202020, PlatformBrightness::dark}, {0xFF7F7F7F, PlatformBrightness::dark},
      {0xFF808080, PlatformBrightness::light}, {0xFFEFEFEF, PlatformBrightness::light},
      {0xFF003060, PlatformBrightness::dark},
  };
  for (const Case& c : cases) {
    QPalette palette;
    palette.setColor(QPalette::Window, QColor::fromRgba(c.window));
    EXPECT_EQ(brightnessOf(palette), c.expected) << std::hex << c.window;
  }
}

TEST_F(PlatformLookTest, TheDesktopAsksForFullMotionAtTextScaleOneAndTestsSetEachReading) {
  EXPECT_FALSE(PlatformLook::reducedMotion().value());
  EXPECT_EQ(PlatformLook::textScale().value(), 1.0);

  int brightnessNotices = 0, motionNotices = 0, scaleNotices = 0;
  QObject listener;
  PlatformLook::brightness().listen(&listener, [&](PlatformBrightness) { ++brightnessNotices; });
  PlatformLook::reducedMotion().listen(&listener, [&](bool) { ++motionNotices; });
  PlatformLook::textScale().listen(&listener, [&](double) { ++scaleNotices; });
  // Each new value differs from the current one, so each listener hears exactly one notice.
  PlatformLook::brightness().setValue(PlatformBrightness::dark);
  PlatformLook::reducedMotion().setValue(true);
  PlatformLook::textScale().setValue(1.3);
  EXPECT_EQ(brightnessNotices, 1);
  EXPECT_EQ(motionNotices, 1);
  EXPECT_EQ(scaleNotices, 1);

  // Reads the platform again: the default palette gives light, and this platform gives false and
  // 1.0.
  PlatformLook::refresh();
  EXPECT_EQ(PlatformLook::brightness().value(), PlatformBrightness::light);
  EXPECT_FALSE(PlatformLook::reducedMotion().value());
  EXPECT_EQ(PlatformLook::textScale().value(), 1.0);
}

}  // namespace
}  // namespace ostrel::ui
