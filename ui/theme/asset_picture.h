// A picture from the asset folder fitted to a height, or, when its file
// cannot be loaded, a stand-in icon at a given size and colour.
#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

#include "ui/foundation/icons.h"

namespace ostrel::ui {

class AssetPicture : public QWidget {
  Q_OBJECT

 public:
  AssetPicture(const QString& name, int height, Icon fallbackIcon, int iconSize, const QColor& iconColour,
               QWidget* parent = nullptr);

  // Whether the stand-in icon shows in place of the picture.
  bool showsFallback() const { return _image.isNull(); }
  QSize sizeHint() const override { return _size; }
  QSize minimumSizeHint() const override { return _size; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage _image;
  Icon _icon;
  QColor _iconColour;
  QSize _size;
};

}  // namespace ostrel::ui
