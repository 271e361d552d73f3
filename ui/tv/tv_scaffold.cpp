/*
 * Builds TV page widgets. TvScaffold lays out an optional title label and a body in one padded
 * column, and paints a diagonal gradient behind both at whatever size it has when painted.
 * tvScrollArea wraps content in a transparent scroll area that scrolls up and down only. TvQr sets
 * a QR code on a white rounded card, with an optional caption under it. Each widget builds its
 * children and layouts once, in its constructor or call.
 */
#include "ui/tv/tv_scaffold.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ui/foundation/qr_code_view.h"
#include "ui/tv/tv_look.h"
#include "ui/tv/tv_text.h"

namespace ostrel::ui {
TvScaffold::TvScaffold(const QString& title, QWidget* body, QWidget* parent) : QWidget(parent), _body(body) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(kSidePadding, kEndPadding, kSidePadding, kEndPadding);
  column->setSpacing(0);
  if (!title.isEmpty()) {
    // The title does not wrap, so it always takes a single line.
    _title = tvText(this, QStringLiteral("tv-title"), title, 34, QFont::ExtraBold, 0xFFFFFFFF, false);
    column->addWidget(_title);
    column->addSpacing(18);
  }
  // Stretch 1 gives the body all the height left after the title and its 18 px gap.
  column->addWidget(_body, 1);
}

void TvScaffold::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Corner to corner, so on a 1280 × 720 page the gradient runs along the diagonal.
  QLinearGradient fill(rect().topLeft(), rect().bottomRight());
  fill.setColorAt(0, QColor::fromRgba(tvColors::gradientTop));
  fill.setColorAt(1, QColor::fromRgba(tvColors::page));
  painter.fillRect(rect(), fill);
}

QScrollArea* tvScrollArea(QWidget* content, QWidget* parent) {
  auto* scroll = new QScrollArea(parent);
  scroll->setFrameShape(QFrame::NoFrame);
  // The content follows the viewport's width. With the horizontal bar off, wide content wraps
  // instead of scrolling sideways.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  scroll->viewport()->setAutoFillBackground(false);
  scroll->setWidget(content);
  content->setAutoFillBackground(false);  // setWidget fills it
  return scroll;
}

TvQr::TvQr(const QString& data, int size, const QString& caption, QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  auto* card = new QWidget(this);
  card->setObjectName(QStringLiteral("tv-qr-card"));
  card->setAttribute(Qt::WA_StyledBackground);
  card->setStyleSheet(QStringLiteral("QWidget#tv-qr-card { background:#FFFFFF; border-radius:18px; }"));
  auto* inside = new QVBoxLayout(card);
  inside->setContentsMargins(12, 12, 12, 12);
  _code = new QrCodeView(data, size, data, QStringLiteral("tv-qr:") + data, card);
  inside->addWidget(_code);
  // Centred rather than stretched, so the card stays the size of the code plus its 12 px inset.
  column->addWidget(card, 0, Qt::AlignHCenter);
  if (!caption.isEmpty()) {
    auto* text = tvText(this, QStringLiteral("tv-qr-caption"), caption, 16, QFont::Normal, tvColors::secondaryText);
    text->setAlignment(Qt::AlignHCenter);
    column->addWidget(text);
  }
}

}  // namespace ostrel::ui
