/*
 * Checks that the bootstrap frame fills with its page colour and centres its ring. At 420×720 the
 * 30-pixel ring sits at ((420−30)/2, (720−30)/2) = (195, 345). Every pixel of a grab that is not
 * the page colour must fall inside that box.
 */
#include "ui/theme/bootstrap_frame.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>

#include "ui/foundation/testing/qt_app.h"

namespace ostrel::ui {
namespace {

TEST(PetBootstrapFrameTest, PageColourWithACentredRing) {
  testing::qtApp();
  PetBootstrapFrame frame;
  frame.resize(420, 720);
  EXPECT_EQ(frame.objectName(), "pet-bootstrap-loading");
  const QImage image = frame.grab().toImage();

  EXPECT_EQ(image.pixel(0, 0), PetBootstrapFrame::kPageColor);
  EXPECT_EQ(image.pixel(419, 719), PetBootstrapFrame::kPageColor);

  const QRect ring = frame.indicator()->geometry();
  EXPECT_EQ(ring, QRect(195, 345, 30, 30));
  EXPECT_EQ(frame.indicator()->color().rgba(), PetBootstrapFrame::kIndicatorColor);
  EXPECT_EQ(frame.indicator()->strokeWidth(), 3);

  // The arc is drawn in the ring's colour, and nothing outside the ring's box.
  int ringPixels = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      // Antialiased edges blend colours, so only exact matches of the ring colour count toward the
      // arc, while any off-page pixel counts as outside drawing.
      if (image.pixel(x, y) == PetBootstrapFrame::kPageColor) continue;
      EXPECT_TRUE(ring.contains(x, y)) << x << "," << y;
      if (image.pixel(x, y) == PetBootstrapFrame::kIndicatorColor) ++ringPixels;
    }
  }
  EXPECT_GT(ringPixels, 0);
}

}  // namespace
}  // namespace ostrel::ui
