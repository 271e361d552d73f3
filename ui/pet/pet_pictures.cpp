#include "ui/pet/pet_pictures.h"

#include <QPixmapCache>

#include "ui/foundation/assets.h"

namespace ostrel::ui {

QPixmap decodePetPicture(const QString& asset) { return QPixmap(assetPath(asset)); }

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
