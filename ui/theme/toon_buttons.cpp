/*
 * Paints the toolkit's rounded buttons and a text that shrinks to fit. ToonPressButton holds the
 * shared behaviour: a press springs its scale through an overshoot animation, a looping animation
 * turns the busy arc, and setAction enables the button exactly while an action is set. The mint
 * and outline buttons build on it and draw through paintRow, which centres an optional leading
 * square (spinner or icon) together with the label. The ghost button never scales and only tints
 * while held. FitText steps its size down 1 px at a time until its text fits a line limit, and
 * PanelSizeWatch reports a child's resizes.
 */
#include "ui/theme/toon_buttons.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QStyle>
#include <QTextLayout>
#include <QVariantAnimation>
#include <QVBoxLayout>
#include <QRegularExpression>
#include <cmath>
#include <limits>

#include "ui/foundation/platform_look.h"
#include "ui/theme/toon_curves.h"

namespace ostrel::ui {
namespace {

// The label's line height in the size hints, as a multiple of the font's height.
constexpr double kLineHeight = 1.15;
// One full turn of the busy arc, in milliseconds.
constexpr int kSpinPeriod = 900;

// Letter spacing is given as a fraction of the size: -0.02 at 16 px gives an absolute spacing of
// -0.32 px.
QFont labelFont(double size, int weight, double spacing) {
  QFont font = toonFont(size, weight);
  font.setLetterSpacing(QFont::AbsoluteSpacing, spacing * size);
  return font;
}

// Multiplies the colour's own alpha, so fading a colour of alpha 0.8 by 0.5 gives 0.4.
QColor faded(QColor colour, double opacity) {
  colour.setAlphaF(static_cast<float>(colour.alphaF() * opacity));
  return colour;
}

// Paints `label` in `font` centred in `box`, after `leading` (a square of
// that side and a gap) when given, in reading order (to the label's right
// when the painter's direction is right to left); the label is cut with an
// ellipsis when the row lacks room.
void paintRow(QPainter& painter, const QRectF& box, const QString& label, const QFont& font, const QColor& colour,
              double leading, double gap, const std::function<void(const QRectF&)>& paintLeading) {
  const QFontMetricsF metrics(font);
  const double lead = leading > 0 ? leading + gap : 0;
  // Clamped at zero, so a box narrower than the leading square and its gap gives the label no room
  // rather than a negative width.
  const double room = std::max(0.0, box.width() - lead);
  const QString shown = metrics.elidedText(label, Qt::ElideRight, room);
  const double textWidth = std::min(room, metrics.horizontalAdvance(shown));
  // The leading square, the gap and the text are centred as one block. For a box 200 wide with
  // leading 18 and gap 10, lead is 28 and room is 172; a text 100 wide then starts the block 64 px
  // left of the centre.
  double x = box.center().x() - (lead + textWidth) / 2;
  if (leading > 0) {
    const bool rightToLeft = painter.layoutDirection() == Qt::RightToLeft;
    // Right to left, the square goes after the text at x + textWidth + gap and the text keeps x.
    // Left to right, the square takes x and the text moves right by lead.
    paintLeading(QRectF(rightToLeft ? x + textWidth + gap : x, box.center().y() - leading / 2, leading, leading));
    if (!rightToLeft) x += lead;
  }
  painter.setFont(font);
  painter.setPen(colour);
  // The rectangle is one pixel wider than the measured text, so a fractional advance does not push
  // the last glyph out of it.
  painter.drawText(QRectF(x, box.top(), textWidth + 1, box.height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
}

}  // namespace

// Converts pixels to points through the primary screen's logical dpi: 20 px at 96 dpi is 15 pt.
// Without a screen, 96 dpi is assumed.
QFont toonFont(double px, int weight) {
  QFont font = QApplication::font();
  const QScreen* screen = QGuiApplication::primaryScreen();
  const double dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
  font.setPointSizeF(px * 72.0 / dpi);
  font.setWeight(static_cast<QFont::Weight>(weight));
  return font;
}

// ---- ToonPressButton ----

ToonPressButton::ToonPressButton(double pressedScale, QWidget* parent)
    : QAbstractButton(parent),
      _pressedScale(pressedScale),
      _animation(new QVariantAnimation(this)),
      _spin(new QVariantAnimation(this)) {
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  _animation->setDuration(kPressDuration);
  _animation->setEasingCurve(toonCurves::overshoot());
  // Each animation step becomes the scale that the subclasses' paintEvent applies about the
  // button's centre.
  connect(_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    _scale = value.toDouble();
    update();
  });
  _spin->setStartValue(0.0);
  _spin->setEndValue(360.0);
  _spin->setDuration(kSpinPeriod);
  // A loop count of -1 turns the arc for as long as the button stays busy.
  _spin->setLoopCount(-1);
  connect(_spin, &QVariantAnimation::valueChanged, this, [this] { update(); });
  connect(this, &QAbstractButton::pressed, this, [this] { setPressed(true); });
  connect(this, &QAbstractButton::released, this, [this] { setPressed(false); });
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (_action) _action();
  });
  // A new button starts disabled, and setAction turns it on only once a non-empty action is given.
  setEnabled(false);
}

void ToonPressButton::setAction(std::function<void()> action) {
  _action = std::move(action);
  // An empty function disables the button; changeEvent then releases a press that is still held.
  setEnabled(static_cast<bool>(_action));
}

void ToonPressButton::setBusy(bool busy) {
  // An unchanged state returns early, so a repeated call neither restarts the spin nor relays the
  // button out.
  if (_busy == busy) return;
  _busy = busy;
  if (busy) {
    _spin->start();
  } else {
    _spin->stop();
  }
  // The size hints widen by the spinner's lead while busy, so the layout must ask for them again.
  updateGeometry();
  update();
}

void ToonPressButton::setPressed(bool pressed) {
  // A press on a disabled button is ignored, but a release is always handled, so the button can
  // spring back.
  if (pressed && !isEnabled()) return;
  _pressed = pressed;
  // Stopping first lets a new spring start from the current scale, even in the middle of the
  // previous one.
  _animation->stop();
  const double target = pressed ? _pressedScale : 1.0;
  // With reduced motion the scale snaps to 1 whether pressing or releasing, so the button never
  // shrinks.
  if (PlatformLook::reducedMotion().value()) {
    _scale = 1.0;
    update();
    return;
  }
  _animation->setStartValue(_scale);
  _animation->setEndValue(target);
  _animation->start();
}

void ToonPressButton::changeEvent(QEvent* event) {
  // A button that loses its action while held springs back.
  if (event->type() == QEvent::EnabledChange && !isEnabled() && _pressed) setPressed(false);
  QAbstractButton::changeEvent(event);
}

void ToonPressButton::paintSpinner(QPainter& painter, const QRectF& box, const QColor& colour, double stroke) const {
  // The current value is invalid before the spin has run; the arc is then drawn from 0°.
  const double turn = _spin->currentValue().isValid() ? _spin->currentValue().toDouble() : 0.0;
  QPen pen(colour, stroke);
  pen.setCapStyle(Qt::RoundCap);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  const double in = stroke / 2;
  // A three-quarter arc, turning.
  painter.drawArc(box.adjusted(in, in, -in, -in), static_cast<int>(-turn * 16), 270 * 16);
}

// ---- ToonMintButton ----

ToonMintButton::ToonMintButton(Spec spec, QWidget* parent) : ToonPressButton(kPressedScale, parent), _spec(std::move(spec)) {
  setText(_spec.label);
  setAccessibleName(_spec.label);
  // Moving the spec's action out leaves `_spec.action` empty; the button keeps the action through
  // setAction.
  setAction(std::move(_spec.action));
  setBusy(_spec.busy);
  setMinimumHeight(static_cast<int>(std::ceil(_spec.minHeight)));
}

QSize ToonMintButton::sizeHint() const {
  const QFontMetricsF metrics(labelFont(_spec.fontSize, QFont::Black, -0.02));
  // While busy, the label is preceded by an 18 px spinner and a 10 px gap. The 32 is 16 px of
  // padding on each side, the same inset paintEvent leaves.
  const double lead = busy() ? 18 + 10 : 0;
  const double h = std::max(_spec.minHeight, metrics.height() * kLineHeight + 16);
  return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text()) + lead + 32)), static_cast<int>(std::ceil(h))};
}

// The minimum width is the padding alone, so a narrow layout can cut the label down to an
// ellipsis.
QSize ToonMintButton::minimumSizeHint() const { return {32, sizeHint().height()}; }

void ToonMintButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QPointF centre = QRectF(rect()).center();
  // Scales about the centre, so a pressed button shrinks towards its middle rather than towards
  // its top-left corner.
  painter.translate(centre);
  painter.scale(scale(), scale());
  painter.translate(-centre);
  painter.setPen(Qt::NoPen);
  const ToonPalette look;
  // A disabled button keeps its accent, faded by kDisabledOpacity; the label's ink stays unfaded.
  painter.setBrush(isEnabled() ? look.accent() : faded(look.accent(), kDisabledOpacity));
  painter.drawRoundedRect(QRectF(rect()), _spec.radius, _spec.radius);
  const QRectF content = QRectF(rect()).adjusted(16, 8, -16, -8);
  paintRow(painter, content, text(), labelFont(_spec.fontSize, QFont::Black, -0.02), look.ink(), busy() ? 18 : 0, 10,
           [&](const QRectF& box) { paintSpinner(painter, box, look.ink(), 2.4); });
}

// ---- ToonOutlineButton ----

ToonOutlineButton::ToonOutlineButton(Spec spec, QWidget* parent)
    : ToonPressButton(kPressedScale, parent), _spec(std::move(spec)) {
  setText(_spec.label);
  setAccessibleName(_spec.label);
  setAction(std::move(_spec.action));
  setBusy(_spec.busy);
  setMinimumHeight(static_cast<int>(std::ceil(_spec.minHeight)));
}

QColor ToonOutlineButton::labelColour() const {
  const QColor full = _spec.palette.dark() ? QColor(Qt::white) : QColor::fromRgba(0xFF14181F);
  return isEnabled() ? full : faded(full, 0.5);
}

QSize ToonOutlineButton::sizeHint() const {
  const QFontMetricsF metrics(labelFont(_spec.fontSize, QFont::ExtraBold, -0.01));
  // The spinner takes precedence over the icon: 16 + 10 while busy, else an icon square of
  // fontSize + 4 and a gap of 9, else nothing.
  const double lead = busy() ? 16 + 10 : (_spec.icon ? _spec.fontSize + 4 + 9 : 0);
  const double h = std::max(_spec.minHeight, metrics.height() * kLineHeight + 16);
  return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text()) + lead + 28)), static_cast<int>(std::ceil(h))};
}

// The 28 is the 14 px of horizontal padding that paintEvent leaves on each side.
QSize ToonOutlineButton::minimumSizeHint() const { return {28, sizeHint().height()}; }

void ToonOutlineButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QPointF centre = QRectF(rect()).center();
  painter.translate(centre);
  painter.scale(scale(), scale());
  painter.translate(-centre);
  const bool dark = _spec.palette.dark();
  // A 1 px outline around a rectangle inset by half a pixel, so the line falls on pixel centres.
  painter.setPen(QPen(QColor::fromRgba(dark ? 0x38FFFFFF : 0x331C2237), 1));
  painter.setBrush(dark ? QColor(255, 255, 255, 31) : QColor::fromRgba(0x141C2237));
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
  const QRectF content = QRectF(rect()).adjusted(14, 8, -14, -8);
  const QColor colour = labelColour();
  const QFont font = labelFont(_spec.fontSize, QFont::ExtraBold, -0.01);
  // While busy, the spinner takes the icon's place in front of the label.
  if (busy()) {
    paintRow(painter, content, text(), font, colour, 16, 10,
             [&](const QRectF& box) { paintSpinner(painter, box, colour, 2.2); });
  } else if (_spec.icon) {
    paintRow(painter, content, text(), font, colour, _spec.fontSize + 4, 9,
             [&](const QRectF& box) { paintIcon(painter, box, *_spec.icon, colour); });
  } else {
    paintRow(painter, content, text(), font, colour, 0, 0, {});
  }
}

// ---- ToonGhostButton ----

ToonGhostButton::ToonGhostButton(Spec spec, QWidget* parent) : QAbstractButton(parent), _spec(std::move(spec)) {
  setText(_spec.label);
  setAccessibleName(_spec.label);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  // Preferred rather than Expanding, unlike the press buttons, so a ghost button keeps its hinted
  // width in a row.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (_spec.action) _spec.action();
  });
  // Repaints on press and release, because paintEvent tints the button only while it is down.
  connect(this, &QAbstractButton::pressed, this, qOverload<>(&QWidget::update));
  connect(this, &QAbstractButton::released, this, qOverload<>(&QWidget::update));
  // The parameter is built from the spec's own action before the assignment, so the action stays
  // in place and the enabled state follows from it.
  setAction(std::move(_spec.action));
}

void ToonGhostButton::setAction(std::function<void()> action) {
  _spec.action = std::move(action);
  setEnabled(static_cast<bool>(_spec.action));
}

QSize ToonGhostButton::sizeHint() const {
  const QFontMetricsF metrics(toonFont(_spec.fontSize, QFont::Bold));
  // Width is the text plus the padding on both sides. Height is the font's height plus 12, but
  // never less than kMinHeight.
  return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text()) + 2 * _spec.horizontalPadding)),
          std::max(kMinHeight, static_cast<int>(std::ceil(metrics.height() + 12)))};
}

QSize ToonGhostButton::minimumSizeHint() const { return {static_cast<int>(2 * _spec.horizontalPadding), sizeHint().height()}; }

void ToonGhostButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (isDown()) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(faded(_spec.colour, 0.12));
    painter.drawRoundedRect(QRectF(rect()), 16, 16);
  }
  // The 6 px inset above and below matches the 12 added to the height hint.
  const QRectF content = QRectF(rect()).adjusted(_spec.horizontalPadding, 6, -_spec.horizontalPadding, -6);
  paintRow(painter, content, text(), toonFont(_spec.fontSize, QFont::Bold), isEnabled() ? _spec.colour : faded(_spec.colour, 0.5),
           0, 0, {});
}

// ---- FitText ----

namespace {

// A FitText without a size is laid out from 14 px.
double baseOf(std::optional<double> size) { return size.value_or(14.0); }

// Sizes the style through points in the same way toonFont does. Absolute letter spacing is scaled
// in proportion: -0.28 at a base of 14 becomes -0.2 at 10.
QFont scaledFont(const QFont& style, std::optional<double> size, double at) {
  const double base = baseOf(size);
  QFont font = style;
  const QScreen* screen = QGuiApplication::primaryScreen();
  const double dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
  font.setPointSizeF(at * 72.0 / dpi);
  if (style.letterSpacingType() == QFont::AbsoluteSpacing) {
    font.setLetterSpacing(QFont::AbsoluteSpacing, style.letterSpacing() * at / base);
  }
  return font;
}

// The lines `text` takes in `font` at `width`.
int lineCount(const QString& text, const QFont& font, double width) {
  // Lines are created until the layout runs out of text, each given the full width; the count is
  // the result.
  QTextLayout layout(text, font);
  QTextOption option;
  // Breaking anywhere lets a long word split over lines, so the line count alone cannot see a word
  // that overflows; widestWordFits checks that.
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  int lines = 0;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    ++lines;
  }
  layout.endLayout();
  return lines;
}

// A word that is wider than the line on its own does not fit either.
bool widestWordFits(const QString& text, const QFont& font, double width) {
  const QFontMetricsF metrics(font);
  // Splits on runs of whitespace and drops empty pieces, so leading or doubled blanks give no
  // empty words.
  for (const QString& word : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
    if (metrics.horizontalAdvance(word) > width) return false;
  }
  return true;
}

}  // namespace

FitText::FitText(QString text, QFont style, std::optional<double> size, QColor colour, std::optional<int> maxLines,
                 QWidget* parent)
    : QWidget(parent), _text(std::move(text)), _style(std::move(style)), _size(size), _colour(std::move(colour)),
      _maxLines(maxLines) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  setAccessibleName(_text);
}

FitText::Choice FitText::choose(const QString& text, const QFont& style, std::optional<double> size, double width,
                                int maxLines, const std::function<void(double)>& tried) {
  // Tries whole pixel steps down from the base while they stay above 60% of it. For a base of 14
  // the floor is 8.4: sizes 14 to 9 are tried, and when none fits the result is {8, false}, a size
  // that was never tried.
  const double base = baseOf(size);
  const double floor = 0.6 * base;
  double at = base;
  while (at > floor) {
    if (tried) tried(at);
    const QFont font = scaledFont(style, size, at);
    // A size fits only when the text stays within the line limit and no single word is wider than
    // the line.
    if (lineCount(text, font, width) <= maxLines && widestWordFits(text, font, width)) return {at, true};
    at -= 1;
  }
  return {at, false};
}

void FitText::setText(const QString& text) {
  _text = text;
  setAccessibleName(text);
  // The height for a width depends on the text, so the layout must ask again.
  updateGeometry();
  update();
}

QFont FitText::fontAt(double size) const { return scaledFont(_style, _size, size); }

double FitText::shownSize() const {
  if (!_maxLines) return baseOf(_size);
  // Without a line limit the base size is shown unchanged; with one, the size is chosen for the
  // current width, at least 1.
  return choose(_text, _style, _size, std::max(1, width()), *_maxLines).size;
}

int FitText::heightForWidth(int width) const {
  const double at = _maxLines ? choose(_text, _style, _size, std::max(1, width), *_maxLines).size : baseOf(_size);
  const QFont font = fontAt(at);
  int lines = lineCount(_text, font, std::max(1, width));
  if (_maxLines) lines = std::min(lines, *_maxLines);
  // The line count is capped at the limit, and an empty text still takes the height of one line.
  return static_cast<int>(std::ceil(std::max(1, lines) * QFontMetricsF(font).lineSpacing()));
}

QSize FitText::sizeHint() const {
  const QFontMetricsF metrics(fontAt(baseOf(_size)));
  // The width hint is the whole text on one line at the base size. The height is taken for the
  // current width, or for 200 before the widget has a width.
  return {static_cast<int>(std::ceil(metrics.horizontalAdvance(_text))) + 1, heightForWidth(width() > 0 ? width() : 200)};
}

// The minimum height matches the 60% floor that choose steps down to.
QSize FitText::minimumSizeHint() const { return {0, static_cast<int>(std::ceil(QFontMetricsF(fontAt(baseOf(_size))).height() * 0.6))}; }

void FitText::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setPen(_colour);
  const double at = shownSize();
  const QFont font = fontAt(at);
  painter.setFont(font);
  QTextLayout layout(_text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  option.setTextDirection(layoutDirection());
  // Lines start on the reading side: the layout's own alignment does not turn with the direction.
  option.setAlignment(QStyle::visualAlignment(layoutDirection(), Qt::AlignLeft));
  layout.setTextOption(option);
  layout.beginLayout();
  const QFontMetricsF metrics(font);
  double y = 0;
  int shown = 0;
  // Without a line limit every line is laid out.
  const int limit = _maxLines.value_or(std::numeric_limits<int>::max());
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width());
    // The line after the limit is created and given its width but not positioned, and the drawing
    // loop below stops at `shown`.
    if (shown == limit) break;
    line.setPosition(QPointF(0, y));
    y += line.height();
    ++shown;
  }
  layout.endLayout();
  for (int i = 0; i < layout.lineCount() && i < shown; ++i) {
    const QTextLine line = layout.lineAt(i);
    const bool last = i == shown - 1;
    // The last shown line is cut when text follows it or when it is more than half a pixel wider
    // than the widget.
    const bool cut = last && (line.textStart() + line.textLength() < _text.size() ||
                              line.naturalTextWidth() > width() + 0.5);
    if (!cut) {
      line.draw(&painter, QPointF());
      continue;
    }
    const QString rest = _text.mid(line.textStart());
    // A cut line is redrawn from its own start as a single elided line, on the same baseline.
    painter.drawText(QPointF(0, line.y() + line.ascent()), metrics.elidedText(rest, Qt::ElideRight, width()));
  }
}

// ---- PanelSizeWatch ----

PanelSizeWatch::PanelSizeWatch(std::function<void()> onResize, QWidget* child, QWidget* parent)
    : QWidget(parent), _onResize(std::move(onResize)) {
  auto* layout = new QVBoxLayout(this);
  // Zero margins, so the child fills the watcher and takes every resize of it.
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(child);
  child->installEventFilter(this);
}

bool PanelSizeWatch::eventFilter(QObject* watched, QEvent* event) {
  // Only the child's resizes call back; the event is never consumed, so the child still handles
  // it.
  if (event->type() == QEvent::Resize && watched != this && _onResize) _onResize();
  return QWidget::eventFilter(watched, event);
}

}  // namespace ostrel::ui
