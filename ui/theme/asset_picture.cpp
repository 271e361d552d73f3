/*
 * Loads the named asset once, at construction, and fixes the widget's size from it. The paint
 * event then stretches the image into that box, or paints the fallback icon when nothing usable
 * loaded.
 */
#include "ui/theme/asset_picture.h"

#include <QImageReader>
#include <QPainter>
#include <cmath>

#include "ui/foundation/assets.h"

namespace ostrel::ui {

AssetPicture::AssetPicture(const QString& name, int height, Icon fallbackIcon, int iconSize,
                           const QColor& iconColour, QWidget* parent)
    : QWidget(parent), _icon(fallbackIcon), _iconColour(iconColour) {
  const QString file = assetPath(name);
  if (!file.isEmpty()) _image = QImageReader(file).read();
  if (!_image.isNull() && _image.height() > 0) {
    // This keeps the aspect ratio. A 200×100 file at height 120 gives lround(240) = 240 wide.
    const int width = int(std::lround(double(_image.width()) * height / _image.height()));
    _size = QSize(width, height);
  } else {
    // A zero-height image is cleared too, so showsFallback reports true for it.
    _image = QImage();
    _size = QSize(iconSize, iconSize);
  }
  setFixedSize(_size);
  setAttribute(Qt::WA_TranslucentBackground);
}

void AssetPicture::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  if (showsFallback()) {
    paintIcon(painter, QRectF(rect()), _icon, _iconColour);
    return;
  }
  painter.drawImage(QRectF(rect()), _image);
}

}  // namespace ostrel::ui
