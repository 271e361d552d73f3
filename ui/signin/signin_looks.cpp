/*
 * Builds the widgets and helpers the sign-in screens share. Labels from signInText keep their raw
 * text and line height as dynamic properties, and showParagraph turns them into escaped rich text.
 * A per-label event filter rewrites that text whenever the layout direction flips. PageScroll
 * sizes its page to the viewport width and to the height the page's layout needs there, and refits
 * on its own resizes and on the page's layout requests. SpinnerStatus places its spinner and label
 * by hand in resizeEvent and reports heights that match that placement. AccentGradientButton
 * paints its own gradient, focus ring and label, and hides the label while busy.
 */
#include "ui/signin/signin_looks.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QLayout>
#include <QLinearGradient>
#include <QPainter>
#include <algorithm>

#include "ui/theme/pet_theme.h"
#include "ui/theme/spinner.h"
#include "ui/theme/widget_looks.h"

namespace ostrel::ui {
namespace {

// The label's text as a paragraph of the given line height, escaped. Right to
// left the paragraph is one too, whatever its first letter: a line that opens
// with a Latin name ("iPhone: …") keeps to the reading side like the others.
QString paragraph(const QString& text, qreal lineHeight, Qt::LayoutDirection direction) {
  // Escaping comes first so any markup in the text stays literal; newlines become breaks only
  // afterwards, so the inserted tags are not escaped.
  QString escaped = text.toHtmlEscaped();
  escaped.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
  const QString dir = direction == Qt::RightToLeft ? QStringLiteral(" dir=\"rtl\"") : QString();
  // At a factor of 1.0 or below no style is added; left to right the escaped text then goes out
  // with no wrapper at all.
  if (lineHeight <= 1.0) return dir.isEmpty() ? escaped : QStringLiteral("<div%1>%2</div>").arg(dir, escaped);
  // The factor becomes a CSS percentage, e.g. 1.3 gives line-height:130%.
  return QStringLiteral("<div%1 style=\"line-height:%2%;\">%3</div>").arg(dir).arg(qRound(lineHeight * 100)).arg(escaped);
}

// Reads back the properties that signInText and setSignInText store, so the first build and every
// rebuild use the same text and height with the label's current direction.
void showParagraph(QLabel* label) {
  label->setText(paragraph(label->property("signInText").toString(), label->property("signInLineHeight").toReal(),
                           label->layoutDirection()));
}

// Writes the paragraph anew when the label's direction changes (the screen
// is built before it joins a right-to-left window).
class FollowsDirection final : public QObject {
 public:
  using QObject::QObject;
  // Returns false so the direction change still reaches the label.
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The cast holds because signInText installs this filter only on the label it creates.
    if (event->type() == QEvent::LayoutDirectionChange) showParagraph(static_cast<QLabel*>(watched));
    return false;
  }
};

}  // namespace

void paintSignInGradient(QWidget* widget) {
  QPainter painter(widget);
  // The gradient spans from the top edge to the widget's current height, so it stretches with the
  // widget on every paint.
  QLinearGradient fill(0, 0, 0, widget->height());
  fill.setColorAt(0, QColor::fromRgba(signInColors::gradientTop));
  fill.setColorAt(1, QColor::fromRgba(petColors::page));
  painter.fillRect(widget->rect(), fill);
}

QLabel* signInText(const QString& key, const QString& text, qreal px, int weight, QRgb colour, qreal lineHeight,
                   Qt::Alignment alignment, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(key);
  label->setWordWrap(true);
  // AlignTop is always added, so wrapped text stays at the top when the label is taller than its
  // text.
  label->setAlignment(alignment | Qt::AlignTop);
  // Rich text only for the line height; the text itself is escaped.
  label->setTextFormat(Qt::RichText);
  // Stored before showParagraph below reads it.
  label->setProperty("signInLineHeight", lineHeight);
  label->setFont(sizedFont(label, px, weight));
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, QColor::fromRgba(colour));
  label->setPalette(palette);
  // The colour goes into both the palette and a style sheet; the style sheet also clears the
  // background.
  label->setStyleSheet(QStringLiteral("background: transparent; color: %1;").arg(QColor::fromRgba(colour).name()));
  label->setAccessibleName(text);
  label->setProperty("signInText", text);
  showParagraph(label);
  // The filter is parented to the label, so it is destroyed along with it.
  label->installEventFilter(new FollowsDirection(label));
  return label;
}

void clearLayout(QLayout* layout) {
  // Taking item 0 until null comes back empties the layout from the front; each layout item is
  // deleted at once, its widget only later.
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      // Detaching the widget takes it off the screen and out of its parent right away, while
      // deleteLater keeps it alive until any handler still running on it has returned.
      widget->setParent(nullptr);
      widget->deleteLater();
    }
    delete item;
  }
}

// Updates the stored property as well, so a later direction change rebuilds the paragraph from the
// new text, not the old one.
void setSignInText(QLabel* label, const QString& text) {
  label->setAccessibleName(text);
  label->setProperty("signInText", text);
  showParagraph(label);
}

PageScroll::PageScroll(QWidget* parent) : QScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  // The area does not resize the page itself; refit sizes it, so the page can be taller than the
  // viewport and scroll.
  setWidgetResizable(false);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  viewport()->setAutoFillBackground(false);
}

void PageScroll::setPage(QWidget* page) {
  setWidget(page);
  page->setAutoFillBackground(false);  // setWidget turns it on; the page's own background shows through
  // The filter lets refit run on the page's own LayoutRequest events.
  page->installEventFilter(this);
  refit();
}

void PageScroll::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  refit();
}

bool PageScroll::eventFilter(QObject* watched, QEvent* event) {
  if (watched == widget() && event->type() == QEvent::LayoutRequest) refit();
  return QScrollArea::eventFilter(watched, event);
}

void PageScroll::refit() {
  QWidget* page = widget();
  if (page == nullptr) return;
  const QSize room = maximumViewportSize();
  // Height-for-width gives wrapped text the height it needs at exactly the viewport width. E.g. a
  // 400 × 600 viewport and a page that needs 900 at width 400 gives 400 × 900; a page that needs
  // 300 gives 400 × 600.
  const int needed = page->hasHeightForWidth() ? page->heightForWidth(room.width()) : page->sizeHint().height();
  page->resize(room.width(), std::max(room.height(), needed));
}

SpinnerStatus::SpinnerStatus(const QString& key, int spinnerSize, qreal stroke, QWidget* parent)
    : QWidget(parent), _label(new QLabel(this)), _spinner(new Spinner(QColor::fromRgba(petColors::accent), spinnerSize,
                                                                      stroke, this)) {
  _label->setObjectName(key);
  _label->setTextFormat(Qt::PlainText);
  _label->setWordWrap(true);
  _label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  _spinner->setObjectName(key + QStringLiteral("-spinner"));
  // Height-for-width lets the enclosing layout ask heightForWidth, so the line grows when the text
  // wraps.
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void SpinnerStatus::setText(const QString& text) {
  _label->setText(text);
  updateGeometry();
  // resizeEvent is called directly with null to place the children again now; the override never
  // reads its argument.
  resizeEvent(nullptr);
}

void SpinnerStatus::setSpinning(bool spinning) {
  _spinner->setVisible(spinning);
  updateGeometry();
  resizeEvent(nullptr);
}

// The width the spinner takes before the text, including the gap of 8; 0 while the spinner is
// hidden.
int SpinnerStatus::lead() const { return _spinner->isHidden() ? 0 : _spinner->width() + 8; }

int SpinnerStatus::heightForWidth(int width) const {
  // The text gets the width left after the lead, but at least 1; the height is the taller of the
  // wrapped text and the visible spinner.
  const int text = std::max(1, width - lead());
  return std::max(_label->heightForWidth(text), _spinner->isHidden() ? 0 : _spinner->height());
}

QSize SpinnerStatus::sizeHint() const {
  // The natural width is the text on one line plus 4 of slack, plus the lead.
  const int natural = _label->fontMetrics().horizontalAdvance(_label->text()) + 4 + lead();
  return {natural, heightForWidth(natural)};
}

QSize SpinnerStatus::minimumSizeHint() const { return {lead() + 40, _label->fontMetrics().height()}; }

void SpinnerStatus::resizeEvent(QResizeEvent*) {
  const int natural = _label->fontMetrics().horizontalAdvance(_label->text()) + 4;
  // The text block is no wider than one line of text and no wider than the room after the lead.
  // Text and lead are centred together; e.g. width 300, lead 28 and a text 120 wide give textWidth
  // 124 and x = (300 − 28 − 124) / 2 = 74.
  const int textWidth = std::max(1, std::min(natural, width() - lead()));
  const int x = (width() - lead() - textWidth) / 2;
  const int lineHeight = _label->fontMetrics().height();
  // The spinner stands before the text in reading order.
  const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
  // Right to left, the spinner sits after the text block at x + textWidth + 8; left to right it
  // sits at x, and the label shifts right by the lead.
  const int spinnerX = rightToLeft ? x + textWidth + 8 : x;
  // The spinner is centred on the first text line, clamped to 0 when it is taller than that line.
  _spinner->move(spinnerX, std::max(0, (lineHeight - _spinner->height()) / 2));
  _label->setGeometry(rightToLeft ? x : x + lead(), 0, textWidth, _label->heightForWidth(textWidth));
}

void SpinnerStatus::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // A direction change swaps the sides of spinner and text, so the children are placed again.
  if (event->type() == QEvent::LayoutDirectionChange) resizeEvent(nullptr);
}

AccentGradientButton::AccentGradientButton(const QString& label, QWidget* parent)
    : QPushButton(label, parent), _spinner(new Spinner(Qt::white, 22, 2.5, this)) {
  setFixedHeight(kHeight);
  setCursor(Qt::PointingHandCursor);
  setFont(sizedFont(this, 16, 800));
  // Stays hidden until setBusy(true).
  _spinner->hide();
  auto* shadow = new QGraphicsDropShadowEffect(this);
  QColor green = QColor::fromRgba(petColors::accent);
  // The shadow is the accent colour at 35% opacity.
  green.setAlphaF(0.35f);
  shadow->setColor(green);
  shadow->setBlurRadius(18);
  shadow->setOffset(0, 6);
  setGraphicsEffect(shadow);
}

void AccentGradientButton::setBusy(bool busy) {
  _busy = busy;
  _spinner->setVisible(busy);
  // Repainting makes paintEvent drop or restore the label to match the new state.
  update();
}

void AccentGradientButton::resizeEvent(QResizeEvent*) {
  // Keeps the spinner centred in the button at every size.
  _spinner->move((width() - _spinner->width()) / 2, (height() - _spinner->height()) / 2);
}

void AccentGradientButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The gradient runs horizontally, from the accent colour at the left edge to accentLight at the
  // right.
  QLinearGradient fill(0, 0, width(), 0);
  fill.setColorAt(0, QColor::fromRgba(petColors::accent));
  fill.setColorAt(1, QColor::fromRgba(signInColors::accentLight));
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  painter.drawRoundedRect(QRectF(rect()), kRadius, kRadius);
  // The focus ring is inset by 1 with a radius 1 smaller, so the 2-wide pen stays inside the
  // rounded shape.
  if (hasFocus()) {
    painter.setPen(QPen(QColor::fromRgba(petColors::darkAccent), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), kRadius - 1, kRadius - 1);
  }
  // While busy only the background and the focus ring are drawn; the spinner child shows in place
  // of the label.
  if (_busy) return;
  painter.setPen(Qt::white);
  painter.setFont(font());
  // Keeps 12 of padding on each side; a long label wraps within the fixed height.
  painter.drawText(rect().adjusted(12, 0, -12, 0), Qt::AlignCenter | Qt::TextWordWrap, text());
}

}  // namespace ostrel::ui
