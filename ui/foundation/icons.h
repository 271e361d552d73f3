// The line icons the screens draw that Qt Widgets does not provide: one-colour
// drawings in "assets/icons/", drawn at any size in the colour asked.
#pragma once

#include <QColor>
#include <QPixmap>
#include <QRectF>
#include <QString>

class QPainter;

namespace ostrel::ui {

enum class Icon {
  settings,
  power,
  refresh,
  check,
  chevron,  // points right
  search,
  close,
  notifications,
  notificationsOff,
  flame,
  stopwatch,
  medal,
  copy,
  mail,
  raisedHand,
  searchOff,  // a crossed-out search glass
  cloudOff,
  laptop,  // a laptop with a Windows logo
  phone,
  device,  // any other device
  devices,
  lock,
  unlink,
  bank,
  globe,
  plus,
  shieldCheck,  // a shield with a check mark
  circle,       // an empty circle: a choice not taken
  checkCircle,  // a filled circle with the check cut out: a choice taken
  send,  // a paper plane
  person,
  tune,
  shield,
  support,  // a headset
  openInNew,
  document,
  logout,
  block,
  route,
  pulse,  // a heart monitor's line
  tv,
  qrScanner,
  noCamera,
  server,  // two stacked server units
  qrCode,
  accountCircle,  // a person in a ring: an account
};

// The asset name of an icon's drawing, "assets/icons/<name>.svg".
QString iconAsset(Icon icon);

// Paints `icon` to fill `box` in `color` alone: the drawing gives the shape
// and its coverage, never a colour of its own. Paints nothing when the drawing
// cannot be read.
void paintIcon(QPainter& painter, const QRectF& box, Icon icon, const QColor& color);

// `icon` on a transparent square of `size` logical pixels at `devicePixelRatio`.
QPixmap iconPixmap(Icon icon, int size, const QColor& color, qreal devicePixelRatio = 1.0);

}  // namespace ostrel::ui
