/*
 * A remote-control button drawn through TvFocusable's face painter. It is a pill options.height
 * tall with a radius of half that and a 1.05 scale on focus. The label is centred, with an icon or
 * a rotating busy spinner placed before it. Busy removes the action and runs a looping 0–360°
 * animation that repaints on each step. setBusy, setLabel and setStyle keep the accessible texts,
 * the size hint and the painting in step.
 */
#include "ui/tv/tv_button.h"

#include <QFontMetrics>
#include <QPainter>

namespace ostrel::ui {

TvButton::TvButton(const QString& label, std::function<void()> action, TvButtonOptions options, QWidget* parent)
    : TvFocusable(nullptr, nullptr,
                  {.autofocus = options.autofocus, .radius = options.height / 2.0, .focusScale = 1.05,
                   .accessibleName = label},
                  parent),
      _label(label), _pressed(std::move(action)), _options(std::move(options)) {
  setFacePainter([this](QPainter& painter, const QRectF& face, bool focused) { paintFace(painter, face, focused); });
  // The key becomes the object name, so tests and focus handles can find the button; an empty key
  // leaves the name unset.
  if (!_options.key.isEmpty()) setObjectName(_options.key);
  setAccessibleDescription(toString(_options.style));
  setSizePolicy(_options.expand ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
  // One turn a second while busy.
  _spin.setStartValue(0.0);
  _spin.setEndValue(360.0);
  _spin.setDuration(1000);
  // A loop count of -1 makes the animation repeat until it is stopped.
  _spin.setLoopCount(-1);
  connect(&_spin, &QVariantAnimation::valueChanged, this, [this] { update(); });
  setBusy(_options.busy);
}

void TvButton::setBusy(bool busy) {
  _options.busy = busy;
  // Busy: inert, but the ring stays with the focus.
  if (busy) {
    // The stored action stays in _pressed, so clearing busy can restore it.
    setAction(nullptr);
    _spin.start();
  } else {
    setAction(_pressed);
    _spin.stop();
  }
  // updateGeometry is needed because the spinner changes the width sizeHint reports.
  updateGeometry();
  update();
}

void TvButton::setLabel(const QString& label) {
  _label = label;
  setAccessibleName(label);
  updateGeometry();
  update();
}

void TvButton::setStyle(TvButtonStyle style) {
  _options.style = style;
  setAccessibleDescription(toString(style));
  update();
}

QFont TvButton::labelFont() const {
  QFont bold = font();
  bold.setPixelSize(kLabelSize);
  bold.setWeight(QFont::Bold);
  return bold;
}

QSize TvButton::sizeHint() const {
  // The busy spinner takes the icon's place rather than adding to it.
  const int lead = (_options.busy ? kSpinnerSize : (_options.icon ? kIconSize : 0));
  const int content = (lead > 0 ? lead + kGap : 0) + QFontMetrics(labelFont()).horizontalAdvance(_label);
  // Two more pixels: the label's advance is rounded, and a whole label is never cut.
  return {2 * kPadding + content + 2 + 2 * kMargin, _options.height + 2 * kMargin};
}

// The minimum leaves out the label, so a layout may squeeze the button; paintFace then elides the
// label.
QSize TvButton::minimumSizeHint() const { return {2 * kPadding + 2 * kMargin, _options.height + 2 * kMargin}; }

void TvButton::paintFace(QPainter& painter, const QRectF& face, bool focused) const {
  const TvButtonColours colours = tvButtonColours(_options.style, focused);
  painter.fillRect(face, QColor::fromRgba(colours.background));
  const QColor content = QColor::fromRgba(colours.content);
  const QFont font = labelFont();
  const QFontMetrics metrics(font);
  const int lead = _options.busy ? kSpinnerSize : (_options.icon ? kIconSize : 0);
  const qreal room = face.width() - 2 * kPadding - (lead > 0 ? lead + kGap : 0);
  // The label is elided to the room left after the padding and the lead; negative room is clamped
  // to 0.
  const QString text = metrics.elidedText(_label, Qt::ElideRight, int(std::max<qreal>(0, room)));
  const qreal width = (lead > 0 ? lead + kGap : 0) + metrics.horizontalAdvance(text);
  // The content is centred, but it never starts closer than kPadding to the left edge, which is
  // where an elided label begins.
  qreal x = face.left() + std::max<qreal>(kPadding, (face.width() - width) / 2);
  const qreal midY = face.center().y();
  // Laid out from the left, drawn mirrored right to left: the mark stays before the label.
  const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
  const auto visual = [&](const QRectF& box) {
    // Mirrors a box about the face's centre: its new left is face.left + face.right − box.right.
    return rightToLeft ? QRectF(face.left() + face.right() - box.right(), box.top(), box.width(), box.height()) : box;
  };
  if (_options.busy) {
    painter.save();
    // Moves the origin to the spinner's centre, so the rotation turns it in place.
    painter.translate(visual(QRectF(x, midY, kSpinnerSize, 0)).center().x(), midY);
    painter.rotate(_spin.currentValue().toDouble());
    painter.setPen(QPen(content, 3, Qt::SolidLine, Qt::RoundCap));
    // Qt arc angles are in sixteenths of a degree, so this draws 270°. The 1.5 px inset keeps the
    // 3 px pen inside the spinner's square.
    painter.drawArc(QRectF(-kSpinnerSize / 2.0 + 1.5, -kSpinnerSize / 2.0 + 1.5, kSpinnerSize - 3, kSpinnerSize - 3),
                    0, 270 * 16);
    painter.restore();
    x += kSpinnerSize + kGap;
  } else if (_options.icon) {
    paintIcon(painter, visual(QRectF(x, midY - kIconSize / 2.0, kIconSize, kIconSize)), *_options.icon, content);
    x += kIconSize + kGap;
  }
  painter.setFont(font);
  painter.setPen(content);
  painter.drawText(visual(QRectF(x, face.top(), face.right() - x, face.height())),
                   (rightToLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute | Qt::AlignVCenter, text);
}

}  // namespace ostrel::ui
