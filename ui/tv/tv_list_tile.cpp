/*
 * Draws a focusable TV list row through a face painter that TvFocusable calls with the face
 * rectangle and the focus state. The painter fills the background, puts the icon at the reading
 * start, and stacks a bold title over an optional smaller subtitle, centred vertically beside the
 * icon. sizeHint and paintFace measure with the same titleFont and subtitleFont, so the hinted
 * height matches what is drawn. In right-to-left layouts every box is laid out from the left and
 * then mirrored inside the face.
 */
#include "ui/tv/tv_list_tile.h"

#include <QFontMetrics>
#include <QPainter>

#include "ui/theme/icon_label.h"
#include "ui/tv/tv_look.h"

namespace ostrel::ui {

TvListTile::TvListTile(const QString& title, const QString& subtitle, Icon icon, std::function<void()> action,
                       const QString& key, QWidget* parent)
    : TvFocusable(nullptr, std::move(action), {.autofocus = false, .radius = 18, .focusScale = 1.02, .accessibleName = title},
                  parent),
      _title(title), _subtitle(subtitle), _icon(icon) {
  // paintFace is reached only through this callback, which receives the face rectangle and focus
  // state from TvFocusable.
  setFacePainter([this](QPainter& painter, const QRectF& face, bool focused) { paintFace(painter, face, focused); });
  // An empty key leaves the object name unset, so only keyed tiles can be found by name.
  if (!key.isEmpty()) setObjectName(key);
  // Rows stretch across their column but keep the height that sizeHint gives.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QFont TvListTile::titleFont() const {
  QFont f = font();
  f.setPixelSize(20);
  f.setWeight(QFont::Bold);
  return f;
}

QFont TvListTile::subtitleFont() const {
  QFont f = font();
  f.setPixelSize(16);
  return f;
}

QSize TvListTile::sizeHint() const {
  int text = QFontMetrics(titleFont()).height();
  // The 2 px gap is the same gap that paintFace leaves between the title and the subtitle.
  if (!_subtitle.isEmpty()) text += 2 + QFontMetrics(subtitleFont()).height();
  const int inner = std::max(text, kIconSize);
  // The width hint is a fixed 400. The height is the taller of the text and the 28 px icon, plus
  // the 14 px insets that paintFace uses above and below, plus kMargin on each side. For example,
  // a 27 px title over a 21 px subtitle gives 50 px of text, so the hint is 50 + 28 + 2·kMargin.
  return {400, inner + 2 * 14 + 2 * kMargin};
}

void TvListTile::paintFace(QPainter& painter, const QRectF& face, bool focused) const {
  painter.fillRect(face, QColor::fromRgba(focused ? tvColors::focusedRow : tvColors::surface));
  const QRectF inner = face.adjusted(22, 14, -22, -14);
  // Laid out from the left, drawn mirrored right to left: the icon at the reading start.
  const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
  // Mirrors a box about the face's centre: left + right − box.right becomes the new left edge, so
  // a box touching inner.left ends up touching inner.right.
  const auto visual = [&](const QRectF& box) {
    return rightToLeft ? QRectF(face.left() + face.right() - box.right(), box.top(), box.width(), box.height()) : box;
  };
  // AlignAbsolute keeps AlignLeft and AlignRight literal instead of flipping them with the layout
  // direction, because visual has already done the mirroring.
  const Qt::Alignment start = (rightToLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute | Qt::AlignVCenter;
  const QRectF iconBox(inner.left(), inner.center().y() - kIconSize / 2.0, kIconSize, kIconSize);
  paintReadingIcon(painter, visual(iconBox), _icon,
                   QColor::fromRgba(focused ? tvColors::lightAccent : tvColors::secondaryText), layoutDirection());
  // The text starts 16 px after the icon, and the width left up to the inner right edge is also
  // the elision width for both lines.
  const qreal x = inner.left() + kIconSize + 16;
  const QFontMetrics titleMetrics(titleFont()), subtitleMetrics(subtitleFont());
  const qreal textHeight = titleMetrics.height() + (_subtitle.isEmpty() ? 0 : 2 + subtitleMetrics.height());
  // Centres the title alone, or the title-plus-subtitle block, on the inner rectangle.
  qreal y = inner.center().y() - textHeight / 2;
  const int width = int(inner.right() - x);
  painter.setFont(titleFont());
  painter.setPen(Qt::white);
  painter.drawText(visual(QRectF(x, y, width, titleMetrics.height())), start,
                   titleMetrics.elidedText(_title, Qt::ElideRight, width));
  if (_subtitle.isEmpty()) return;
  y += titleMetrics.height() + 2;
  painter.setFont(subtitleFont());
  painter.setPen(QColor::fromRgba(tvColors::secondaryText));
  painter.drawText(visual(QRectF(x, y, width, subtitleMetrics.height())), start,
                   subtitleMetrics.elidedText(_subtitle, Qt::ElideRight, width));
}

}  // namespace ostrel::ui
