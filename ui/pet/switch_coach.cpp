/*
 * Builds a small overlay bubble with a diamond pointer around a word-wrapped rich-text label, and
 * keeps it placed against an anchor widget. The constructor sizes the widget from the label's
 * measured height, watches the anchor and each of its ancestors below the parent, then places
 * itself. follow() computes the position again whenever a watched widget moves or resizes, or when
 * the layout direction flips. paintEvent fills the bubble and the diamond as one shape, and a
 * press runs the tap callback.
 */
#include "ui/pet/switch_coach.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace ostrel::ui {
namespace {

// Padding between the bubble's edge and the text; twice kPadX comes off the width, so the text is
// 210 - 28 = 182 px wide.
constexpr int kPadX = 14;
constexpr int kPadY = 11;

}  // namespace

// Splits at the symbol, escapes each piece, and joins the pieces with the styled symbol, so only
// the symbols are green. For example, "Tap ↻ now" gives the pieces "Tap " and " now" with one
// green span between them.
QString SwitchCoach::richText(const QString& text) {
  const QString symbol = QStringLiteral("↻");
  QStringList pieces;
  // Escaping before the join shows any "<" or "&" in the text literally, while the inserted spans
  // stay markup.
  for (const QString& piece : text.split(symbol)) pieces << piece.toHtmlEscaped();
  const QString green = QStringLiteral("<span style=\"color:%1;font-weight:800;\">%2</span>")
                            .arg(QColor::fromRgba(kSymbolColor).name(), symbol);
  return QStringLiteral("<span style=\"color:#FFFFFF;\">%1</span>").arg(pieces.join(green));
}

SwitchCoach::SwitchCoach(QWidget* anchor, const QString& text, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), _anchor(anchor), _onTap(std::move(onTap)) {
  setObjectName(QStringLiteral("pet-switch-coach"));
  setAttribute(Qt::WA_TranslucentBackground);
  _label = new QLabel(this);
  _label->setObjectName(QStringLiteral("pet-switch-coach-text"));
  _label->setTextFormat(Qt::RichText);
  _label->setWordWrap(true);
  _label->setText(richText(text));
  _label->setStyleSheet(QStringLiteral("font-size:13px;font-weight:600;background:transparent;"));
  // Presses over the text then reach the coach's mousePressEvent rather than the label.
  _label->setAttribute(Qt::WA_TransparentForMouseEvents);
  const int textWidth = kWidth - 2 * kPadX;
  // Measured in the font it is drawn with: the style sheets above and its own
  // apply when it is polished, and a wider font takes more lines.
  _label->ensurePolished();
  // Height of the wrapped text at 182 px, so a longer translation grows the bubble downward.
  const int textHeight = _label->heightForWidth(textWidth);
  _label->setGeometry(kPadX, kDiamondRise + kPadY, textWidth, textHeight);
  // Total height is the diamond's rise plus both paddings plus the text: with 36 px of text, 6 +
  // 22 + 36 = 64.
  resize(kWidth, kDiamondRise + kPadY * 2 + textHeight);
  auto* shadow = new QGraphicsDropShadowEffect(this);
  shadow->setColor(QColor(0, 0, 0, 70));
  shadow->setBlurRadius(18);
  shadow->setOffset(0, 4);
  setGraphicsEffect(shadow);
  // Moves of the anchor or of anything holding it (the page's scrolling) move the coach.
  for (QWidget* w = anchor; w != nullptr && w != parent; w = w->parentWidget()) w->installEventFilter(this);
  follow();
}

QRect SwitchCoach::bubbleRect() const { return {0, kDiamondRise, width(), height() - kDiamondRise}; }

void SwitchCoach::follow() {
  // The anchor pointer becomes null once the anchor is destroyed; the coach then stays where it
  // last was.
  if (!_anchor || !parentWidget()) return;
  if (isRightToLeft()) {
    const QPoint corner = _anchor->mapTo(parentWidget(), QPoint(0, _anchor->height()));
    // The left edge goes 4 px left of the anchor's left side. y is lowered by the rise so the
    // bubble's top, not the diamond's tip, lands 8 px below the anchor.
    move(corner.x() - kRightOfAnchor, corner.y() + kBelowAnchor - kDiamondRise);
    return;
  }
  const QPoint corner = _anchor->mapTo(parentWidget(), QPoint(_anchor->width(), _anchor->height()));
  // The right edge goes 4 px past the anchor's right side: an anchor corner at (300, 50) gives
  // move(94, 52).
  move(corner.x() + kRightOfAnchor - kWidth, corner.y() + kBelowAnchor - kDiamondRise);
}

void SwitchCoach::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::LayoutDirectionChange) {
    follow();
    // Repaints because the diamond changes sides with the direction.
    update();
  }
}

bool SwitchCoach::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Move || event->type() == QEvent::Resize) follow();
  // The base result is returned, so the watched widgets still get their own move and resize
  // events.
  return QWidget::eventFilter(watched, event);
}

void SwitchCoach::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor dark = QColor::fromRgba(kColor);
  QPainterPath bubble;
  bubble.addRoundedRect(QRectF(bubbleRect()), kRadius, kRadius);
  // The diamond near the top right corner (left right to left), its upper
  // half above the bubble, pointing at the ring.
  const qreal fromEnd = kRightOfAnchor + (_anchor ? _anchor->width() / 2.0 : 20.0);
  const qreal cx = isRightToLeft() ? fromEnd : width() - fromEnd;
  const qreal r = kDiamondRise;
  QPainterPath diamond;
  diamond.moveTo(cx, 0);
  diamond.lineTo(cx + r, r);
  diamond.lineTo(cx, 2 * r);
  diamond.lineTo(cx - r, r);
  diamond.closeSubpath();
  // One fill of the union leaves no seam where the diamond's lower half overlaps the bubble.
  painter.fillPath(bubble.united(diamond), dark);
}

void SwitchCoach::mousePressEvent(QMouseEvent* event) {
  // Accepting the press stops it from reaching the widgets beneath the overlay.
  event->accept();
  if (_onTap) _onTap();
}

}  // namespace ostrel::ui
