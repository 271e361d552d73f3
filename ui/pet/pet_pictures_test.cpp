#include "ui/pet/pet_pictures.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPixmapCache>
#include <algorithm>
#include <cmath>

#include "ui/foundation/assets.h"
#include "ui/foundation/testing/build_assets.h"
#include "ui/foundation/testing/qt_app.h"

namespace ostrel::ui {
namespace {

class PetPicturesTest : public testing::QtAppTest {
 protected:
  void SetUp() override {
    testing::useBuildAssetFolder();
    QPixmapCache::clear();
  }
  void TearDown() override {
    QPixmapCache::clear();
    QPixmapCache::setCacheLimit(10240);
  }
};

// Decoded ahead on the worker or at first use, a picture has the pixels of
// the toolkit's own file loader.
TEST_F(PetPicturesTest, DecodedAheadOrNotTheSamePixelsAsTheFileLoader) {
  const QStringList assets{kPetMapPicture, QStringLiteral("assets/pet/cloud_1.png"), QStringLiteral("assets/pet/e_sit.png")};
  decodePetPicturesAhead(assets);
  for (const bool ahead : {true, false}) {
    for (const QString& asset : assets) {
      SCOPED_TRACE(asset.toStdString() + (ahead ? " ahead" : " at use"));
      const QImage expected = QPixmap(assetPath(asset)).toImage();
      ASSERT_FALSE(expected.isNull());
      EXPECT_EQ(decodePetPicture(asset).toImage(), expected);
    }
  }
}

// The map scaled to cover the scene's world box on the worker, or at use when
// nothing was decoded ahead for that box, has the pixels of the toolkit's
// loader scaled smoothly to the covering size (rounded up).
TEST_F(PetPicturesTest, TheMapScaledAheadOrAtUseCoversTheWorldWithTheSamePixels) {
  const QPixmap map(assetPath(kPetMapPicture));
  ASSERT_FALSE(map.isNull());
  for (const QSizeF world : {QSizeF(420, 448), QSizeF(375, 400), QSizeF(1001.5, 1068.3)}) {
    const double k = std::max(world.width() / map.width(), world.height() / map.height());
    const QImage expected = map.scaled(QSize(int(std::ceil(map.width() * k)), int(std::ceil(map.height() * k))),
                                       Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                .toImage();
    decodePetMapAhead(world);
    for (const bool ahead : {true, false}) {
      SCOPED_TRACE(QStringLiteral("%1 x %2%3").arg(world.width()).arg(world.height()).arg(ahead ? " ahead" : " at use").toStdString());
      const QImage covering = petMapCovering(world).toImage();
      EXPECT_GE(covering.width(), world.width());
      EXPECT_GE(covering.height(), world.height());
      EXPECT_EQ(covering, expected);
    }
    dropPetPicturesAhead();
  }
}

// A window dragged through many widths lays the scene out at each: only the
// last width's map is held ahead, and the picture decodes ahead stay.
TEST_F(PetPicturesTest, OnlyTheLastWorldsMapIsHeldAhead) {
  decodePetPicturesAhead({QStringLiteral("assets/pet/e_sit.png")});
  for (int width = 300; width < 340; ++width) decodePetMapAhead(QSizeF(width, width * 400 / 375.0));
  EXPECT_EQ(petPicturesHeldAhead(), 2);
  EXPECT_FALSE(petMapCovering(QSizeF(339, 339 * 400 / 375.0)).isNull());
  EXPECT_EQ(petPicturesHeldAhead(), 1);
  dropPetPicturesAhead();
  EXPECT_EQ(petPicturesHeldAhead(), 0);
}

// The map's full decode (about 6 MB) is dropped once the scene has scaled it:
// it must not land in the pixmap cache, where it would push out the pictures
// the scene keeps there.
TEST_F(PetPicturesTest, TheMapIsNotKeptInThePixmapCache) {
  QPixmapCache::setCacheLimit(6500);
  QPixmap kept(512, 512);
  kept.fill(Qt::red);
  ASSERT_TRUE(QPixmapCache::insert(QStringLiteral("kept"), kept));
  ASSERT_FALSE(decodePetPicture(kPetMapPicture).isNull());
  QPixmap found;
  EXPECT_TRUE(QPixmapCache::find(QStringLiteral("kept"), &found));
}

}  // namespace
}  // namespace ostrel::ui
