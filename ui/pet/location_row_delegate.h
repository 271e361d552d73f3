// Draws the location picker's lines: a row (a tile, light green when chosen,
// the flag in a column of 30, the title cut to one line with its pill after
// it, the subtitle below and the mark at the end; at 45 % opacity when
// disabled), a section header and the switch hint. One delegate draws the
// few lines in view, where a widget per piece made a list of 200 countries
// slow to open. Fonts and colours come from hidden sample labels that the
// picker's style sheet dresses, so the sheet stays the one place of the look.
#pragma once

#include <QAbstractItemDelegate>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QPointer>

#include "ui/pet/location_picker_entries.h"

namespace ostrel::ui {

class LocationPickerModel;

// The sample labels, by the names the style sheet gives their looks.
struct PickerLooks {
  QPointer<QLabel> leading, title, subtitle, header, hint, calmPill, warnPill;
};

// Where the pieces of a row lie, in the list's coordinates.
struct RowGeometry {
  QRect tile, leading, title, pill, subtitle, trailing;
};

class LocationRowDelegate final : public QAbstractItemDelegate {
 public:
  static constexpr int kGap = 2;            // between two lines
  static constexpr int kSideMargin = 12;    // the list's, left and right
  static constexpr int kBottomMargin = 20;  // below the last line

  LocationRowDelegate(PickerLooks looks, QObject* parent);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  // A line's own height at the list's `width`; a hint measured `natural`ly
  // takes the height its label would ask for without a width.
  int height(const LocationPickerModel& model, int row, int width, qreal scale, bool natural = false) const;
  // The line's own area within its item (without the gap above and the margins).
  static QRect body(const QRect& item, int row, int rows);
  RowGeometry rowGeometry(const PickerEntry& e, const QRect& tile, Qt::LayoutDirection direction) const;
  // Drops measures taken with a look or texts that may have changed.
  void forget();
  // How many symbol pictures were made since the last forget().
  qsizetype picturesMade() const { return _glyphs.size(); }

  // A symbol's picture as glyph() draws it, into an image: safe on a worker
  // when `font` is that worker's own (not shared with a font in use here).
  static QImage drawGlyph(const QString& text, const QFont& font, const QColor& pen, qreal scale);
  // What a symbol's picture depends on besides its text and scale.
  static QString lookKey(const QFont& font, const QColor& pen);
  // Keeps a picture drawGlyph() made for lookKey() `look` where glyph() and
  // glyphHeight() look first, so no picker draws or measures that symbol.
  static void keepGlyph(const QString& text, const QString& look, qreal scale, const QImage& picture);
  static bool glyphKept(const QString& text, const QString& look, qreal scale);
  // How many symbol pictures a picker drew itself, in the whole program.
  static int glyphsDrawn();

 private:
  int measure(const PickerEntry& e, qreal scale) const;  // a row's or a header's height
  QSize pillSize(const QString& text, bool warn) const;
  QPixmap glyph(const QString& text, qreal scale) const;
  // The height of glyph()'s picture, from the font's measures alone: a row is
  // measured without drawing its symbol, which only the rows in view need.
  int glyphHeight(const QString& text, qreal scale) const;
  void paintRow(QPainter* painter, const PickerEntry& e, const QRect& box, Qt::LayoutDirection direction) const;
  void paintPieces(QPainter* painter, const PickerEntry& e, const RowGeometry& g, qreal scale) const;
  void paintLabel(QPainter* painter, const QLabel* look, const QRect& box, const QString& text, bool wrap) const;

  PickerLooks _looks;
  // Measures and pictures of the lines shown: a layout asks for them often.
  mutable QHash<QString, QSize> _pills;
  mutable QHash<QString, QPixmap> _glyphs;
  mutable QString _glyphLook;  // lookKey() of the symbols' look
  mutable QList<int> _heights;  // by row, 0: not measured yet
  mutable QPixmap _check;
};

}  // namespace ostrel::ui
