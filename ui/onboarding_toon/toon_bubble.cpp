/*
 * Lays out, paints and animates the mascot's speech bubble. layoutFor turns the parameters into a
 * geometry in the screen's coordinates, and the widget takes that geometry's area. paintEvent
 * draws the shape from bubblePainter and the text laid out by layText, at the same width layoutFor
 * measured with. A delay timer on the given time source sets _shown. apply then moves the opacity
 * and scale animations toward the targets that _shown and the layout's allowed flag give, and
 * setParams re-runs apply with animation.
 */
#include "ui/onboarding_toon/toon_bubble.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

#include "ui/theme/toon_curves.h"

namespace ostrel::ui {

namespace {

constexpr QRgb kInk = 0xFF1C2237;
constexpr QRgb kFill = 0xF7FFFFFF;
constexpr double kLineHeight = 1.22;

struct LaidText {
  std::unique_ptr<QTextLayout> layout;
  QSizeF size;
};

// The text laid out at most `maxWidth` wide, lines `fontSize` × 1.22 apart.
LaidText layText(const QString& text, double fontSize, double maxWidth, Qt::LayoutDirection direction) {
  LaidText laid{std::make_unique<QTextLayout>(text, ToonBubble::textFont(fontSize)), {}};
  QTextOption option;
  option.setWrapMode(QTextOption::WordWrap);
  option.setTextDirection(direction);
  laid.layout->setTextOption(option);
  const double lineHeight = fontSize * kLineHeight;
  double y = 0, widest = 0;
  laid.layout->beginLayout();
  for (QTextLine line = laid.layout->createLine(); line.isValid(); line = laid.layout->createLine()) {
    line.setLineWidth(std::max(1.0, maxWidth));
    // Each line sits centred in a slot of fontSize × 1.22, so the text's height is the line count
    // times that; three lines at size 15 give 54.9.
    line.setPosition(QPointF(0, y + (lineHeight - line.height()) / 2));
    widest = std::max(widest, line.naturalTextWidth());
    y += lineHeight;
  }
  laid.layout->endLayout();
  laid.size = {widest, y};
  return laid;
}

// The text's box inside the bubble; its key and, while the bubble may show,
// its accessibility text. The bubble paints the words.
class BubbleText final : public QWidget {
 public:
  using QWidget::QWidget;
};

}  // namespace

namespace bubblePainter {

QPainterPath shape(QRectF bubble, double anchorX, double tailBase) {
  QPainterPath body;
  body.addRoundedRect(bubble, 18, 18);
  const double bottom = bubble.bottom();
  QPainterPath tail;
  // The tail starts 1 above the bubble's bottom so its union with the body leaves no seam. Its tip
  // lies 16 below the bottom, which is the extra height in ToonBubbleLayout::area.
  tail.moveTo(tailBase - 11, bottom - 1);
  // The control point sits midway between base and tip, nudged 4 left when the tip is not to the
  // right of the base.
  const double controlX = (tailBase + anchorX) / 2 - (anchorX > tailBase ? 0 : 4);
  tail.quadTo(controlX, bottom + 5.6, anchorX, bottom + 16);
  tail.quadTo((anchorX + tailBase + 11) / 2, bottom + 3.2, tailBase + 11, bottom - 1);
  tail.closeSubpath();
  return body.united(tail);
}

void paint(QPainter& painter, QRectF bubble, double anchorX, double tailBase) {
  const QPainterPath path = shape(bubble, anchorX, tailBase);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  // A soft black shadow of elevation 6 from a copy 2 below.
  for (int i = 3; i >= 1; --i) {
    painter.setBrush(QColor(0, 0, 0, 14));
    QPainterPathStroker stroker;
    stroker.setWidth(i * 3);
    painter.drawPath(stroker.createStroke(path.translated(0, 2)).united(path.translated(0, 2)));
  }
  painter.setBrush(QColor::fromRgba(kFill));
  painter.drawPath(path);
  painter.restore();
}

}  // namespace bubblePainter

QFont ToonBubble::textFont(double fontSize) {
  QFont font;
  font.setPixelSize(std::max(1, qRound(fontSize)));
  font.setWeight(QFont::ExtraBold);
  font.setLetterSpacing(QFont::AbsoluteSpacing, 0);
  return font;
}

ToonBubbleLayout ToonBubble::layoutFor(const ToonBubbleParams& p) {
  ToonBubbleLayout l;
  const double s = p.s;
  // 1
  double c = std::min(0.6 * p.width, 270 * s);
  if (p.spot.limit) {
    const double f = p.frame.left() + *p.spot.limit * p.frame.width();
    c = std::min(c, p.spot.opensRight ? p.width - f - 12 : f - 12);
  }
  c = std::max(c, 140.0);
  l.limit = c;
  // 2
  const LaidText text = layText(p.text, p.fontSize, c - 28, p.direction);
  l.width = std::ceil(text.size.width()) + 28;
  l.height = std::ceil(text.size.height()) + 20;
  // 3
  l.anchorX = p.frame.left() + p.spot.x * p.frame.width();
  l.anchorY = p.frame.top() + p.spot.y * p.frame.height();
  // 4
  const double left = p.spot.opensRight ? l.anchorX - 18 * s : l.anchorX - l.width + 18 * s;
  l.left = std::clamp(left, 12.0, std::max(p.width - 12 - l.width, 12.0));
  // 5
  l.top = l.anchorY - 16 - l.height;
  // 6
  l.allowed = l.top >= p.minTop && l.anchorY <= p.maxAnchorY;
  // 7
  const double base = p.spot.opensRight ? l.anchorX + 10 * s : l.anchorX - 10 * s;
  // The tail's base sits 10 s toward the opening side of the anchor and is held 22 in from either
  // corner so it clears the rounding.
  l.tailBase = std::clamp(base, l.left + 22, l.left + std::max(l.width - 22, 22.0));
  return l;
}

ToonBubble::ToonBubble(ToonBubbleParams params, TimeSource& time, QWidget* parent)
    : QWidget(parent),
      _delay(time.createTimer()),
      _opacity(new QVariantAnimation(this)),
      _scale(new QVariantAnimation(this)),
      _text(new BubbleText(this)) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  _text->setObjectName("toon-bubble-text");
  _text->setAttribute(Qt::WA_TransparentForMouseEvents);
  _opacity->setStartValue(0.0);
  _opacity->setEndValue(0.0);
  _scale->setStartValue(0.35);
  _scale->setEndValue(0.35);
  for (QVariantAnimation* a : {_opacity, _scale}) {
    connect(a, &QVariantAnimation::valueChanged, this, [this] { update(); });
  }
  connect(_delay.get(), &Timer::timeout, this, [this] {
    _shown = true;
    apply(true);
  });
  _params = std::move(params);
  // A negative delay counts as zero. Until the timer fires, the bubble stays at opacity 0 and
  // scale 0.35.
  _delay->start(std::chrono::milliseconds(std::max(0, _params.delayMs)), true);
  apply(false);
}

ToonBubble::~ToonBubble() { _delay->stop(); }

void ToonBubble::setParams(ToonBubbleParams params) {
  _params = std::move(params);
  apply(true);
}

double ToonBubble::opacity() const { return _opacity->currentValue().toDouble(); }

// With reduced motion the bubble never grows, though the scale animation still runs.
double ToonBubble::scale() const { return _params.reducedMotion ? 1.0 : _scale->currentValue().toDouble(); }

void ToonBubble::apply(bool animate) {
  _layout = layoutFor(_params);
  setGeometry(_layout.area().toAlignedRect());
  _text->setGeometry(QRectF(14, 10, _layout.width - 28, _layout.height - 20).toAlignedRect());
  _text->setProperty("text", _params.text);
  // Read as its label while it may show; out of reach otherwise.
  setAccessibleName(_layout.allowed ? _params.semanticsLabel : QString());
  _text->setAccessibleName(_layout.allowed ? _params.text : QString());
  _text->setVisible(_layout.allowed);

  // The scale grows once the bubble is shown even when it is not allowed; only the opacity keeps
  // it hidden.
  const double opacity = _shown && _layout.allowed ? 1 : 0;
  const double scale = _shown ? 1 : 0.35;
  auto go = [animate](QVariantAnimation* a, double target, int ms, const QEasingCurve& curve) {
    // If the animation is already at the target or heading to it, it is left alone, so repeated
    // apply calls do not restart a fade in progress.
    const bool heading = a->state() == QAbstractAnimation::Running ? a->endValue().toDouble() == target
                                                                    : a->currentValue().toDouble() == target;
    if (heading) return;
    const double from = a->currentValue().toDouble();
    a->stop();
    // When animated, it continues from where it is. Otherwise a zero-length run that starts at the
    // target jumps straight there.
    a->setStartValue(animate ? from : target);
    a->setEndValue(target);
    a->setDuration(animate ? ms : 0);
    a->setEasingCurve(curve);
    if (animate) {
      a->start();
    } else {
      a->setCurrentTime(0);
    }
  };
  go(_opacity, opacity, _params.reducedMotion ? 250 : 180, QEasingCurve(QEasingCurve::Linear));
  go(_scale, scale, 470, toonCurves::overshoot());
  update();
}

void ToonBubble::paintEvent(QPaintEvent*) {
  if (opacity() <= 0) return;
  QPainter painter(this);
  painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
  painter.setOpacity(opacity());
  const QRectF bubble(0, 0, _layout.width, _layout.height);
  const double anchorX = _layout.anchorX - _layout.left;
  const double tailBase = _layout.tailBase - _layout.left;
  // Grows from the point of its bottom edge above the anchor.
  const QPointF origin(anchorX, _layout.height);
  painter.translate(origin);
  painter.scale(scale(), scale());
  painter.translate(-origin);
  bubblePainter::paint(painter, bubble, anchorX, tailBase);
  const LaidText text = layText(_params.text, _params.fontSize, _layout.limit - 28, _params.direction);
  painter.setPen(QColor::fromRgba(kInk));
  // Right to left, the lines are laid limit − 28 wide with the words at their right end, so the
  // drawing moves left by the unused width. For example, limit 234 and text 150 wide shift by 56,
  // leaving the words 14 in from the bubble's left.
  const double x = _params.direction == Qt::RightToLeft ? 14 + (_layout.width - 28 - std::ceil(text.size.width())) : 14;
  text.layout->draw(&painter, QPointF(x - (_params.direction == Qt::RightToLeft ? _layout.limit - 28 - std::ceil(text.size.width()) : 0), 10));
}

}  // namespace ostrel::ui
