#include "ui/pet/pet_pictures.h"

#include <QImageReader>
#include <QPixmapCache>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <vector>

#include "ui/foundation/assets.h"

namespace ostrel::ui {
namespace {

// Through a reader, not QPixmap's file constructor: that one keeps every file
// it loads in the pixmap cache, and the map's full decode would stay there.
QImage readPicture(const QString& path) { return QImageReader(path).read(); }

struct AheadDecode {
  QString asset;
  QFuture<QImage> image;
};

std::vector<AheadDecode>& aheadDecodes() {
  static std::vector<AheadDecode> decodes;
  return decodes;
}

// One worker, so the pictures come in the order asked and the start adds one
// thread, not one per core.
QThreadPool& decodePool() {
  static QThreadPool* pool = [] {
    auto* p = new QThreadPool;
    p->setMaxThreadCount(1);
    p->setExpiryTimeout(2000);
    return p;
  }();
  return *pool;
}

}  // namespace

void decodePetPicturesAhead(const QStringList& assets) {
  auto& decodes = aheadDecodes();
  for (const QString& asset : assets) {
    QPixmap cached;
    const bool pending = std::any_of(decodes.begin(), decodes.end(), [&](const AheadDecode& d) { return d.asset == asset; });
    if (pending || QPixmapCache::find(asset, &cached)) continue;
    decodes.push_back({asset, QtConcurrent::run(&decodePool(), readPicture, assetPath(asset))});
  }
}

QPixmap decodePetPicture(const QString& asset) {
  auto& decodes = aheadDecodes();
  const auto ahead = std::find_if(decodes.begin(), decodes.end(), [&](const AheadDecode& d) { return d.asset == asset; });
  if (ahead == decodes.end()) return QPixmap::fromImage(readPicture(assetPath(asset)));
  // Taken, so a picture decoded ahead is held only until its first use.
  QFuture<QImage> image = std::move(ahead->image);
  decodes.erase(ahead);
  return QPixmap::fromImage(image.result());
}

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
