#include "ui/tv/tv_scaffold.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/foundation/qr_code_view.h"
#include "ui/tv/tv_look.h"

namespace ostrel::ui {
namespace {

QLabel* plainText(QWidget* parent, const QString& text, int px, QFont::Weight weight, QRgb colour) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  QFont font = label->font();
  font.setPixelSize(px);
  font.setWeight(weight);
  label->setFont(font);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, QColor::fromRgba(colour));
  label->setPalette(palette);
  label->setStyleSheet(QStringLiteral("background:transparent;color:%1;").arg(QColor::fromRgba(colour).name()));
  return label;
}

}  // namespace

TvScaffold::TvScaffold(const QString& title, QWidget* body, QWidget* parent) : QWidget(parent), _body(body) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(kSidePadding, kEndPadding, kSidePadding, kEndPadding);
  column->setSpacing(0);
  if (!title.isEmpty()) {
    _title = plainText(this, title, 34, QFont::ExtraBold, 0xFFFFFFFF);
    _title->setObjectName(QStringLiteral("tv-title"));
    column->addWidget(_title);
    column->addSpacing(18);
  }
  column->addWidget(_body, 1);
}

void TvScaffold::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QLinearGradient fill(rect().topLeft(), rect().bottomRight());
  fill.setColorAt(0, QColor::fromRgba(tvColors::gradientTop));
  fill.setColorAt(1, QColor::fromRgba(tvColors::page));
  painter.fillRect(rect(), fill);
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
  column->addWidget(card, 0, Qt::AlignHCenter);
  if (!caption.isEmpty()) {
    auto* text = plainText(this, caption, 16, QFont::Normal, tvColors::secondaryText);
    text->setObjectName(QStringLiteral("tv-qr-caption"));
    text->setAlignment(Qt::AlignHCenter);
    text->setWordWrap(true);
    column->addWidget(text);
  }
}

}  // namespace ostrel::ui
