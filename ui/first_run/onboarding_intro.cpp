/*
 * Draws the onboarding intro. Each page is a scrolling column holding a picture on a white glow, a
 * title and a body, and is re-laid from introPageLayout on every resize. Page dots ease the
 * widening of the current dot, and a cloud drifts across in an endless loop. Pictures load through
 * introPicture, which caches them in QPixmapCache under the asset name. The page writes
 * PageGlow::side in resizeEvent before it paints, and the dots move only when setCurrent is
 * called.
 */
#include "ui/first_run/onboarding_intro.h"

#include <QLabel>
#include <QPainter>
#include <QPixmapCache>
#include <QScrollArea>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "ui/first_run/first_run_looks.h"
#include "ui/first_run/intro_page_layout.h"
#include "ui/foundation/assets.h"
#include "ui/theme/pet_theme.h"
#include "ui/theme/widget_looks.h"

namespace ostrel::ui {
namespace {

// Opaque ARGB; the colour a dot reaches at full width.
constexpr QRgb kGreen = 0xFF19B895;
constexpr int kSideMargin = 24;
constexpr int kCloudWidth = 110;
constexpr int kCloudHeight = 66;

// The picture centred on a round white glow as wide as the widget.
class PageGlow final : public QWidget {
 public:
  PageGlow(QString asset, QWidget* parent) : QWidget(parent), _asset(std::move(asset)) {
    setObjectName(QStringLiteral("first-run-page-glow"));
  }
  // The picture's side in pixels, written by IntroPage::resizeEvent; while it is 0, paintEvent
  // draws only the glow.
  double side = 0;

 protected:
  void paintEvent(QPaintEvent*) override {
    paintSoftGlow(*this, QRectF(rect()));
    // Fetched from the cache on each paint, keyed on the asset path.
    const QPixmap picture = introPicture(_asset);
    if (picture.isNull() || side <= 0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPointF c = QRectF(rect()).center();
    // A square of `side` centred in the widget, scaled from the whole pixmap.
    painter.drawPixmap(QRectF(c.x() - side / 2, c.y() - side / 2, side, side), picture, QRectF(picture.rect()));
  }

 private:
  QString _asset;
};

}  // namespace

QPixmap introPicture(const QString& asset) {
  QPixmap picture;
  // The cache key is the asset name, not the resolved file. A failed load is not cached, so it is
  // tried again on the next call.
  if (QPixmapCache::find(asset, &picture)) return picture;
  const QString file = assetPath(asset);
  // Gives a null pixmap when the asset cannot be found or loaded; painters check isNull.
  if (file.isEmpty() || !picture.load(file)) return {};
  QPixmapCache::insert(asset, picture);
  return picture;
}

IntroPage::IntroPage(IntroPageContent content, int topRoom, int bottomRoom, QWidget* parent)
    : QWidget(parent), _content(std::move(content)), _topRoom(topRoom), _bottomRoom(bottomRoom) {
  setObjectName(QStringLiteral("first-run-page"));
  _scroll = plainScrollArea(this);
  _column = new QWidget;
  _column->setObjectName(QStringLiteral("first-run-page-column"));
  _layout = new QVBoxLayout(_column);
  _layout->setSpacing(0);
  // Stretch 3 above and 4 below puts the column a little above the middle; resizeEvent sets both
  // to 0 when compact.
  _layout->addStretch(3);
  _glow = new PageGlow(_content.image, _column);
  _layout->addWidget(_glow, 0, Qt::AlignHCenter);
  // A fixed-height spacer kept as a member, so resizeEvent can change the gap to 12 or 18.
  _gap = new QSpacerItem(0, 18, QSizePolicy::Minimum, QSizePolicy::Fixed);
  _layout->addSpacerItem(_gap);
  _layout->addWidget(firstRunLabel(_column, "first-run-page-title", _content.title, 28, QFont::Black,
                                   petColors::ink, Qt::AlignHCenter));
  _layout->addSpacing(10);
  _layout->addWidget(firstRunLabel(_column, "first-run-page-body", _content.body, 16, QFont::Normal,
                                   petColors::secondaryInk, Qt::AlignHCenter));
  // This must stay the last item, since resizeEvent sets the stretch at index count() − 1.
  _layout->addStretch(4);
  _scroll->setWidget(_column);
  _column->setAutoFillBackground(false);
}

// The static_cast holds because the constructor always builds _glow as a PageGlow.
double IntroPage::pictureSide() const { return static_cast<PageGlow*>(_glow)->side; }

void IntroPage::resizeEvent(QResizeEvent*) {
  const IntroPageLayout layout = introPageLayout(height());
  _compact = layout.compact;
  // The glow is rounded to whole pixels for its fixed size, while the picture side stays
  // fractional.
  const int glow = int(std::lround(layout.glow));
  _glow->setFixedSize(glow, glow);
  static_cast<PageGlow*>(_glow)->side = layout.pictureSide(_content.imageSize);
  _gap->changeSize(0, int(std::lround(layout.gap)), QSizePolicy::Minimum, QSizePolicy::Fixed);
  // A compact page lies at the top, at most 560 wide, and scrolls above the
  // room of the dots and the button; any other is centred, 3 to 4.
  const int inner = _compact ? std::min<int>(width() - 2 * kSideMargin, int(IntroPageLayout::kCompactMaxWidth))
                             : width() - 2 * kSideMargin;
  const int side = std::max(0, (width() - inner) / 2);
  _layout->setContentsMargins(side, _topRoom, side, _bottomRoom);
  _layout->setStretch(0, _compact ? 0 : 3);
  // Index 0 is the top stretch and the last index is the bottom one.
  _layout->setStretch(_layout->count() - 1, _compact ? 0 : 4);
  // Invalidated so that the changed spacer, margins and stretches take effect.
  _layout->invalidate();
  _scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The scroll area is placed by hand to fill the page, because the page itself has no layout.
  _scroll->setGeometry(rect());
}

PageDots::PageDots(int count, int current, QWidget* parent)
    : QWidget(parent), _count(count), _current(current), _previous(current) {
  setObjectName(QStringLiteral("first-run-dots"));
  _move.setDuration(kAnimationMs);
  _move.setStartValue(0.0);
  _move.setEndValue(1.0);
  connect(&_move, &QVariantAnimation::valueChanged, this, [this](const QVariant& t) {
    _progress = t.toDouble();
    update();
  });
}

// Eight-pixel dots with eight-pixel gaps, plus 16 for the widened dot; four dots give 32 + 24 + 16
// = 72 wide by 10 high.
QSize PageDots::sizeHint() const { return {_count * 8 + (_count - 1) * 8 + 16, 10}; }

void PageDots::setCurrent(int current) {
  // A repeated page neither restarts the move nor repaints.
  if (current == _current) return;
  _previous = _current;
  _current = current;
  _progress = 0;
  // Stopped before starting, so a turn in the middle of a move restarts from 0 with the new
  // previous dot.
  _move.stop();
  _move.start();
  update();
}

void PageDots::paintEvent(QPaintEvent*) {
  // Each dot's width: 8, or 24 for the current; the change eased over the animation.
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  auto widthOf = [this](int i) {
    // The current dot widens with progress while the previous one narrows with 1 − progress; at
    // progress 0.25 they are 12 and 20 wide.
    const double wide = (i == _current ? _progress : 0) + (i == _previous ? 1 - _progress : 0);
    return 8 + 16 * std::clamp(wide, 0.0, 1.0);
  };
  double total = 0;
  // The total width of the dots and their gaps, used to centre the row.
  for (int i = 0; i < _count; ++i) total += widthOf(i) + (i > 0 ? 8 : 0);
  double x = (width() - total) / 2;
  const double y = (height() - 8) / 2.0;
  // The first page's dot at the reading start.
  const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
  for (int n = 0; n < _count; ++n) {
    // In right-to-left the order is reversed, so index 0 is drawn rightmost.
    const int i = rightToLeft ? _count - 1 - n : n;
    const double w = widthOf(i);
    // t runs from 0 at 8 wide to 1 at 24 wide, so the colour moves from white to green as the dot
    // widens.
    const double t = (w - 8) / 16;
    painter.setPen(Qt::NoPen);
    painter.setBrush(mixColor(Qt::white, QColor::fromRgba(kGreen), t));
    painter.drawRoundedRect(QRectF(x, y, w, 8), 4, 4);
    x += w + 8;
  }
}

DriftingCloud::DriftingCloud(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("first-run-cloud"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // Loaded once, at construction; a null picture means nothing is painted.
  _cloud = introPicture(QStringLiteral("assets/pet/cloud_1.png"));
  _cycle = new QVariantAnimation(this);
  _cycle->setDuration(kCycleMs);
  _cycle->setStartValue(0.0);
  _cycle->setEndValue(1.0);
  // A loop count of −1 makes the cycle repeat forever.
  _cycle->setLoopCount(-1);
  connect(_cycle, &QVariantAnimation::valueChanged, this, [this] { update(); });
  _cycle->start();
}

void DriftingCloud::paintEvent(QPaintEvent*) {
  if (_cloud.isNull()) return;
  // From wholly beyond the left edge to wholly beyond the right.
  const double t = _cycle->currentValue().toDouble();
  // For example, at width 400 and t = 0.5, x = −110 + 0.5 × 510 = 145.
  const double x = -kCloudWidth + t * (width() + kCloudWidth);
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.setOpacity(0.9);
  painter.drawPixmap(QRectF(x, 0, kCloudWidth, kCloudHeight), _cloud, QRectF(_cloud.rect()));
}

}  // namespace ostrel::ui
