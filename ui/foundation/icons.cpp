/*
 * Maps each Icon to an SVG asset path, parses each drawing once and caches it, and paints it as a
 * single-colour shape. paintIcon renders the drawing into an offscreen mask sized in device
 * pixels. It then recolours every covered pixel by SourceIn compositing and draws the mask into
 * the requested box. iconPixmap wraps paintIcon on a transparent square pixmap. The parse cache is
 * a function-local static with no locking, so every call has to come from the one painting thread.
 */
#include "ui/foundation/icons.h"

#include <QHash>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cmath>
#include <memory>

#include "ui/foundation/assets.h"

namespace ostrel::ui {
namespace {

// Each enumerator has a case here. Only an int cast outside the enum reaches the empty result
// after the switch, which gives the asset path "assets/icons/.svg".
QString iconName(Icon icon) {
  switch (icon) {
    case Icon::settings: return QStringLiteral("settings");
    case Icon::power: return QStringLiteral("power");
    case Icon::refresh: return QStringLiteral("refresh");
    case Icon::check: return QStringLiteral("check");
    case Icon::chevron: return QStringLiteral("chevron");
    case Icon::search: return QStringLiteral("search");
    case Icon::close: return QStringLiteral("close");
    case Icon::notifications: return QStringLiteral("notifications");
    case Icon::notificationsOff: return QStringLiteral("notifications_off");
    case Icon::flame: return QStringLiteral("flame");
    case Icon::stopwatch: return QStringLiteral("stopwatch");
    case Icon::medal: return QStringLiteral("medal");
    case Icon::copy: return QStringLiteral("copy");
    case Icon::mail: return QStringLiteral("mail");
    case Icon::raisedHand: return QStringLiteral("raised_hand");
    case Icon::searchOff: return QStringLiteral("search_off");
    case Icon::cloudOff: return QStringLiteral("cloud_off");
    case Icon::laptop: return QStringLiteral("laptop");
    case Icon::phone: return QStringLiteral("phone");
    case Icon::device: return QStringLiteral("device");
    case Icon::devices: return QStringLiteral("devices");
    case Icon::lock: return QStringLiteral("lock");
    case Icon::unlink: return QStringLiteral("unlink");
    case Icon::bank: return QStringLiteral("bank");
    case Icon::globe: return QStringLiteral("globe");
    case Icon::plus: return QStringLiteral("plus");
    case Icon::shieldCheck: return QStringLiteral("shield_check");
    case Icon::circle: return QStringLiteral("circle");
    case Icon::checkCircle: return QStringLiteral("check_circle");
    case Icon::send: return QStringLiteral("send");
    case Icon::person: return QStringLiteral("person");
    case Icon::tune: return QStringLiteral("tune");
    case Icon::shield: return QStringLiteral("shield");
    case Icon::support: return QStringLiteral("support");
    case Icon::openInNew: return QStringLiteral("open_in_new");
    case Icon::document: return QStringLiteral("document");
    case Icon::logout: return QStringLiteral("logout");
    case Icon::block: return QStringLiteral("block");
    case Icon::route: return QStringLiteral("route");
    case Icon::pulse: return QStringLiteral("pulse");
    case Icon::tv: return QStringLiteral("tv");
    case Icon::qrScanner: return QStringLiteral("qr_scanner");
    case Icon::noCamera: return QStringLiteral("no_camera");
    case Icon::server: return QStringLiteral("server");
    case Icon::qrCode: return QStringLiteral("qr_code");
    case Icon::accountCircle: return QStringLiteral("account_circle");
  }
  return {};
}

// One parsed drawing per icon, kept for the life of the UI (the UI thread
// alone paints). A drawing that could not be read is tried again next time.
QSvgRenderer* renderer(Icon icon) {
  // Keyed by the enum's int value. Entries are never removed, so the raw pointer handed out stays
  // valid for as long as the cache lives.
  static QHash<int, std::shared_ptr<QSvgRenderer>> cache;
  const int key = static_cast<int>(icon);
  if (auto found = cache.constFind(key); found != cache.constEnd()) return found->get();
  const QString file = assetPath(iconAsset(icon));
  // An empty path from assetPath counts as no drawing, and nothing is cached for it.
  if (file.isEmpty()) return nullptr;
  auto loaded = std::make_shared<QSvgRenderer>(file);
  // Only a valid renderer is cached, so a failed parse is simply dropped and the next paint parses
  // again.
  if (!loaded->isValid()) return nullptr;
  cache.insert(key, loaded);
  return loaded.get();
}

}  // namespace

QString iconAsset(Icon icon) { return QStringLiteral("assets/icons/%1.svg").arg(iconName(icon)); }

void paintIcon(QPainter& painter, const QRectF& box, Icon icon, const QColor& color) {
  QSvgRenderer* drawing = renderer(icon);
  if (drawing == nullptr || box.isEmpty()) return;
  // The drawing goes to a mask in device pixels, which is then filled with the
  // colour, so that every opaque pixel has exactly that colour.
  const qreal scale = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
  const QTransform& world = painter.worldTransform();
  // The square root of the absolute determinant gives the world transform's mean linear scale. For
  // example, a uniform scale of 2 has determinant 4, so a factor of 2; at a device ratio of 1.5
  // the zoom is 3, and a 22×22 box becomes a 66×66 mask.
  const qreal zoom = std::sqrt(std::abs(world.determinant())) * scale;
  // Each side is at least one pixel, so even a tiny box yields a non-null image.
  const QSize pixels(std::max(1, qRound(box.width() * zoom)), std::max(1, qRound(box.height() * zoom)));
  QImage mask(pixels, QImage::Format_ARGB32_Premultiplied);
  // Starting fully transparent keeps uncovered pixels empty through the SourceIn step.
  mask.fill(Qt::transparent);
  {
    // The mask painter lives in its own block so it finishes painting before the mask itself is
    // drawn below.
    QPainter onMask(&mask);
    onMask.setRenderHint(QPainter::Antialiasing);
    drawing->render(&onMask, QRectF(QPointF(0, 0), QSizeF(pixels)));
    // SourceIn keeps each mask pixel's coverage and replaces its colour with `color`. Whatever
    // colour the SVG strokes had, they all end up as `color`, scaled by that colour's own alpha.
    onMask.setCompositionMode(QPainter::CompositionMode_SourceIn);
    onMask.fillRect(mask.rect(), color);
  }
  // With the image's ratio set to zoom, drawImage treats it as box-sized in logical units. The
  // painter's transform then maps those extra pixels one-to-one onto the device.
  mask.setDevicePixelRatio(zoom);
  painter.drawImage(box.topLeft(), mask);
}

QPixmap iconPixmap(Icon icon, int size, const QColor& color, qreal devicePixelRatio) {
  // For example, size 22 at ratio 2.0 gives a 44×44 pixmap that counts as 22 logical pixels.
  // paintIcon then reads ratio 2 from this pixmap, so its mask is 44 pixels across as well.
  const int pixels = std::max(1, qRound(size * devicePixelRatio));
  QPixmap pixmap(pixels, pixels);
  pixmap.setDevicePixelRatio(devicePixelRatio);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  paintIcon(painter, QRectF(0, 0, size, size), icon, color);
  return pixmap;
}

}  // namespace ostrel::ui
