#include "ui/pet/location_row_delegate.h"

#include <QAbstractScrollArea>
#include <QPainter>
#include <QPixmapCache>
#include <QStyle>
#include <algorithm>
#include <tuple>

#include "ui/foundation/icons.h"
#include "ui/pet/location_picker_model.h"
#include "ui/pet/location_picker_sheet.h"
#include "ui/pet/server_switch_ring.h"

namespace ostrel::ui {
namespace {

using Sheet = LocationPickerSheet;
using Trailing = PickerEntry::Trailing;

constexpr int kRowPadX = 12, kRowPadY = 10, kRowSpacing = 10, kLineSpacing = 6, kTextSpacing = 2;
constexpr int kHeaderTop = 14, kHeaderBottom = 4, kHeaderSide = 8;

// A one-line label's height for `text` (a flag in it may take a taller font).
int lineHeight(const QLabel* look, const QString& text) {
  return look->fontMetrics().boundingRect(QRect(0, 0, 2000, 2000), Qt::AlignLeft, text).height();
}

int lineWidth(const QLabel* look, const QString& text) {
  return look->fontMetrics().boundingRect(QRect(0, 0, 2000, 2000), Qt::AlignLeft, text).width();
}

QSize trailingSize(Trailing t) {
  return t == Trailing::ring ? QSize(ServerSwitchRing::kDiameter, ServerSwitchRing::kDiameter)
                             : QSize(Sheet::kRadioSize, Sheet::kRadioSize);
}

// Two lines sharing `space` as a box layout shares it: half each, then the
// one that falls short of its height takes that and the other the rest.
std::pair<int, int> share(int space, int first, int second) {
  int a = (space + 1) / 2;
  int b = space - a;
  if (a < first) {
    a = first, b = space - a;
  } else if (b < second) {
    b = second, a = space - b;
  }
  return {a, b};
}

// Where a symbol's picture lies around its pen position, and the picture's
// size in device pixels.
QRectF glyphBox(const QFontMetricsF& metrics, const QString& text) {
  return metrics.boundingRect(text).united(QRectF(0, -metrics.ascent(), 1, metrics.height()));
}
QSize pictureSize(const QRectF& box, qreal scale) { return (box.size() * scale).toSize() + QSize(1, 1); }

// Two regional indicator symbols: a country's flag.
bool isFlag(const QString& text) {
  const QList<uint> points = text.toUcs4();
  return points.size() == 2 && std::all_of(points.cbegin(), points.cend(), [](uint c) { return c >= 0x1F1E6 && c <= 0x1F1FF; });
}

QString pictureKey(const QString& text, const QString& look, qreal scale) {
  return QStringLiteral("picker-glyph:%1:%2:%3").arg(text, look).arg(scale);
}

// The flags of a font stand in one box, so one flag's height stands for all.
QString heightKey(const QString& text, const QString& look, qreal scale) {
  return QStringLiteral("%1:%2:%3").arg(isFlag(text) ? QStringLiteral("flag") : text, look).arg(scale);
}

// Symbol heights by heightKey(), for the whole program.
QHash<QString, int>& knownHeights() {
  static QHash<QString, int> known;
  return known;
}

int drawn = 0;  // glyphsDrawn()

// Draws `text` on a picture made for glyphBox() `box`, transparent.
void paintGlyph(QPaintDevice* picture, const QString& text, const QFont& font, const QColor& pen, const QRectF& box) {
  QPainter painter(picture);
  painter.setFont(font);
  painter.setPen(pen);
  painter.drawText(-box.topLeft(), text);
}

const QLabel* polished(const QPointer<QLabel>& look) {
  look->ensurePolished();
  return look.data();
}

}  // namespace

LocationRowDelegate::LocationRowDelegate(PickerLooks looks, QObject* parent)
    : QAbstractItemDelegate(parent), _looks(std::move(looks)) {}

QRect LocationRowDelegate::body(const QRect& item, int row, int rows) {
  return item.adjusted(kSideMargin, row > 0 ? kGap : 0, -kSideMargin, row == rows - 1 ? -kBottomMargin : 0);
}

void LocationRowDelegate::forget() {
  _pills.clear();
  _glyphs.clear();
  _glyphLook.clear();
  _heights.clear();
}

QSize LocationRowDelegate::pillSize(const QString& text, bool warn) const {
  const QString key = (warn ? u'!' : u' ') + text;
  if (auto it = _pills.constFind(key); it != _pills.cend()) return *it;
  QLabel* look = warn ? _looks.warnPill : _looks.calmPill;
  look->setText(text);
  look->ensurePolished();
  return *_pills.insert(key, look->sizeHint());
}

// A symbol (a flag, "⚡") as a picture made once per symbol, font and scale:
// a colour-emoji glyph is a compressed picture that the font engine decodes
// again for every measure and paint.
QPixmap LocationRowDelegate::glyph(const QString& text, qreal scale) const {
  const QLabel* look = polished(_looks.leading);
  const QFont font = look->font();
  const QColor pen = look->palette().color(QPalette::WindowText);
  if (_glyphLook.isEmpty()) _glyphLook = lookKey(font, pen);
  const QString key = pictureKey(text, _glyphLook, scale);
  if (auto it = _glyphs.constFind(key); it != _glyphs.cend()) return *it;
  QPixmap picture;
  if (QPixmapCache::find(key, &picture)) return _glyphs[key] = picture;
  ++drawn;
  const QFontMetricsF metrics(font);
  const QRectF box = glyphBox(metrics, text);
  picture = QPixmap(pictureSize(box, scale));
  picture.setDevicePixelRatio(scale);
  picture.fill(Qt::transparent);
  paintGlyph(&picture, text, font, pen, box);
  QPixmapCache::insert(key, picture);
  return _glyphs[key] = picture;
}

int LocationRowDelegate::glyphHeight(const QString& text, qreal scale) const {
  const QLabel* look = polished(_looks.leading);
  const QFont font = look->font();
  // Measuring a colour flag decodes its picture, every time: one flag's
  // height stands for all of them, and any other symbol is measured once for
  // the whole program.
  QHash<QString, int>& known = knownHeights();
  const QString key = heightKey(text, lookKey(font, look->palette().color(QPalette::WindowText)), scale);
  if (auto it = known.constFind(key); it != known.cend()) return *it;
  const QSizeF size = QSizeF(pictureSize(glyphBox(QFontMetricsF(font), text), scale)) / scale;
  return known[key] = size.toSize().height();
}

QImage LocationRowDelegate::drawGlyph(const QString& text, const QFont& font, const QColor& pen, qreal scale) {
  const QRectF box = glyphBox(QFontMetricsF(font), text);
  QImage picture(pictureSize(box, scale), QImage::Format_ARGB32_Premultiplied);
  picture.setDevicePixelRatio(scale);
  picture.fill(Qt::transparent);
  paintGlyph(&picture, text, font, pen, box);
  return picture;
}

QString LocationRowDelegate::lookKey(const QFont& font, const QColor& pen) {
  return font.key() + u'|' + pen.name(QColor::HexArgb);
}

void LocationRowDelegate::keepGlyph(const QString& text, const QString& look, qreal scale, const QImage& picture) {
  if (picture.isNull()) return;
  // The height glyphHeight() would measure: that of the picture glyph() draws.
  const int height = (QSizeF(picture.size()) / scale).toSize().height();
  QHash<QString, int>& known = knownHeights();
  if (const QString key = heightKey(text, look, scale); !known.contains(key)) known.insert(key, height);
  QPixmapCache::insert(pictureKey(text, look, scale), QPixmap::fromImage(picture));
}

bool LocationRowDelegate::glyphKept(const QString& text, const QString& look, qreal scale) {
  QPixmap kept;
  return QPixmapCache::find(pictureKey(text, look, scale), &kept);
}

int LocationRowDelegate::glyphsDrawn() { return drawn; }

int LocationRowDelegate::height(const LocationPickerModel& model, int row, int width, qreal scale,
                                bool natural) const {
  const PickerEntry& e = model.entry(row);
  if (e.kind != PickerEntry::Kind::hint) {
    // A row's or a header's height holds at any width.
    _heights.resize(model.rowCount());
    int& known = _heights[row];
    if (known == 0) known = measure(e, scale);
    return known;
  }
  QLabel* hint = _looks.hint;
  hint->setText(e.text);
  hint->ensurePolished();
  return natural ? hint->sizeHint().height() : hint->heightForWidth(width - 2 * kSideMargin);
}

int LocationRowDelegate::measure(const PickerEntry& e, qreal scale) const {
  switch (e.kind) {
    case PickerEntry::Kind::header:
      return kHeaderTop + lineHeight(polished(_looks.header), e.text) + kHeaderBottom;
    case PickerEntry::Kind::hint:
    case PickerEntry::Kind::row:
      break;
  }
  const int glyphHeight = this->glyphHeight(e.leading, scale);
  int line = lineHeight(polished(_looks.title), e.text);
  if (!e.pill.isEmpty()) line = std::max(line, pillSize(e.pill, e.pillWarn).height());
  const int text = e.subtitle.isEmpty() ? line : line + kTextSpacing + lineHeight(polished(_looks.subtitle), e.subtitle);
  return 2 * kRowPadY + std::max({glyphHeight, text, trailingSize(e.trailing).height()});
}

QSize LocationRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const auto* model = static_cast<const LocationPickerModel*>(index.model());
  const int rows = model->rowCount();
  const QWidget* view = option.widget;
  const auto* area = qobject_cast<const QAbstractScrollArea*>(view);
  const int width = area ? area->viewport()->width() : option.rect.width();
  int h = height(*model, index.row(), width, view ? view->devicePixelRatioF() : 1.0);
  if (index.row() > 0) h += kGap;
  if (index.row() == rows - 1) h += kBottomMargin;
  return {width, h};
}

RowGeometry LocationRowDelegate::rowGeometry(const PickerEntry& e, const QRect& tile,
                                             Qt::LayoutDirection direction) const {
  // Laid out left to right as the row's box layouts would, then mirrored.
  const int content = tile.height() - 2 * kRowPadY;
  const int top = tile.top() + kRowPadY;
  RowGeometry g;
  g.tile = tile;
  g.leading = QRect(tile.left() + kRowPadX, top, Sheet::kLeadingWidth, content);
  const QSize mark = trailingSize(e.trailing);
  g.trailing = QRect(QPoint(tile.right() + 1 - kRowPadX - mark.width(), top + (content - mark.height()) / 2), mark);
  const int textLeft = g.leading.right() + 1 + kRowSpacing;
  const int textWidth = g.trailing.left() - kRowSpacing - textLeft;

  const QLabel* title = polished(_looks.title);
  int line = lineHeight(title, e.text);
  QSize pill;
  if (!e.pill.isEmpty()) {
    pill = pillSize(e.pill, e.pillWarn);
    line = std::max(line, pill.height());
  }
  int lineSpace = content, subSpace = 0;
  if (!e.subtitle.isEmpty()) {
    std::tie(lineSpace, subSpace) =
        share(content - kTextSpacing, line, lineHeight(polished(_looks.subtitle), e.subtitle));
    g.subtitle = QRect(textLeft, top + lineSpace + kTextSpacing, textWidth, subSpace);
  }
  // The title keeps its whole width while there is room, else gives way to the pill.
  const int room = textWidth - (pill.isValid() ? kLineSpacing + pill.width() : 0);
  g.title = QRect(textLeft, top, std::clamp(lineWidth(title, e.text), 0, std::max(room, 0)), lineSpace);
  if (pill.isValid()) {
    g.pill = QRect(QPoint(g.title.right() + 1 + kLineSpacing, top + (lineSpace - pill.height()) / 2), pill);
  }
  if (direction == Qt::RightToLeft) {
    for (QRect* r : {&g.leading, &g.title, &g.pill, &g.subtitle, &g.trailing}) {
      if (r->isValid()) *r = QStyle::visualRect(direction, tile, *r);
    }
  }
  return g;
}

void LocationRowDelegate::paintLabel(QPainter* painter, const QLabel* look, const QRect& box, const QString& text,
                                     bool wrap) const {
  // As a plain label draws: at the text's own reading start.
  const Qt::LayoutDirection textDirection = text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
  int flags = QStyle::visualAlignment(textDirection, Qt::AlignLeft | Qt::AlignVCenter) | Qt::TextExpandTabs |
              (textDirection == Qt::LeftToRight ? Qt::TextForceLeftToRight : Qt::TextForceRightToLeft);
  if (wrap) flags |= Qt::TextWordWrap;
  painter->save();
  painter->setFont(look->font());
  look->style()->drawItemText(painter, box, flags, look->palette(), true, text, QPalette::WindowText);
  painter->restore();
}

void LocationRowDelegate::paintPieces(QPainter* painter, const PickerEntry& e, const RowGeometry& g, qreal scale) const {
  if (e.selected) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const qreal in = Sheet::kRowBorder / 2.0;
    painter->setPen(QPen(QColor::fromRgba(Sheet::kSelectedBorder), Sheet::kRowBorder));
    painter->setBrush(QColor::fromRgba(Sheet::kSelectedFill));
    painter->drawRoundedRect(QRectF(g.tile).adjusted(in, in, -in, -in), Sheet::kRowRadius, Sheet::kRowRadius);
    painter->restore();
  }
  const QPixmap picture = glyph(e.leading, scale);
  const QSizeF size = picture.deviceIndependentSize();
  painter->drawPixmap(QPointF(g.leading.left() + (g.leading.width() - size.width()) / 2,
                              g.leading.top() + (g.leading.height() - size.height()) / 2),
                      picture);

  // Title and subtitle cut with an ellipsis, at the row's reading start.
  const Qt::Alignment start =
      (painter->layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute;
  const auto cut = [&](const QLabel* look, const QRect& box, const QString& text) {
    painter->setFont(look->font());
    painter->setPen(look->palette().color(QPalette::WindowText));
    painter->drawText(box, start | Qt::AlignVCenter, look->fontMetrics().elidedText(text, Qt::ElideRight, box.width()));
  };
  painter->save();
  cut(polished(_looks.title), g.title, e.text);
  if (g.subtitle.isValid()) cut(polished(_looks.subtitle), g.subtitle, e.subtitle);
  painter->restore();

  // The pill is drawn by its sample label, the style sheet's rounded fill and
  // all; render() takes its place in device coordinates.
  if (g.pill.isValid()) {
    QLabel* pill = e.pillWarn ? _looks.warnPill : _looks.calmPill;
    pill->setText(e.pill);
    pill->resize(g.pill.size());
    pill->render(painter, painter->deviceTransform().map(g.pill.topLeft()), QRegion(), QWidget::DrawChildren);
  }

  switch (e.trailing) {
    case Trailing::radio: {
      painter->save();
      painter->setRenderHint(QPainter::Antialiasing);
      painter->setPen(QPen(QColor::fromRgba(0xFFC9D6E0), Sheet::kRadioBorder));
      painter->setBrush(Qt::NoBrush);
      const qreal in = Sheet::kRadioBorder / 2.0;
      painter->drawEllipse(QRectF(g.trailing).adjusted(in, in, -in, -in));
      painter->restore();
      break;
    }
    case Trailing::check:
      if (_check.isNull() || _check.devicePixelRatio() != scale) {
        _check = iconPixmap(Icon::check, Sheet::kRadioSize, QColor::fromRgba(0xFF19B895), scale);
      }
      painter->drawPixmap(g.trailing.topLeft(), _check);
      break;
    case Trailing::ring:   // a widget of its own, placed by the list
    case Trailing::space:
      break;
  }
}

void LocationRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const auto* model = static_cast<const LocationPickerModel*>(index.model());
  const PickerEntry& e = model->entry(index.row());
  const QRect box = body(option.rect, index.row(), model->rowCount());
  // Texts take the list's reading direction, as the labels of a row would.
  painter->save();
  painter->setLayoutDirection(option.direction);
  switch (e.kind) {
    case PickerEntry::Kind::header:
      paintLabel(painter, polished(_looks.header), box.adjusted(kHeaderSide, kHeaderTop, -kHeaderSide, -kHeaderBottom),
                 e.text, false);
      break;
    case PickerEntry::Kind::hint:
      paintLabel(painter, polished(_looks.hint), box.marginsRemoved(_looks.hint->contentsMargins()), e.text, true);
      break;
    case PickerEntry::Kind::row:
      paintRow(painter, e, box, option.direction);
      break;
  }
  painter->restore();
}

void LocationRowDelegate::paintRow(QPainter* painter, const PickerEntry& e, const QRect& box,
                                   Qt::LayoutDirection direction) const {
  const RowGeometry g = rowGeometry(e, box, direction);
  const qreal scale = painter->device()->devicePixelRatioF();
  if (!e.disabled) {
    paintPieces(painter, e, g, scale);
    return;
  }
  // Drawn whole into a picture, then laid down at 45 %, as an opacity effect does.
  QPixmap picture(box.size() * scale);
  picture.setDevicePixelRatio(scale);
  picture.fill(Qt::transparent);
  QPainter inner(&picture);
  inner.setLayoutDirection(direction);
  inner.setFont(painter->font());
  inner.translate(-box.topLeft());
  paintPieces(&inner, e, g, scale);
  inner.end();
  painter->setOpacity(Sheet::kDisabledOpacity);
  painter->drawPixmap(box.topLeft(), picture);
}

}  // namespace ostrel::ui
