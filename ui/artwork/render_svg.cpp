// Build tool: renders one drawing to a picture of the size asked.
//   ostrel_render_svg <drawing.svg> <picture.png|picture.jpg|picture.ico> <width> <height>
// PNGs and icons keep the drawing's transparency; JPEGs are flattened onto white. The
// same drawing always gives the same bytes.

#include <QCoreApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  bool wideOk = false, highOk = false;
  const int width = args.size() == 5 ? args[3].toInt(&wideOk) : 0;
  const int height = args.size() == 5 ? args[4].toInt(&highOk) : 0;
  if (!wideOk || !highOk || width <= 0 || height <= 0) {
    std::fprintf(stderr, "usage: ostrel_render_svg <drawing.svg> <picture.png|.jpg|.ico> <width> <height>\n");
    return 2;
  }
  QSvgRenderer drawing(args[1]);
  if (!drawing.isValid()) {
    std::fprintf(stderr, "ostrel_render_svg: cannot read %s\n", qPrintable(args[1]));
    return 1;
  }
  const bool jpeg = args[2].endsWith(".jpg", Qt::CaseInsensitive);
  const bool icon = args[2].endsWith(".ico", Qt::CaseInsensitive);

  QImage picture(width, height, QImage::Format_ARGB32_Premultiplied);
  picture.fill(jpeg ? Qt::white : Qt::transparent);
  {
    QPainter painter(&picture);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    drawing.render(&painter, QRectF(0, 0, width, height));
  }

  QImageWriter writer(args[2], jpeg ? "jpeg" : icon ? "ico" : "png");
  if (jpeg) {
    writer.setQuality(90);
    writer.setOptimizedWrite(true);
  }
  if (!writer.write(picture.convertToFormat(jpeg ? QImage::Format_RGB32 : QImage::Format_ARGB32))) {
    std::fprintf(stderr, "ostrel_render_svg: cannot write %s: %s\n", qPrintable(args[2]),
                 qPrintable(writer.errorString()));
    return 1;
  }
  return 0;
}
