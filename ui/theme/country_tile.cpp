/*
 * Builds a country row as a button whose state lives in dynamic properties. The constructor lays
 * out the flag, the name and, for the chosen tile, a check label, and tags the tile with its code
 * and selection. It then lets clicks pass through the labels to the button. The paint event reads
 * "selected" back to choose the border and fill.
 */
#include "ui/theme/country_tile.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include "ui/foundation/icons.h"

namespace ostrel::ui {

CountryTile::CountryTile(const QString& code, const QString& flag, const QString& name, bool selected,
                         QWidget* parent)
    : QAbstractButton(parent) {
  setObjectName(QStringLiteral("country-tile-") + code);
  setProperty("code", code);
  // selected() and the paint event read this property. The check label, though, is added only
  // here, at construction.
  setProperty("selected", selected);
  setAccessibleName(name);
  setCursor(Qt::PointingHandCursor);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(14, 11, 14, 11);
  row->setSpacing(12);
  auto* flagLabel = new QLabel(flag, this);
  flagLabel->setObjectName(QStringLiteral("flag"));
  flagLabel->setTextFormat(Qt::PlainText);
  flagLabel->setStyleSheet(QStringLiteral("font-size:22px;background:transparent;"));
  row->addWidget(flagLabel);
  auto* title = new QLabel(name, this);
  title->setObjectName(QStringLiteral("name"));
  title->setTextFormat(Qt::PlainText);
  title->setStyleSheet(QStringLiteral("color:#22364A;font-size:15px;font-weight:600;background:transparent;"));
  row->addWidget(title, 1);
  if (selected) {
    auto* check = new QLabel(this);
    check->setObjectName(QStringLiteral("check"));
    check->setPixmap(iconPixmap(Icon::check, 20, QColor::fromRgba(kCheck), devicePixelRatioF()));
    row->addWidget(check);
  }
  // The tile takes every click, wherever on it.
  for (QLabel* label : findChildren<QLabel*>()) label->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CountryTile::paintEvent(QPaintEvent*) {
  const bool chosen = selected();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal width = chosen ? 1.5 : 1.0;
  painter.setPen(QPen(QColor::fromRgba(chosen ? kSelectedBorder : kBorder), width));
  painter.setBrush(QColor::fromRgba(chosen ? kSelectedFill : 0xFFFFFFFF));
  // The rectangle is inset by half the pen width so the whole stroke stays inside the widget: 0.75
  // for the chosen tile's 1.5 pen.
  painter.drawRoundedRect(QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2), 14, 14);
}

}  // namespace ostrel::ui
