/*
 * Turns a text into a QR module image with libqrencode once, at construction, and paints it on
 * each paint event inside a white square of fixed logical size, scaled so modules fall on whole
 * device pixels. Every constructor also makes sure an accessibility factory is installed, once per
 * process, that presents the view as a single graphic.
 */
#include "ui/foundation/qr_code_view.h"

#include <qrencode.h>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>
#include <cmath>
#include <memory>

#include "ui/foundation/debug_log.h"

namespace ostrel::ui {
namespace {

// Screen readers see the view as one picture with its label.
QAccessibleInterface* accessibleQrCode(const QString& className, QObject* object) {
  // The factory is asked about every object; answering null for other classes leaves them to other
  // factories.
  if (className != QLatin1String("ostrel::ui::QrCodeView") || !object->isWidgetType()) return nullptr;
  return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Graphic);
}

void installAccessibleQrCode() {
  // The static initialiser runs installFactory once, although every view's constructor calls this.
  static const bool installed = [] {
    QAccessible::installFactory(accessibleQrCode);
    return true;
  }();
  (void)installed;
}

}  // namespace

QImage encodeQrModules(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  if (bytes.isEmpty()) return {};
  // Version 0 lets the library pick the smallest version that fits; the pointer frees the code on
  // every return path.
  std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeString(bytes.constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), &QRcode_free);
  if (code == nullptr || code->width <= 0) return {};
  const int width = code->width;
  QImage modules(width, width, QImage::Format_Mono);
  modules.setColor(0, qRgb(255, 255, 255));
  modules.setColor(1, qRgb(0, 0, 0));
  for (int y = 0; y < width; ++y) {
    // Only the lowest bit of each data byte marks a dark module, stored as colour index 1 (black).
    for (int x = 0; x < width; ++x) modules.setPixel(x, y, code->data[y * width + x] & 1);
  }
  return modules;
}

QrCodeView::QrCodeView(const QString& text, int size, const QString& semanticsLabel, const QString& key,
                       QWidget* parent)
    : QWidget(parent), _text(text), _size(size), _modules(encodeQrModules(text)) {
  installAccessibleQrCode();
  setObjectName(key);
  setAccessibleName(semanticsLabel);
  setFixedSize(size, size);
  // The encoded text may carry a sign-in code: its length only.
  if (_modules.isNull()) debugLog("qr code", QStringLiteral("cannot encode a text of %1 characters").arg(text.size()));
}

void QrCodeView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The square is centred when the widget is laid out larger than its size.
  const QRect square((width() - _size) / 2, (height() - _size) / 2, _size, _size);
  painter.fillRect(square, Qt::white);
  if (_modules.isNull()) return;

  // Drawn in device pixels, so that each module can be a whole number of them.
  const qreal ratio = devicePixelRatioF();
  const int deviceSide = int(std::floor(_size * ratio));
  const int count = _modules.width();
  const int wanted = count + 2 * kQuietZone;
  // Example: size 200 at ratio 1.5 gives deviceSide 300; a 25-module code wants 33, so module =
  // floor(300 / 33) = 9 device pixels, extent 225, and the code starts (300 − 225) / 2 = 37.5,
  // rounded to 38, pixels into the square. Below `wanted` pixels the module turns fractional so
  // the code and its quiet zone still fit.
  const qreal module = deviceSide >= wanted ? std::floor(qreal(deviceSide) / wanted) : qreal(deviceSide) / wanted;
  const qreal extent = module * count;
  painter.save();
  // From here one painter unit is one device pixel.
  painter.scale(1.0 / ratio, 1.0 / ratio);
  const QPointF origin(std::round(square.left() * ratio + (deviceSide - extent) / 2),
                       std::round(square.top() * ratio + (deviceSide - extent) / 2));
  // Without antialiasing, whole-pixel modules keep hard edges.
  painter.setRenderHint(QPainter::Antialiasing, false);
  for (int y = 0; y < count; ++y) {
    for (int x = 0; x < count; ++x) {
      if (_modules.pixelIndex(x, y) == 1) {
        painter.fillRect(QRectF(origin.x() + x * module, origin.y() + y * module, module, module), Qt::black);
      }
    }
  }
  painter.restore();
}

}  // namespace ostrel::ui
