/*
 * Shows a full-screen page that asks the user to allow push notifications, then handles the
 * answer. maybeShow opens it as a full-screen dialog only when push is available or assumed by
 * tests, the prompt was never asked and the context has a navigator, then waits for the dialog to
 * close. Allow marks the prompt asked, calls the requestPushPermission hook and closes the page;
 * Later marks it asked, shows a bottom sheet and closes the page once the sheet is done. The
 * _state.acted flag lets only the first answer run, and resizeEvent sizes the glow and the scroll
 * bar to each height.
 */
#include "ui/pet/push_preprompt_screen.h"

#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QRadialGradient>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "ui/account/consent.h"
#include "ui/foundation/app_routing.h"
#include "ui/foundation/assets.h"
#include "ui/foundation/icons.h"
#include "ui/foundation/navigator.h"
#include "ui/l10n/app_localizations.h"
#include "ui/settings/platform_caps.h"
#include "ui/telemetry/firebase_service.h"
#include "ui/theme/gradient_button.h"
#include "ui/theme/pet_theme.h"
#include "ui/theme/widget_looks.h"

namespace ostrel::ui {

bool PushPrepromptScreen::assumePushForTests = false;
// Held in a static std::function so tests can swap in their own coroutine.
std::function<QCoro::Task<void>()> PushPrepromptScreen::requestPushPermission = FirebaseService::requestPushPermission;

namespace {

QLabel* centredLabel(const QString& name, const QString& text, qreal px, int weight, QRgb colour, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  // Plain text format keeps markup in the localized strings from being read as rich text.
  label->setTextFormat(Qt::PlainText);
  label->setFont(sizedFont(label, px, weight));
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, QColor::fromRgba(colour));
  label->setPalette(palette);
  return label;
}

// The waving pet on a round white glow; the notifications icon in its place
// when the picture cannot be loaded.
class PictureGlow final : public QWidget {
 public:
  // The picture loads once; a failed load leaves the image null, which makes paintEvent draw the
  // icon instead.
  PictureGlow(const QString& asset, QWidget* parent) : QWidget(parent), _image(assetPath(asset)) {
    setObjectName(QStringLiteral("pushGlow"));
  }
  bool showsPicture() const { return !_image.isNull(); }
  qreal pictureWidth() const { return width() * PushPrepromptScreen::kPictureShare; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box = rect();
    QRadialGradient glow(box.center(), box.width() / 2.0);
    glow.setColorAt(0, QColor(255, 255, 255, 242));
    glow.setColorAt(0.7, QColor(255, 255, 255, 166));
    // White fades from nearly opaque at the centre, through the 0.7 stop, to transparent at the
    // rim, so the disc has no hard edge.
    glow.setColorAt(1, QColor(255, 255, 255, 0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(glow);
    painter.drawEllipse(box);
    if (_image.isNull()) {
      const QRectF icon(box.center() - QPointF(48, 48), QSizeF(96, 96));
      paintIcon(painter, icon, Icon::notifications, QColor::fromRgba(PushPrepromptScreen::kAccent));
      return;
    }
    const qreal w = pictureWidth();
    // The height keeps the image's aspect ratio; std::max keeps the divisor at least 1.
    const qreal h = w * _image.height() / std::max(1, _image.width());
    painter.drawImage(QRectF(box.center().x() - w / 2, box.center().y() - h / 2, w, h), _image);
  }

 private:
  QImage _image;
};

// The "Recommended" pill in light orange.
QLabel* badge(const QString& text, QWidget* parent) {
  auto* pill = new QLabel(text, parent);
  pill->setObjectName(QStringLiteral("pushBadge"));
  pill->setFont(sizedFont(pill, 12.5, 700));
  pill->setStyleSheet(QStringLiteral("QLabel#pushBadge { background: #FFEBCC; color: #B36B00; "
                                     "border-radius: 11px; padding: 3px 12px; }"));
  // A fixed height of 22 with an 11 px border radius gives the pill fully round ends.
  pill->setFixedHeight(22);
  return pill;
}

}  // namespace

PushPrepromptScreen::PushPrepromptScreen(const AppLocalizations& texts, QString picture, QWidget* parent)
    : QWidget(parent), _texts(texts) {
  setObjectName(QStringLiteral("pushPreprompt"));
  // Scrolls when the window is too low for the column.
  _scroll = new QScrollArea(this);
  _scroll->setFrameShape(QFrame::NoFrame);
  // A resizable widget follows the viewport width, so heightForWidth at the page width gives the
  // body's true height.
  _scroll->setWidgetResizable(true);
  _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  _scroll->viewport()->setAutoFillBackground(false);

  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(24, 16, 24, 16);
  column->setSpacing(0);
  // The stretches of 3 and 4 split spare height between the space above the glow and the space
  // above the buttons in that ratio.
  column->addStretch(3);
  _glow = new PictureGlow(picture, body);
  column->addWidget(_glow, 0, Qt::AlignHCenter);
  column->addSpacing(26);
  column->addWidget(badge(texts.pushBadge(), body), 0, Qt::AlignHCenter);
  column->addSpacing(16);
  column->addWidget(centredLabel(QStringLiteral("pushTitle"), texts.pushTitle(), 25, 800, petColors::ink, body));
  column->addSpacing(14);
  column->addWidget(
      centredLabel(QStringLiteral("pushBody"), texts.pushBody(), 15.5, 400, petColors::secondaryInk, body));
  column->addStretch(4);
  _allowButton = _gradientButton(texts.pushAllow());
  // _gradientButton parents the button to the page; reparenting moves it into the scrolled body.
  _allowButton->setParent(body);
  column->addWidget(_allowButton);
  column->addSpacing(6);
  _laterButton = new QPushButton(texts.pushLater(), body);
  _laterButton->setObjectName(QStringLiteral("pushLater"));
  setPetRole(_laterButton, PetRole::textButton);
  column->addWidget(_laterButton);
  _scroll->setWidget(body);
  body->setAutoFillBackground(false);  // the page's gradient shows through

  connect(_allowButton, &QPushButton::clicked, this, [this] { _allow(); });
  connect(_laterButton, &QPushButton::clicked, this, [this] { _later(); });
  // Called once by hand so the glow and scroll bar match the first size; resizeEvent never reads
  // its argument, so nullptr is accepted.
  resizeEvent(nullptr);
}

// A 720 px high page gives 320 before clamping to kMinGlow and kMaxGlow.
int PushPrepromptScreen::glowDiameter(int height) { return std::clamp(height - 400, kMinGlow, kMaxGlow); }

// The static_cast holds because the constructor always builds _glow as a PictureGlow.
qreal PushPrepromptScreen::pictureWidth() const { return static_cast<PictureGlow*>(_glow)->pictureWidth(); }

bool PushPrepromptScreen::showsPicture() const { return static_cast<PictureGlow*>(_glow)->showsPicture(); }

QPushButton* PushPrepromptScreen::_gradientButton(const QString& label) {
  auto* button = new GradientButton(label, this);
  button->setObjectName(QStringLiteral("pushAllow"));
  return button;
}

void PushPrepromptScreen::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QLinearGradient fill(0, 0, 0, height());
  fill.setColorAt(0, QColor::fromRgba(kGradientTop));
  fill.setColorAt(1, QColor::fromRgba(petColors::page));
  // The body and viewport paint no background of their own, so this vertical gradient shows
  // through the page.
  painter.fillRect(rect(), fill);
}

void PushPrepromptScreen::resizeEvent(QResizeEvent*) {
  // The glow first: the column is then measured at its new size. The scroll
  // bar is decided here, as the scroll area keeps a stale one after a resize
  // while hidden.
  const int d = glowDiameter(height());
  _glow->setFixedSize(d, d);
  // Measures the body at the page width after the glow changed: a column needing 700 px in a 560
  // px page turns the scroll bar on.
  const bool fits = _scroll->widget()->heightForWidth(width()) <= height();
  _scroll->setVerticalScrollBarPolicy(fits ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
  _scroll->setGeometry(rect());
}

void PushPrepromptScreen::closeIfCurrent() {
  // Completes the route only while it is current, so nothing happens when another route sits on
  // top or the page already left.
  if (Route* route = Route::of(this); route != nullptr && route->isCurrent()) completeOwnRoute(this);
}

QCoro::Task<void> PushPrepromptScreen::_allow() {
  if (_state.acted) co_return;
  // Set before the first await, so a second click while the mark is being written returns at once.
  _state.acted = true;
  // The QPointer turns null if the page is deleted while suspended; it is checked after the
  // awaits.
  QPointer<PushPrepromptScreen> self(this);
  auto mark = Consent::markPushAsked();
  co_await mark;
  auto ask = requestPushPermission();
  co_await ask;
  if (!self) co_return;
  closeIfCurrent();
}

QCoro::Task<void> PushPrepromptScreen::_later() {
  if (_state.acted) co_return;
  _state.acted = true;
  QPointer<PushPrepromptScreen> self(this);
  auto mark = Consent::markPushAsked();
  co_await mark;
  if (!self) co_return;
  Route* route = Route::of(this);
  // Without a route, or with another route above it, the sheet is not shown.
  if (route == nullptr || !route->isCurrent()) co_return;
  BottomSheetOptions options;
  options.topRadius = kSheetRadius;
  options.showDragHandle = false;
  auto shown = route->navigator()->showModalBottomSheet(disabledSheet(), options);
  auto closed = shown.result();
  // Resumes once the sheet's route completes, as its button does.
  co_await closed;
  if (!self) co_return;
  closeIfCurrent();
}

QWidget* PushPrepromptScreen::disabledSheet() {
  auto* sheet = new QWidget;
  sheet->setObjectName(QStringLiteral("pushDisabledSheet"));
  auto* column = new QVBoxLayout(sheet);
  column->setContentsMargins(24, 14, 24, 24);
  column->setSpacing(0);
  auto* icon = new QLabel(sheet);
  icon->setObjectName(QStringLiteral("pushDisabledIcon"));
  icon->setPixmap(iconPixmap(Icon::notificationsOff, 40, QColor::fromRgba(kWarning), devicePixelRatioF()));
  icon->setFixedSize(40, 40);
  column->addWidget(icon, 0, Qt::AlignHCenter);
  column->addSpacing(14);
  column->addWidget(centredLabel(QStringLiteral("pushDisabledTitle"), _texts.pushDisabledTitle(), 18, 800,
                                 petColors::ink, sheet));
  column->addSpacing(8);
  column->addWidget(centredLabel(QStringLiteral("pushDisabledBody"), _texts.pushDisabledBody(), 14, 400,
                                 petColors::secondaryInk, sheet));
  column->addSpacing(20);
  auto* gotIt = new QPushButton(_texts.gotIt(), sheet);
  gotIt->setObjectName(QStringLiteral("pushDisabledGotIt"));
  setPetRole(gotIt, PetRole::filledButton);
  gotIt->setMinimumHeight(50);
  gotIt->setStyleSheet(QStringLiteral("min-height: 50px;"));
  column->addWidget(gotIt);
  // Completing the sheet's own route resumes _later, which then closes the page.
  connect(gotIt, &QPushButton::clicked, sheet, [sheet] { completeOwnRoute(sheet); });
  return sheet;
}

QCoro::Task<void> PushPrepromptScreen::maybeShow(QWidget* context) {
  // Each of these checks ends the task with nothing shown: no push on the platform without the
  // test flag, a prompt already asked, or no navigator for the context.
  if (!PlatformCaps::hasPush() && !assumePushForTests) co_return;
  if (Consent::pushAsked()) co_return;
  Navigator* navigator = Navigator::of(context);
  if (navigator == nullptr) co_return;
  auto* page = new PushPrepromptScreen(AppLocalizations::of(context));
  FullScreenDialogOptions options;
  options.color = QColor::fromRgba(petColors::page);
  auto shown = navigator->showFullScreenDialog(page, options);
  auto closed = shown.result();
  // The task ends only once the dialog closes, so callers that await maybeShow resume after the
  // page is gone.
  co_await closed;
}

}  // namespace ostrel::ui
