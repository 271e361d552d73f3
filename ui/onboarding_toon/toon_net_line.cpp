/*
 * Lays out a capsule holding a ToonNetDot and two labels stacked in one grid cell. The dot and
 * text colours come from the line's alarm and finding. setLine either restyles the current text in
 * place or, on a new finding, copies the old text into the hidden label and runs a 0 to 1
 * animation that raises the new text's alpha while lowering the old one's. The height follows the
 * width through the layout, so wrapped text makes the capsule taller.
 */
#include "ui/onboarding_toon/toon_net_line.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVariantAnimation>
#include <algorithm>

#include "ui/onboarding_toon/toon_net_dot.h"
#include "ui/theme/toon_buttons.h"
#include "ui/theme/widget_looks.h"

namespace ostrel::ui {
namespace {

// A text fading in or out: its colour at `opacity` (an opacity effect here
// would sit inside the panel layer's own, and Qt does not draw nested effects).
void tint(QLabel* label, QColor colour, double opacity) {
  // Scales the colour's existing alpha: an alpha of 0.8 at opacity 0.5 becomes 0.4. The clamp
  // keeps out-of-range values within 0 to 1.
  colour.setAlphaF(colour.alphaF() * std::clamp(opacity, 0.0, 1.0));
  label->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(cssColor(colour)));
}

}  // namespace

ToonNetLine::ToonNetLine(OnboardingNetworkLine line, const QString& text, ToonPalette palette, double textScale,
                         TimeSource& time, QWidget* parent)
    : QWidget(parent),
      _line(line),
      _palette(palette),
      _fontSize(std::min(textScale * 14, 22.0)),
      _fade(new QVariantAnimation(this)) {
  setObjectName(QStringLiteral("toon-network"));
  // One container for screen readers: the line is read as its text.
  setAccessibleName(text);
  QSizePolicy policy(QSizePolicy::Maximum, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 7, 14, 7);
  row->setSpacing(8);
  // The dot pulses only while the finding is checking.
  _dot = new ToonNetDot(dotColour(), _line.finding() == OnboardingNetworkFinding::checking, time, this);
  row->addWidget(_dot, 0, Qt::AlignVCenter);
  // The new text over the old one at the start edge, so that they cross-fade.
  auto* texts = new QGridLayout;
  texts->setContentsMargins(0, 0, 0, 0);
  // Both labels go into cell (0, 0) so they overlap; _text is created second, so it sits above
  // _oldText.
  for (QLabel** label : {&_oldText, &_text}) {
    *label = plainLabel(this, "toon-network-text");
    (*label)->setWordWrap(true);
    texts->addWidget(*label, 0, 0, Qt::AlignVCenter);
  }
  _oldText->setObjectName(QStringLiteral("toon-network-text-old"));
  _oldText->hide();
  _text->setText(text);
  style(_text);
  row->addLayout(texts, 1);

  _fade->setDuration(kFadeMs);
  _fade->setStartValue(0.0);
  _fade->setEndValue(1.0);
  connect(_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    const double shown = value.toDouble();
    tint(_text, textColour(), shown);
    tint(_oldText, _oldColour, 1.0 - shown);
    // The old label is hidden once the fade reaches 1, so it takes no space or paint after the
    // cross-fade.
    _oldText->setVisible(shown < 1.0);
  });
}

QString ToonNetLine::text() const { return _text->text(); }

QSize ToonNetLine::sizeHint() const {
  const QMargins margins = layout()->contentsMargins();
  // The width is margins plus dot plus spacing plus the text's one-line advance. The height then
  // comes from heightForWidth at that width, so it matches what the layout would give.
  const int textWidth = _text->fontMetrics().horizontalAdvance(_text->text()) + 2;
  const int width = margins.left() + _dot->sizeHint().width() + layout()->spacing() + textWidth + margins.right();
  return {width, heightForWidth(width)};
}

// Used by the size policy set in the constructor: a narrower width wraps the labels, and the
// layout reports the taller total.
int ToonNetLine::heightForWidth(int width) const { return layout()->totalHeightForWidth(width); }

QColor ToonNetLine::dotColour() const {
  // Alarm wins over the finding; checking uses the accent colour, and every other finding uses
  // green.
  if (_line.alarm()) return _palette.error();
  if (_line.finding() == OnboardingNetworkFinding::checking) return _palette.accent();
  return QColor::fromRgba(kSafeGreen);
}

QColor ToonNetLine::textColour() const { return _line.alarm() ? _palette.error() : _palette.body(); }

void ToonNetLine::style(QLabel* label) const {
  tint(label, textColour(), 1.0);
  label->setFont(toonFont(_fontSize, QFont::DemiBold));
}

void ToonNetLine::setLine(OnboardingNetworkLine line, const QString& text) {
  // Compared before _line is replaced.
  const bool newFinding = line.finding() != _line.finding();
  // Taken from the outgoing line, so the old text fades out in its previous colour.
  _oldColour = textColour();
  _line = line;
  setAccessibleName(text);
  _dot->setColour(dotColour());
  _dot->setActive(_line.finding() == OnboardingNetworkFinding::checking);
  if (!newFinding) {
    _text->setText(text);
    style(_text);
    return;
  }
  _oldText->setText(_text->text());
  _oldText->setFont(_text->font());
  // The old copy starts fully opaque, where the new text was.
  tint(_oldText, _oldColour, 1.0);
  _text->setText(text);
  style(_text);
  // A running fade is stopped so the restart begins again from 0, and the new text is made
  // transparent at once so it does not flash at full strength before the first value arrives.
  _fade->stop();
  tint(_text, textColour(), 0.0);
  _oldText->show();
  _fade->start();
}

void ToonNetLine::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  // The fill depends on whether the palette is dark.
  painter.setBrush(_palette.dark() ? QColor::fromRgba(0x14FFFFFF) : QColor::fromRgba(0x0F14181F));
  const QRectF capsule(0, 0, width(), height());
  // Half the height, capped at 18: a 30 px line gets 15, while a taller wrapped line keeps 18 px
  // corners.
  const double radius = std::min(capsule.height() / 2, 18.0);
  painter.drawRoundedRect(capsule, radius, radius);
}

}  // namespace ostrel::ui
