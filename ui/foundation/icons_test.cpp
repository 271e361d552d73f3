/*
 * Tests icon painting. Every icon, at three sizes and in three colours, must come out in that
 * colour alone and with a plausible amount of ink. paintIcon must mark nothing outside its box,
 * and a 2× pixmap must have twice the pixels. Asset names must follow the file naming. The fixture
 * points asset lookup at the build's asset folder before each test; the asset-name test needs
 * neither the assets nor the application fixture.
 */
#include "ui/foundation/icons.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "ui/foundation/testing/build_assets.h"
#include "ui/foundation/testing/qt_app.h"

namespace ostrel::ui {
namespace {

// The loop below only visits this list, so an enumerator left out of it is never drawn by the
// tests.
constexpr Icon kIcons[] = {Icon::settings, Icon::power,   Icon::refresh,       Icon::check,
                           Icon::chevron,  Icon::search,  Icon::close,         Icon::notifications,
                           Icon::notificationsOff, Icon::flame, Icon::stopwatch, Icon::medal,
                           Icon::copy,
                           Icon::mail, Icon::raisedHand, Icon::searchOff,
                           Icon::cloudOff, Icon::laptop, Icon::phone, Icon::device, Icon::devices,
                           Icon::lock, Icon::unlink, Icon::bank, Icon::globe, Icon::plus,
                           Icon::shieldCheck, Icon::circle, Icon::checkCircle,
                           Icon::send, Icon::person, Icon::tune, Icon::shield, Icon::support,
                        Icon::openInNew, Icon::document, Icon::logout, Icon::block, Icon::route, Icon::pulse, Icon::tv, Icon::qrScanner, Icon::noCamera, Icon::server,
                        Icon::qrCode, Icon::accountCircle};

class IconsTest : public testing::QtAppTest {
 protected:
  // This runs before each test so that renderer() can find the SVG files when an icon is first
  // painted.
  void SetUp() override { testing::useBuildAssetFolder(); }
};

// At each size the screens use, every icon is drawn, and every pixel it sets
// has the colour asked (only its coverage varies at the edges).
TEST_F(IconsTest, EachIconDrawsInTheColourAskedAlone) {
  const QColor colours[] = {QColor(0xFF19B895), QColor(Qt::white), QColor(0xFFF5A623)};
  for (Icon icon : kIcons) {
    for (int size : {18, 22, 43}) {
      for (const QColor& colour : colours) {
        SCOPED_TRACE(iconAsset(icon).toStdString() + " at " + std::to_string(size));
        // Converting from the pixmap's premultiplied form to ARGB32 un-premultiplies the pixels,
        // so an edge pixel's channels can be compared directly with the requested colour.
        const QImage image = iconPixmap(icon, size, colour).toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(image.size(), QSize(size, size));
        int opaque = 0, wrong = 0;
        for (int y = 0; y < size; ++y) {
          for (int x = 0; x < size; ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (qAlpha(pixel) == 0) continue;
            if (qAlpha(pixel) == 255) {
              ++opaque;
              // A fully opaque pixel must match exactly, alpha included.
              wrong += pixel != colour.rgba();
              continue;
            }
            // A partly covered edge pixel: the same colour within rounding.
            const QColor seen = QColor::fromRgba(pixel);
            // Un-premultiplying low-alpha pixels loses precision, so each channel may drift by up
            // to 8.
            if (std::abs(seen.red() - colour.red()) > 8 || std::abs(seen.green() - colour.green()) > 8 ||
                std::abs(seen.blue() - colour.blue()) > 8) {
              // Off-colour pixels count only above alpha 64; fainter ones are stored too coarsely
              // to judge.
              wrong += qAlpha(pixel) > 64;
            }
          }
        }
        // For example, at 18 px more than 9 pixels must be opaque, and at 43 px fewer than 43 × 43
        // × 3 / 4 = 1386.
        EXPECT_GT(opaque, size / 2) << "too little drawn";
        EXPECT_LT(opaque, size * size * 3 / 4) << "a blot, not a line icon";
        EXPECT_EQ(wrong, 0);
      }
    }
  }
}

// Painted into a larger scene, the icon fills the box asked and nothing else.
TEST_F(IconsTest, PaintStaysInsideItsBox) {
  QImage canvas(60, 60, QImage::Format_ARGB32);
  canvas.fill(Qt::transparent);
  {
    QPainter painter(&canvas);
    paintIcon(painter, QRectF(20, 10, 22, 22), Icon::power, Qt::black);
  }
  int inside = 0;
  for (int y = 0; y < 60; ++y) {
    for (int x = 0; x < 60; ++x) {
      if (qAlpha(canvas.pixel(x, y)) == 0) continue;
      // The box spans x 20 to 41 and y 10 to 31; every marked pixel must fall inside it.
      EXPECT_TRUE(QRect(20, 10, 22, 22).contains(x, y)) << x << "," << y;
      ++inside;
    }
  }
  // More than 22 marked pixels is at least one line's worth across a 22-pixel box.
  EXPECT_GT(inside, 22);
}

// On a high-density screen the pixmap has twice the pixels, all in the colour.
TEST_F(IconsTest, HighDensityPixmapHasDevicePixels) {
  const QPixmap pixmap = iconPixmap(Icon::check, 22, Qt::red, 2.0);
  EXPECT_EQ(pixmap.size(), QSize(44, 44));
  // The device-independent size is the pixel size divided by the ratio: 44 / 2.0 = 22.
  EXPECT_EQ(pixmap.deviceIndependentSize(), QSizeF(22, 22));
  const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
  int opaque = 0;
  for (int y = 0; y < 44; ++y)
    for (int x = 0; x < 44; ++x)
      if (qAlpha(image.pixel(x, y)) == 255) {
        ++opaque;
        EXPECT_EQ(image.pixel(x, y), QColor(Qt::red).rgba());
      }
  EXPECT_GT(opaque, 44);
}

TEST(IconsWithoutAssetsTest, AssetNames) {
  EXPECT_EQ(iconAsset(Icon::notificationsOff), "assets/icons/notifications_off.svg");
  EXPECT_EQ(iconAsset(Icon::chevron), "assets/icons/chevron.svg");
}

}  // namespace
}  // namespace ostrel::ui
