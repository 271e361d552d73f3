#include "ui/pet/pet_pictures.h"

#include <QCoreApplication>
#include <QImageReader>
#include <QPixmapCache>
#include <QPointer>
#include <QThreadPool>
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "ui/foundation/assets.h"
#include "ui/foundation/pool_task.h"

namespace ostrel::ui {
namespace {

// Through a reader, not QPixmap's file constructor: that one keeps every file
// it loads in the pixmap cache, and the map's full decode would stay there.
QImage readPicture(const QString& path) { return QImageReader(path).read(); }

// The map scaled up or down to cover `world`, kept whole (the scene aligns it
// at the world's bottom centre).
QImage coverWorld(const QImage& map, QSizeF world) {
  if (map.isNull()) return map;
  const double k = std::max(world.width() / map.width(), world.height() / map.height());
  return map.scaled(QSize(int(std::ceil(map.width() * k)), int(std::ceil(map.height() * k))), Qt::IgnoreAspectRatio,
                    Qt::SmoothTransformation);
}

struct AheadDecode {
  QString asset;
  QString path;  // where it was read from: the asset folder may change before its use
  QFuture<QImage> image;
  std::optional<QSizeF> world;  // the map, scaled to cover this box
};

std::vector<AheadDecode>& aheadDecodes() {
  static std::vector<AheadDecode> decodes;
  return decodes;
}

// One worker, so the pictures come in the order asked and the start adds one
// thread, not one per core. The application owns it: its end waits for a
// decode still running, before the toolkit goes.
QThreadPool& decodePool() {
  static QPointer<QThreadPool> pool;
  if (!pool) {
    pool = new QThreadPool(QCoreApplication::instance());
    pool->setMaxThreadCount(1);
    pool->setExpiryTimeout(2000);
  }
  return *pool;
}

// `asset` from its file at `path`; the map scaled to cover `world` when one is given.
QImage decode(const QString& path, std::optional<QSizeF> world) {
  const QImage image = readPicture(path);
  return world ? coverWorld(image, *world) : image;
}

bool pendingAhead(const QString& asset, std::optional<QSizeF> world) {
  const auto& decodes = aheadDecodes();
  return std::any_of(decodes.begin(), decodes.end(), [&](const AheadDecode& d) { return d.asset == asset && d.world == world; });
}

void startAhead(const QString& asset, std::optional<QSizeF> world) {
  const QString path = assetPath(asset);
  aheadDecodes().push_back({asset, path, runOnPool(decodePool(), [path, world] { return decode(path, world); }), world});
}

// The decode ahead of `asset` (for `world`) when there is one, else decoded here.
QPixmap takeOrDecode(const QString& asset, std::optional<QSizeF> world) {
  auto& decodes = aheadDecodes();
  const QString path = assetPath(asset);
  const auto ahead =
      std::find_if(decodes.begin(), decodes.end(), [&](const AheadDecode& d) { return d.asset == asset && d.world == world; });
  if (ahead == decodes.end()) return QPixmap::fromImage(decode(path, world));
  // Taken, so a picture decoded ahead is held only until its first use.
  QFuture<QImage> image = std::move(ahead->image);
  const bool samePath = ahead->path == path;
  decodes.erase(ahead);
  return QPixmap::fromImage(samePath ? image.result() : decode(path, world));
}

}  // namespace

void decodePetPicturesAhead(const QStringList& assets) {
  for (const QString& asset : assets) {
    QPixmap cached;
    if (!pendingAhead(asset, std::nullopt) && !QPixmapCache::find(asset, &cached)) startAhead(asset, std::nullopt);
  }
}

void decodePetMapAhead(QSizeF world) {
  if (world.isEmpty() || pendingAhead(kPetMapPicture, world)) return;
  // One map ahead at a time: a window resized through many widths keeps only
  // the last one's (a decode under way finishes unheld).
  std::erase_if(aheadDecodes(), [&](AheadDecode& d) {
    if (!d.world) return false;
    d.image.cancel();
    return true;
  });
  startAhead(kPetMapPicture, world);
}

qsizetype petPicturesHeldAhead() { return qsizetype(aheadDecodes().size()); }

QPixmap petMapCovering(QSizeF world) { return takeOrDecode(kPetMapPicture, world); }

void dropPetPicturesAhead() {
  auto& decodes = aheadDecodes();
  for (auto& decode : decodes) decode.image.cancel();
  for (auto& decode : decodes) decode.image.waitForFinished();
  decodes.clear();
}

QPixmap decodePetPicture(const QString& asset) { return takeOrDecode(asset, std::nullopt); }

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
