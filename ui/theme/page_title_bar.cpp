#include "ui/theme/page_title_bar.h"

#include <QEvent>
#include <QLabel>
#include <QToolButton>
#include <QTransform>

#include "ui/foundation/icons.h"
#include "ui/foundation/navigator.h"
#include "ui/theme/pet_theme.h"

namespace ostrel::ui {
namespace {

// Space to the bar's ends, and between the arrow and a title at the start.
constexpr int kSideMargin = 8;
constexpr int kTitleGap = 8;
constexpr int kStartTitleMargin = 16;

}  // namespace

PageTitleBar::PageTitleBar(const QString& title, const QString& keyPrefix, PageTitleBarOptions options,
                           QWidget* parent)
    : QWidget(parent),
      _options(options),
      _back(new QToolButton(this)),
      _title(new QLabel(this)),
      _foreground(QColor::fromRgba(petColors::ink)) {
  setObjectName(keyPrefix + QStringLiteral("-bar"));
  setPetRole(this, PetRole::appBar);
  setFixedHeight(kHeight);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

  _back->setObjectName(keyPrefix + QStringLiteral("-back"));
  _back->setAutoRaise(true);
  _back->setFixedSize(kBackSize, kBackSize);
  _back->setIconSize(QSize(kBackIconSize, kBackIconSize));
  drawBackIcon();
  _back->setAccessibleName(QStringLiteral("Back"));
  _back->setCursor(Qt::PointingHandCursor);
  _back->hide();
  connect(_back, &QToolButton::clicked, this, [this] {
    if (Navigator* navigator = Navigator::of(this)) navigator->maybePop();
  });

  _title->setObjectName(keyPrefix + QStringLiteral("-title"));
  _title->setTextFormat(Qt::PlainText);
  setPetRole(_title, PetRole::appBarTitle);
  _title->setAlignment(options.centred ? Qt::AlignCenter : (Qt::AlignLeading | Qt::AlignVCenter));
  setTitle(title);
}

void PageTitleBar::setTitle(const QString& title) {
  _title->setText(title);
  _title->setHidden(title.isEmpty());
  _title->setAccessibleName(title);
}

void PageTitleBar::setForeground(const QColor& colour) {
  _foreground = colour;
  _title->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(colour.name(QColor::HexArgb)));
  drawBackIcon();
}

void PageTitleBar::drawBackIcon() {
  // The chevron points right: back is to the left, and to the right when read right to left.
  QPixmap chevron = iconPixmap(Icon::chevron, kBackIconSize, _foreground, devicePixelRatioF());
  if (layoutDirection() == Qt::LeftToRight) chevron = chevron.transformed(QTransform().rotate(180));
  _back->setIcon(QIcon(chevron));
}

bool PageTitleBar::showsBack() const { return !_back->isHidden(); }

bool PageTitleBar::event(QEvent* event) {
  // The page finds its route once placed on a navigator (at the latest when shown).
  if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) follow();
  if (event->type() == QEvent::LayoutDirectionChange) {
    drawBackIcon();
    layOut();
  }
  return QWidget::event(event);
}

void PageTitleBar::follow() {
  Navigator* navigator = Navigator::of(this);
  if (navigator != _navigator) {
    if (_navigator) disconnect(_navigator, nullptr, this, nullptr);
    _navigator = navigator;
    // Routes below may go (pushAndRemoveAll): the arrow follows the stack.
    if (navigator != nullptr) connect(navigator, &Navigator::routesChanged, this, &PageTitleBar::updateBack);
  }
  updateBack();
}

void PageTitleBar::updateBack() {
  const Route* route = Route::of(this);
  const bool back = route != nullptr && route->isActive() && !route->isFirst();
  _back->setVisible(back);
  layOut();
}

void PageTitleBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layOut();
}

void PageTitleBar::layOut() {
  const int top = (height() - kBackSize) / 2;
  _back->move(layoutDirection() == Qt::RightToLeft ? width() - kSideMargin - kBackSize : kSideMargin, top);
  int left = 0;
  int right = 0;
  if (_options.centred) {
    // Equal room at both ends keeps the title over the middle of the bar.
    left = right = kSideMargin + kBackSize;
  } else {
    left = showsBack() ? kSideMargin + kBackSize + kTitleGap : kStartTitleMargin;
    right = kStartTitleMargin;
  }
  if (layoutDirection() == Qt::RightToLeft) std::swap(left, right);
  _title->setGeometry(left, 0, std::max(0, width() - left - right), height());
}

}  // namespace ostrel::ui
