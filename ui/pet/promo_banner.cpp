/*
 * Turns a backend message into a clickable promotional card. Free helpers pick its icon, format an
 * expiry countdown and cap text lengths, and PillLabel draws the rounded call-to-action label.
 * forMessage copies the message into a Content and passes it to the constructor, which lays out
 * icon, title, second line and pill in one row. With an expiry, a one-second timer from the shared
 * TimeSource calls redraw, which shows the countdown on the second line until it runs out and then
 * the subtitle. paintEvent draws the gradient card behind the children, and a left press released
 * inside the card runs onTap.
 */
#include "ui/pet/promo_banner.h"

#include <QHBoxLayout>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <cmath>

#include "ui/theme/pet_theme.h"
#include "ui/theme/widget_looks.h"
#include "ui/theme/wrapped_label.h"

namespace ostrel::ui {

Icon messageIcon(const QString& icon) {
  if (icon == QLatin1String("fire")) return Icon::flame;
  if (icon == QLatin1String("timer")) return Icon::stopwatch;
  return Icon::medal;
}

QString messageCountdown(qint64 expiresAt, qint64 now, const QString& prefix) {
  qint64 s = 0;
  // The builtin reports whether expiresAt minus now overflowed 64 bits; on overflow, or with less
  // than one whole second left, the result is empty so callers fall back to other text.
  if (__builtin_sub_overflow(expiresAt, now, &s) || s < 1) return {};
  // Worked example: s = 90061 gives d = 1, h = 3661 / 3600 = 1, m = 61 / 60 = 1, c = 1, so the day
  // branch below is taken.
  const qint64 d = s / 86400, h = (s % 86400) / 3600, m = (s % 3600) / 60, c = s % 60;
  if (d > 0) return prefix + QStringLiteral("%1д %2ч").arg(d).arg(h);
  // Reached only with no whole days; under an hour seconds replace hours, so s = 61 gives 1 and 1,
  // and s = 1 gives 0 and 1.
  if (h < 1) return prefix + QStringLiteral("%1мин %2сек").arg(m).arg(c);
  return prefix + QStringLiteral("%1ч %2мин").arg(h).arg(m);
}

QString boundedText(const QString& text, qsizetype maxChars) {
  if (text.size() <= maxChars) return text;
  // One place is kept for the ellipsis: a 10-character text with maxChars 5 keeps 4 characters
  // plus the ellipsis, 5 in all.
  qsizetype cut = std::max<qsizetype>(0, maxChars - 1);
  // A kept unit that opens a surrogate pair is dropped too, so the pair is never split and the
  // result is one shorter.
  if (cut > 0 && text.at(cut - 1).isHighSurrogate()) --cut;
  return text.left(cut) + QChar(0x2026);
}

PillLabel::PillLabel(QColor fill, int radius, QWidget* parent) : QLabel(parent), _fill(fill), _radius(radius) {
  setAttribute(Qt::WA_TranslucentBackground);
}

QString PillLabel::shownText() const {
  // Elides against the contents rect, so the margins are never counted as room for text.
  return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

QSize PillLabel::minimumSizeHint() const {
  // Room for the ellipsis at least; the rest of the text may be cut.
  const QMargins m = contentsMargins();
  const int least = m.left() + m.right() + fontMetrics().horizontalAdvance(QString(QChar(0x2026)));
  const QSize own = QLabel::minimumSizeHint();
  // The smaller of QLabel's hint and the ellipsis-only width lets a layout shrink the pill to just
  // the ellipsis, while the height hint stays QLabel's.
  return {std::min(own.width(), least), own.height()};
}

void PillLabel::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(_fill);
  // Keeps the corners within the height: a 36 px high pill with radius 20 draws with radius 18.
  const qreal r = std::min<qreal>(_radius, height() / 2.0);
  p.drawRoundedRect(QRectF(rect()), r, r);
  const QString shown = shownText();
  if (shown == text()) {
    // A widget allows one active painter at a time, so this one ends before QLabel paints the full
    // text over the fill.
    p.end();
    QLabel::paintEvent(event);
    return;
  }
  // In the text's own direction, as QLabel draws plain text.
  const Qt::LayoutDirection direction = text().isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
  p.setLayoutDirection(direction);
  p.setPen(palette().color(foregroundRole()));
  p.setFont(font());
  // Only elided text gets here: QLabel would draw the whole text, so the elided string is drawn
  // with the alignment mirrored for right-to-left text.
  p.drawText(contentsRect(), int(QStyle::visualAlignment(direction, alignment())), shown);
}

QColor PromoBanner::colorFromHex(const QString& hex, QColor fallback) {
  QString text = hex;
  // Only the first '#' is removed, wherever it stands, so "19#B895" parses while "##19B895" keeps
  // 7 characters and falls back.
  if (const qsizetype hash = text.indexOf('#'); hash >= 0) text.remove(hash, 1);
  text = text.trimmed();
  // Six digits get an opaque alpha byte in front: "19B895" becomes "FF19B895".
  if (text.size() == 6) text.prepend(QStringLiteral("FF"));
  if (text.size() != 8) return fallback;
  for (QChar ch : text) {
    const char16_t c = ch.unicode();
    // Each character is checked here, so a sign or a "0x" prefix that fills out the 8 characters
    // is refused before toUInt sees it.
    const bool hexDigit = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    if (!hexDigit) return fallback;
  }
  bool ok = false;
  const uint argb = text.toUInt(&ok, 16);
  return ok ? QColor::fromRgba(argb) : fallback;
}

PromoBanner* PromoBanner::forMessage(const AppMessage& message, std::function<void()> onTap, TimeSource& time,
                                     QWidget* parent) {
  Content content;
  content.icon = messageIcon(message.icon);
  // With fewer than two entries both ends keep Content's defaults; each end is parsed alone, so
  // one bad entry falls back only at its end, and entries past the second are not read.
  if (message.gradient.size() >= 2) {
    content.from = colorFromHex(message.gradient[0], QColor::fromRgba(kDefaultFrom));
    content.to = colorFromHex(message.gradient[1], QColor::fromRgba(kDefaultTo));
  }
  content.title = message.title;
  content.subtitle = message.body;
  content.ctaLabel = message.ctaLabel;
  content.onTap = std::move(onTap);
  content.expiresAt = message.expiresAt();
  return new PromoBanner(std::move(content), time, parent);
}

PromoBanner::PromoBanner(Content content, TimeSource& time, QWidget* parent)
    : QWidget(parent), _content(std::move(content)), _time(time) {
  setObjectName(QStringLiteral("promo-banner"));
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_TranslucentBackground);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
  row->setSpacing(0);

  auto* icon = new QLabel(this);
  icon->setObjectName(QStringLiteral("promo-icon"));
  icon->setFixedSize(32, 32);
  icon->setPixmap(iconPixmap(_content.icon, 32, Qt::white, 2.0));
  icon->setStyleSheet(QStringLiteral("background:transparent;"));
  row->addWidget(icon);
  // The title then starts at 16 padding + 32 icon + 14 spacing = 62 px.
  row->addSpacing(14);

  auto* column = new QVBoxLayout;
  column->setSpacing(0);
  // The column takes what the icon and the pill leave: its lines break inside
  // a word that is wider than that.
  auto* title = new WrappedLabel(this);
  title->setObjectName(QStringLiteral("promo-title"));
  title->setStyleSheet(QStringLiteral("color:white;font-size:16px;font-weight:700;background:transparent;"));
  title->setText(boundedText(_content.title, kTitleMaxChars));
  column->addWidget(title);
  column->addSpacing(2);
  _subtitle = new WrappedLabel(this);
  _subtitle->setObjectName(QStringLiteral("promo-subtitle"));
  _subtitle->setStyleSheet(
      QStringLiteral("color:white;font-size:%1;background:transparent;").arg(cssFontSize(12.5)));
  column->addWidget(_subtitle);
  // Stretch factor 1 gives the column all spare width, as the icon is fixed and the pill is capped
  // at kCtaMaxWidth.
  row->addLayout(column, 1);
  row->addSpacing(10);

  auto* cta = new PillLabel(Qt::white, 20, this);
  cta->setObjectName(QStringLiteral("promo-cta"));
  cta->setTextFormat(Qt::PlainText);
  cta->setText(boundedText(_content.ctaLabel, kCtaMaxChars));
  cta->setAlignment(Qt::AlignCenter);
  cta->setContentsMargins(14, 8, 14, 8);
  // About half of what the icon leaves in the smallest window; the column
  // takes the rest.
  cta->setMaximumWidth(kCtaMaxWidth);
  cta->setStyleSheet(QStringLiteral("background:transparent;color:%1;font-size:13px;font-weight:700;")
                         .arg(cssColor(_content.ctaColor)));
  row->addWidget(cta, 0, Qt::AlignVCenter);

  // Only a positive expiry starts the timer; otherwise ticking stays false and the second line is
  // set once.
  if (_content.expiresAt > 0) {
    _timer = _time.createTimer();
    connect(_timer.get(), &Timer::timeout, this, [this] { redraw(); });
    _timer->start(std::chrono::seconds(1));
  }
  // Fills the second line at once rather than after the first tick; it needs _subtitle, so it
  // comes last.
  redraw();
}

PromoBanner::~PromoBanner() {
  // Stopping the timer here removes its pending wake-up before the unique_ptr releases it.
  if (_timer) _timer->stop();
}

QString PromoBanner::secondLine() const {
  const QString countdown = messageCountdown(_content.expiresAt, _time.nowSeconds(), kBannerCountdownPrefix);
  return countdown.isEmpty() ? _content.subtitle : countdown;
}

bool PromoBanner::ticking() const { return _timer && _timer->isActive(); }

void PromoBanner::redraw() { _subtitle->setText(boundedText(secondLine(), kSecondLineMaxChars)); }

void PromoBanner::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient fill(QPointF(0, 0), QPointF(width(), height()));
  fill.setColorAt(0, _content.from);
  fill.setColorAt(1, _content.to);
  QPainterPath card;
  // Filling only this path leaves the pixels outside the corner arcs transparent.
  card.addRoundedRect(QRectF(rect()), kRadius, kRadius);
  p.fillPath(card, fill);
  if (_pressed) p.fillPath(card, QColor(255, 255, 255, 40));  // the press's ripple
}

void PromoBanner::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  _pressed = true;
  update();
}

void PromoBanner::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !_pressed) return QWidget::mouseReleaseEvent(event);
  _pressed = false;
  update();
  // Releasing outside the card cancels the tap, though the pressed look is still cleared; an empty
  // onTap is skipped.
  if (rect().contains(event->position().toPoint()) && _content.onTap) _content.onTap();
}

}  // namespace ostrel::ui
