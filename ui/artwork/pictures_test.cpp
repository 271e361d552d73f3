// The pictures the build draws into the asset folder: every one at its path
// and size, the PNGs transparent around the drawing, the map and the posters
// opaque.

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QImageReader>
#include <QString>

#include "ui/foundation/assets.h"
#include "ui/foundation/testing/build_assets.h"
#include "ui/foundation/testing/qt_app.h"

namespace ostrel::ui {
namespace {

// An asset path under the asset folder, and the pixel size the picture must have.
struct Picture {
  const char* name;
  int width;
  int height;
};

constexpr Picture kPictures[] = {
    {"assets/pet/mapbg.jpg", 1200, 1280},       {"assets/pet/cloud_1.png", 620, 372},
    {"assets/pet/e_hole.png", 360, 360},        {"assets/pet/e_peek.png", 360, 360},
    {"assets/pet/e_sit.png", 320, 320},         {"assets/pet/e_jump_crouch.png", 320, 320},
    {"assets/pet/e_jump_leap.png", 320, 320},   {"assets/pet/e_jump_dive.png", 320, 320},
    {"assets/pet/e_jump_butt.png", 420, 420},   {"assets/pet/e_sad.png", 320, 320},
    {"assets/pet/e_worry.png", 320, 320},       {"assets/pet/e_wave.png", 420, 420},
    {"assets/pet/e_shield.png", 420, 420},      {"assets/pet/e_dig.png", 460, 460},
    {"assets/pet/e_joy.png", 420, 420},         {"assets/pet/e_love.png", 420, 420},
    {"assets/tools/sniff_up.png", 420, 420},    {"assets/onboarding_toon/acorn.png", 120, 164},
    {"assets/app_icons/tealbold.png", 192, 192}, {"assets/app_icons/tiffany.png", 192, 192},
    {"assets/app_icons/plum.png", 192, 192},     {"assets/app_icons/deepteal.png", 192, 192},
    {"assets/app_icons/indigo.png", 192, 192},   {"assets/app_icons/midnight.png", 192, 192},
    {"assets/onboarding_toon/yawn.png", 420, 420},
    // The cartoon clips' posters.
    {"assets/onboarding_toon/toon_shield_up.jpg", 1080, 1920},
    {"assets/onboarding_toon/toon_shield_up_light.jpg", 1080, 1920},
    {"assets/onboarding_toon/toon_hub.jpg", 1080, 1920},
    {"assets/onboarding_toon/toon_world.jpg", 1080, 1920},
    {"assets/onboarding_toon/toon_world_light.jpg", 1080, 1920},
    {"assets/onboarding_toon/toon_level_wifi.jpg", 1080, 1920},
    {"assets/onboarding_toon/toon_level_wifi_light.jpg", 1080, 1920},
    {"assets/onboarding_toon/toon_protected.jpg", 1080, 1920},
    {"assets/onboarding_toon/toon_protected_light.jpg", 1080, 1920},
};

class PicturesTest : public testing::QtAppTest {
 protected:
  void SetUp() override { testing::useBuildAssetFolder(); }
};

TEST_F(PicturesTest, EachPictureHasItsSizeAndBackground) {
  for (const Picture& picture : kPictures) {
    SCOPED_TRACE(picture.name);
    const QString file = assetPath(QString::fromLatin1(picture.name));
    const QImage image(file);
    // ASSERT leaves the test, so a missing or unreadable picture stops the later entries from
    // being checked.
    ASSERT_FALSE(image.isNull()) << file.toStdString();
    EXPECT_EQ(image.size(), QSize(picture.width, picture.height));

    // The extension decides which checks apply; the next line requires the reader to report the
    // same format for the file.
    const bool jpeg = file.endsWith(".jpg");
    EXPECT_EQ(QImageReader(file).format(), jpeg ? QByteArray("jpeg") : QByteArray("png"));
    // Used only for PNGs, because JPEGs continue out of the loop body below.
    const QPoint corners[] = {{0, 0}, {image.width() - 1, 0}, {0, image.height() - 1},
                              {image.width() - 1, image.height() - 1}};
    // JPEGs must carry no alpha channel, and nothing more is checked for them.
    if (jpeg) {
      EXPECT_FALSE(image.hasAlphaChannel());
      continue;
    }
    ASSERT_TRUE(image.hasAlphaChannel());
    // A corner with any alpha fails and is reported with its coordinates.
    for (const QPoint& corner : corners) EXPECT_EQ(qAlpha(image.pixel(corner)), 0) << corner.x() << "," << corner.y();
    // Something is drawn: a good share of the picture is opaque.
    int opaque = 0;
    // Every fourth pixel in both directions is sampled, so there are about width × height / 16
    // samples.
    for (int y = 0; y < image.height(); y += 4)
      for (int x = 0; x < image.width(); x += 4) opaque += qAlpha(image.pixel(x, y)) == 255;
    // More than a tenth of the samples must be fully opaque: a 320 × 320 picture gives 6400
    // samples and needs more than 640 opaque ones.
    EXPECT_GT(opaque, image.width() * image.height() / 16 / 10);
  }
}

// Only drawings and generators live beside the build's rules; what they make
// goes to the build tree.
TEST_F(PicturesTest, TheSourceFolderHoldsNoGeneratedFile) {
  // Each match is its own failure, so the test passes only when no PNG, JPEG or WAV file lies
  // anywhere under the source folder, subfolders included.
  QDirIterator files(QStringLiteral(OSTREL_ARTWORK_SOURCE), {"*.png", "*.jpg", "*.jpeg", "*.wav"},
                     QDir::Files, QDirIterator::Subdirectories);
  while (files.hasNext()) ADD_FAILURE() << files.next().toStdString();
}

}  // namespace
}  // namespace ostrel::ui
