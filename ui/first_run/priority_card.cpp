/*
 * Draws one priority answer as a rounded card whose border colour, border width and fill blend
 * from plain to selected by _highlight, a value from 0 to 1 that _change eases over kAnimationMs.
 * In setSelected the selected flag, the "selected" property and the indicator pixmap switch at
 * once, and only the painted highlight lags behind. A card built selected starts fully highlighted
 * and does not animate.
 */
#include "ui/first_run/priority_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include "ui/foundation/flag_font.h"
#include "ui/foundation/icons.h"
#include "ui/theme/pet_theme.h"
#include "ui/theme/widget_looks.h"

namespace ostrel::ui {

PriorityCardButton::PriorityCardButton(const QString& key, const QString& emoji, const QString& label,
                                       bool selected, QWidget* parent)
    : QAbstractButton(parent), _key(key), _selected(selected), _highlight(selected ? 1 : 0) {
  setObjectName(QStringLiteral("first-run-priority-") + key);
  setProperty("selected", selected);
  setAccessibleName(label);
  setCursor(Qt::PointingHandCursor);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 14, 16, 14);
  row->setSpacing(14);
  // The emoji in a label of its own: the text font lacks some of them.
  _emoji = plainLabel(this, "emoji");
  _emoji->setText(emoji);
  // The colour emoji font first: the text font has a plain ▶ and ⚡ of its own.
  QFont emojiFont = withFlagFont(sizedFont(_emoji, 22, QFont::Normal));
  emojiFont.setFamilies(QStringList{QFont::substitute(QString::fromLatin1(kFlagFontFamily))} + emojiFont.families());
  _emoji->setFont(emojiFont);
  row->addWidget(_emoji);
  QLabel* name = plainLabel(this, "name", QStringLiteral("color:%1;").arg(cssColor(QColor::fromRgba(petColors::ink))));
  name->setText(label);
  name->setWordWrap(true);
  name->setFont(sizedFont(name, 15.5, QFont::Bold));
  row->addWidget(name, 1);
  _indicator = plainLabel(this, "indicator");
  _indicator->setFixedSize(24, 24);
  row->addWidget(_indicator);
  // The labels ignore the mouse, so a press anywhere on the card reaches the button and makes its
  // click.
  for (QLabel* l : findChildren<QLabel*>()) l->setAttribute(Qt::WA_TransparentForMouseEvents);
  showIndicator();

  _change.setDuration(kAnimationMs);
  connect(&_change, &QVariantAnimation::valueChanged, this, [this](const QVariant& t) {
    _highlight = t.toDouble();
    update();
  });
}

void PriorityCardButton::setSelected(bool selected) {
  // An unchanged value returns early, so no animation is restarted.
  if (selected == _selected) return;
  _selected = selected;
  setProperty("selected", selected);
  showIndicator();
  _change.stop();
  // Starting from the current _highlight rather than from 0 or 1 makes a quick second toggle ease
  // back from wherever the first one stopped.
  _change.setStartValue(_highlight);
  _change.setEndValue(selected ? 1.0 : 0.0);
  _change.start();
}

void PriorityCardButton::showIndicator() {
  _indicator->setProperty("checked", _selected);
  _indicator->setPixmap(iconPixmap(_selected ? Icon::checkCircle : Icon::circle, 24,
                                   QColor::fromRgba(_selected ? kSelectedBorder : petColors::faint),
                                   devicePixelRatioF()));
}

void PriorityCardButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The pen widens from 1 to 1.5 px with the highlight and the rect is inset by half the pen, so
  // the stroke stays inside the widget: at _highlight 0.5 the pen is 1.25 px and the inset 0.625
  // px.
  const qreal line = 1 + 0.5 * _highlight;
  painter.setPen(QPen(mixColor(QColor::fromRgba(kBorder), QColor::fromRgba(kSelectedBorder), _highlight), line));
  painter.setBrush(mixColor(Qt::white, QColor::fromRgba(kSelectedFill), _highlight));
  painter.drawRoundedRect(QRectF(rect()).adjusted(line / 2, line / 2, -line / 2, -line / 2), 16, 16);
}

}  // namespace ostrel::ui
