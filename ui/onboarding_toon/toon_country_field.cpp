/*
 * Draws the onboarding country field as one pressable tile and gives its height for a width. The
 * constructor resolves the label, localised name and flag once. nameBase(), nameRoom() and
 * heightForWidth() measure the same geometry that paintEvent() lays out, so a change to a padding,
 * a font size or the flag width must be made in both the measuring and the painting code. When
 * stacked, the label moves to its own line and the name may wrap onto three lines; otherwise
 * everything sits on one line.
 */
#include "ui/onboarding_toon/toon_country_field.h"

#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

#include "ui/foundation/flag_font.h"
#include "ui/foundation/icons.h"
#include "ui/l10n/app_localizations.h"
#include "ui/onboarding_toon/toon_country.h"
#include "ui/settings/i18n_labels.h"
#include "ui/theme/toon_buttons.h"

namespace ostrel::ui {
namespace {

// Inner horizontal and vertical padding, and the gap between label, flag, name and chevron, in
// pixels.
constexpr double kPadX = 16, kPadY = 12, kGap = 10;

}  // namespace

ToonCountryField::ToonCountryField(const AppLocalizations& t, const QString& code, ToonPalette palette,
                                   double textScale, std::function<void()> onPick, QWidget* parent)
    : QAbstractButton(parent), _label(t.v3OnbFromLabel()), _palette(palette), _t(textScale) {
  setObjectName(QStringLiteral("toon-country"));
  // An empty code shows the "none" text and leaves _flag empty, which hasFlag() reads as no flag.
  _name = code.isEmpty() ? t.v3OnbCountryNone() : countryName(t, code);
  // Upper-cased so that a lower-case code reaches flag() in the capitals the struct's code field
  // holds.
  if (!code.isEmpty()) _flag = ToonCountry{code.toUpper(), {}, {}}.flag();
  // The text and the accessible name both read the label and then the name, so a screen reader
  // announces the field as one button.
  setText(_label + u' ' + _name);
  setAccessibleName(_label + u' ' + _name);
  setAccessibleDescription(t.v3OnbCountryChangeHint());
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  // With no callback nothing is connected, and a click only does QAbstractButton's own handling.
  if (onPick) connect(this, &QAbstractButton::clicked, this, std::move(onPick));
}

double ToonCountryField::nameBase() const { return std::min(28 * _t, 40.0); }

double ToonCountryField::nameRoom(int width) const {
  const double b = nameBase();
  double room = width - 2 * kPadX - kChevron - kGap;
  // The label's size is b scaled by 15/28, which is 15 at t = 1; in the inline layout its width
  // plus a gap comes off the room.
  if (!stacked()) room -= QFontMetricsF(toonFont(b / 28 * 15, QFont::Bold)).horizontalAdvance(_label) + kGap;
  // The flag cell is 0.9 × b × 1.3 wide plus 8: at b = 28 that is 32.76 + 8 = 40.76.
  if (hasFlag()) room -= 0.9 * b * 1.3 + 8;
  // Kept at least 1 so that fitting and eliding never get a zero or negative width.
  return std::max(1.0, room);
}

int ToonCountryField::heightForWidth(int width) const {
  const double b = nameBase();
  // Inline, the tile is one full-size name line tall, whatever size the drawn name ends up at.
  double h = QFontMetricsF(toonFont(b, QFont::Black)).lineSpacing();
  if (stacked()) {
    // The name's own lines at the size it takes, three at most.
    const double room = nameRoom(width);
    // Measures at the size FitText::choose picks for up to three lines, so the height matches what
    // paintEvent draws.
    const QFontMetricsF name(toonFont(FitText::choose(_name, toonFont(b, QFont::Black), b, room, 3).size, QFont::Black));
    const double wrapped = name.boundingRect(QRectF(0, 0, room, 1e6), Qt::TextWordWrap, _name).height();
    // Capped at three lines, the same cap paintEvent uses; the label's line and its 4 px gap are
    // then added on top.
    h = std::min(wrapped, 3 * name.lineSpacing());
    h += QFontMetricsF(toonFont(b / 28 * 15, QFont::Bold)).lineSpacing() + 4;
  }
  // The chevron disc sets a floor: the tile is never less than 34 + 2 × 12 = 58 px tall.
  return static_cast<int>(std::ceil(std::max<double>(h, kChevron) + 2 * kPadY));
}

QSize ToonCountryField::sizeHint() const { return {360, heightForWidth(360)}; }

void ToonCountryField::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box = rect();
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor::fromRgba(kTile));
  painter.drawRoundedRect(box, kRadius, kRadius);
  // When pressed, a translucent dark layer is drawn over the same rounded shape.
  if (isDown()) {
    painter.setBrush(QColor(0x1C, 0x22, 0x37, 0x14));
    painter.drawRoundedRect(box, kRadius, kRadius);
  }
  const QColor ink = _palette.ink();
  // Laid out from the left, drawn mirrored right to left: the label at the
  // reading start, the chevron at its end.
  const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
  painter.setLayoutDirection(layoutDirection());
  const auto visual = [&](const QRectF& r) {
    // Mirrors a rect within the box: in a box 380 wide, a rect at 16..50 moves to 380 − 50 = 330,
    // giving 330..364.
    return rightToLeft ? QRectF(box.left() + box.right() - r.right(), r.top(), r.width(), r.height()) : r;
  };
  // AlignAbsolute stops Qt from mirroring the alignment a second time, because visual() has
  // already mirrored the rects.
  const Qt::Alignment start = (rightToLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute;
  const double b = nameBase();
  const QFont labelFont = toonFont(b / 28 * 15, QFont::Bold);
  double x = kPadX;
  double top = kPadY;
  double lineHeight = box.height() - 2 * kPadY;
  painter.setPen(ink);
  painter.setFont(labelFont);
  const double labelWidth = QFontMetricsF(labelFont).horizontalAdvance(_label);
  if (stacked()) {
    // Stacked: the label gets a line of its own across the width left of the chevron, and the name
    // starts 4 px below it and takes the rest of the height.
    painter.drawText(visual(QRectF(x, top, box.width() - 2 * kPadX - kChevron, QFontMetricsF(labelFont).lineSpacing())),
                     start | Qt::AlignVCenter, _label);
    top += QFontMetricsF(labelFont).lineSpacing() + 4;
    lineHeight = box.bottom() - kPadY - top;
  } else {
    // Inline: the label's box is one pixel wider than its advance and spans the full height,
    // centred vertically.
    painter.drawText(visual(QRectF(x, top, labelWidth + 1, lineHeight)), start | Qt::AlignVCenter, _label);
    x += labelWidth + kGap;
  }
  if (hasFlag()) {
    const QFont flagFont = withFlagFont(toonFont(0.9 * b, QFont::Normal));
    painter.setFont(flagFont);
    const double flagWidth = 0.9 * b * 1.3;
    // The flag's cell is at most 1.4 × b tall, so a tall stacked tile does not stretch it.
    painter.drawText(visual(QRectF(x, top, flagWidth, std::min(lineHeight, b * 1.4))), Qt::AlignCenter, _flag);
    x += flagWidth + 8;
  }
  // Worked out again from the current width with the rules heightForWidth used.
  const double room = nameRoom(width());
  const int maxLines = stacked() ? 3 : 1;
  const QFont style = toonFont(b, QFont::Black);
  const FitText::Choice chosen = FitText::choose(_name, style, b, room, maxLines);
  const QFont nameFont = toonFont(chosen.size, QFont::Black);
  painter.setFont(nameFont);
  const QRectF nameBox = visual(QRectF(x, top, room, lineHeight));
  // A single line is elided at its end if the chosen size still does not fit; stacked names wrap
  // at word breaks from the top instead.
  if (maxLines == 1) {
    painter.drawText(nameBox, start | Qt::AlignVCenter,
                     QFontMetricsF(nameFont).elidedText(_name, Qt::ElideRight, room));
  } else {
    painter.drawText(nameBox, start | Qt::AlignTop | Qt::TextWordWrap, _name);
  }
  // The round ink button with its downward chevron.
  const QRectF chevron =
      visual(QRectF(box.right() - kPadX - kChevron, box.center().y() - kChevron / 2.0, kChevron, kChevron));
  painter.setPen(Qt::NoPen);
  painter.setBrush(ink);
  painter.drawEllipse(chevron);
  painter.save();
  painter.translate(chevron.center());
  // Turned about the disc's centre, so the icon's 18 px box around the origin lands centred in the
  // disc.
  painter.rotate(90);
  paintIcon(painter, QRectF(-9, -9, 18, 18), Icon::chevron, Qt::white);
  painter.restore();
}

}  // namespace ostrel::ui
