#include "ui/pet/pet_pictures.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPixmapCache>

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
