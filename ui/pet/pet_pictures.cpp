#include "ui/pet/pet_pictures.h"

#include <QImageReader>
#include <QPixmapCache>

#include "ui/foundation/assets.h"

namespace ostrel::ui {

// Through a reader, not QPixmap's file constructor: that one keeps every file
// it loads in the pixmap cache, and the map's full decode would stay there.
QPixmap decodePetPicture(const QString& asset) { return QPixmap::fromImage(QImageReader(assetPath(asset)).read()); }

QPixmap petPicture(const QString& asset) {
  QPixmap pixmap;
  if (!QPixmapCache::find(asset, &pixmap)) {
    pixmap = decodePetPicture(asset);
    if (!pixmap.isNull()) QPixmapCache::insert(asset, pixmap);
  }
  return pixmap;
}

void preloadPetPicture(const QString& asset) {
  if (asset != kPetMapPicture) (void)petPicture(asset);
}

}  // namespace ostrel::ui
