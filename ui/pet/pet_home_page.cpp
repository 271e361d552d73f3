/*
 * Builds the pet home screen and keeps it in step with a connection controller. A coloured body
 * holds a scroll area whose column begins with a spacer as tall as the expanded scene, followed by
 * the status panel. A header holding the scene floats over the top and shrinks as the column
 * scrolls. Each controller, streak or lifecycle change ends in rebuild(), which refreshes texts,
 * button state and figures. Helper objects for events, the pet animation and the location rows
 * call back into the page through host callbacks, and a shared alive flag, cleared first in the
 * destructor, stops those callbacks once the page goes. Event filters on the body, column, banner
 * and snack host recompute the scene height, column height, gap squeeze and scroll offset, so the
 * panel stays in view.
 */
#include "ui/pet/pet_home_page.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QScroller>
#include <QTimer>
#include <QVBoxLayout>
#include <QtMath>

#include "ui/account/account.h"
#include "ui/account/ru_app_preset.h"
#include "ui/connection/vud_ede_controller.h"
#include "ui/foundation/app_lifecycle.h"
#include "ui/foundation/frames.h"
#include "ui/foundation/freed_memory.h"
#include "ui/foundation/navigator.h"
#include "ui/foundation/snack_host.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/localization_scope.h"
#include "ui/pet/pet_animation.h"
#include "ui/pet/pet_connect_button.h"
#include "ui/pet/pet_pictures.h"
#include "ui/pet/pet_scene.h"
#include "ui/pet/pet_streak.h"
#include "ui/pet/streak_model.h"
#include "ui/records/exit_locations.h"
#include "ui/settings/settings.h"
#include "ui/theme/pet_dialog.h"
#include "ui/theme/wrapped_label.h"

namespace ostrel::ui {
namespace {

// On resume, refreshOnResume runs at most once in this span. The first resume always refreshes,
// because no earlier time is stored.
constexpr auto kResumeRefreshEvery = std::chrono::seconds(30);

// Preloads the pictures from the `next`th on, one a turn of the event loop.
void preloadFrom(qsizetype next) {
  // Each step is posted through QTimer::singleShot(0) rather than called directly, so the steps
  // never nest on the stack. The index is captured by value, so every turn reads the next entry of
  // the same static list.
  const QStringList& pictures = PetHomePage::preloadedPictures();
  if (next >= pictures.size()) {
    // The start's decodes and scans are done: what they freed goes back.
    returnFreedMemory();
    return;
  }
  // Decodes one picture per turn; the list's order decides which picture is ready first.
  preloadPetPicture(pictures[next]);
  QTimer::singleShot(0, [next] { preloadFrom(next + 1); });
}

// HexRgb gives "#rrggbb" and drops the alpha byte, so a translucent colour is written fully
// opaque.
QString colorName(QRgb rgb) { return QColor::fromRgba(rgb).name(QColor::HexRgb); }

void setColor(QLabel* l, QRgb color) {
  // The base style stored by label() is reapplied each time with only the colour appended, so
  // repeated calls replace the colour instead of piling up rules.
  l->setStyleSheet(l->property("baseStyle").toString() + QStringLiteral("color:%1;").arg(colorName(color)));
}

// Sizes go through the style sheet, as the application's theme sets fonts.
// Plain texts break inside a word that is wider than the panel; marked-up
// ones wrap between words.
QLabel* label(QWidget* parent, int pixelSize, int weight, QRgb color, Qt::TextFormat format = Qt::PlainText) {
  // Plain text goes to WrappedLabel and rich text to QLabel; this is the split the comment above
  // describes.
  auto* l = format == Qt::PlainText ? new WrappedLabel(parent) : new QLabel(parent);
  l->setTextFormat(format);
  l->setProperty("baseStyle", QStringLiteral("font-size:%1px;font-weight:%2;background:transparent;").arg(pixelSize).arg(weight));
  l->setAlignment(Qt::AlignHCenter);
  l->setWordWrap(true);
  setColor(l, color);
  return l;
}

}  // namespace

PetHomeDeps PetHomeDeps::defaults() {
  PetHomeDeps d;
  // Wires the page to the real controller and account, preset and streak services; tests can fill
  // PetHomeDeps with their own functions.
  d.makeController = [] { return std::make_unique<VudEdeHomeController>(std::make_unique<VudEdeController>()); };
  d.refreshRuAppPreset = [] { return RuAppPreset::refresh(); };
  d.deviceBlocked = [] { return Account::deviceBlocked(); };
  d.deviceLimit = [] { return Account::deviceLimit(); };
  d.streakDays = [] { return PetStreak::streakDays(); };
  d.todaySec = [] { return PetStreak::todaySec(); };
  // The program's one lifecycle reading (active is resumed).
  d.neighbours.isResumed = [] { return AppLifecycle::state().value() == AppLifecycleState::resumed; };
  // The lifecycle state passed to the listener is dropped, and the page reads it again through
  // isResumed when called.
  d.neighbours.onLifecycleChange = [](QObject* context, std::function<void()> changed) {
    AppLifecycle::state().listen(context, [changed](AppLifecycleState) { changed(); });
  };
  return d;
}

const QStringList& PetHomePage::preloadedPictures() {
  // Function-local static: built on first use and shared by preloadFrom and _preload. The map
  // background comes first.
  static const QStringList pictures{
      "assets/pet/mapbg.jpg",       "assets/pet/cloud_1.png",     "assets/pet/e_hole.png",
      "assets/pet/e_sit.png",       "assets/pet/e_peek.png",      "assets/pet/e_jump_crouch.png",
      "assets/pet/e_jump_leap.png", "assets/pet/e_jump_dive.png", "assets/pet/e_jump_butt.png"};
  return pictures;
}

// _time and _streak are initialised from _deps, so _deps must be declared before them in the
// class; members initialise in declaration order.
PetHomePage::PetHomePage(PetHomeDeps deps, QWidget* parent)
    : QWidget(parent),
      _deps(std::move(deps)),
      _time(_deps.time ? *_deps.time : TimeSource::system()),
      _streak(_deps.streak ? *_deps.streak : StreakModel::instance()) {
  setObjectName(QStringLiteral("pet-home"));
  _streakDays = int(_deps.streakDays ? _deps.streakDays() : 0);
  // Today counts only once the day's time reaches a full kSecondsPerDay. _onStreakChanged compares
  // this flag before and after a change to decide on the coin burst.
  _todayCounted = (_deps.todaySec ? _deps.todaySec() : 0) > PetStreak::kSecondsPerDay - 1;

  _body = new QWidget;
  _body->setAutoFillBackground(true);
  QPalette pal = _body->palette();
  pal.setColor(QPalette::Window, QColor::fromRgba(kPageColor));
  _body->setPalette(pal);
  // The body's Resize drives all sizing: scroll geometry, scene height, column height and header
  // (see eventFilter).
  _body->installEventFilter(this);

  // The scroll area is not placed in a layout; eventFilter sets its geometry to the body's rect on
  // every resize.
  _scroll = new QScrollArea(_body);
  _scroll->setFrameShape(QFrame::NoFrame);
  _scroll->setWidgetResizable(true);
  _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Both bars stay hidden, yet the vertical bar's value still sets the header height and carries
  // the fit offset from keepPanelInView.
  _scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _scroll->viewport()->setAutoFillBackground(false);
  // Bounces at both ends.
  QScroller::grabGesture(_scroll->viewport(), QScroller::LeftMouseButtonGesture);
  QScrollerProperties bounce = QScroller::scroller(_scroll->viewport())->scrollerProperties();
  bounce.setScrollMetric(QScrollerProperties::VerticalOvershootPolicy, QScrollerProperties::OvershootAlwaysOn);
  QScroller::scroller(_scroll->viewport())->setScrollerProperties(bounce);

  _column = new QWidget;
  _column->setAutoFillBackground(false);
  auto* column = new QVBoxLayout(_column);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // The spacer's fixed height is set to the expanded scene height on each body resize, so the
  // panel starts just below the full scene.
  _headerSpace = new QWidget(_column);
  column->addWidget(_headerSpace);
  _panel = buildPanel(_column);
  column->addWidget(_panel);
  column->addStretch(1);
  _scroll->setWidget(_column);
  // The column's LayoutRequest re-runs fitColumn whenever its contents change size.
  _column->installEventFilter(this);
  _column->setAutoFillBackground(false);  // the page's colour shows through
  // Every scroll step resizes the header and re-feeds the scene its collapse value.
  connect(_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { layoutHeader(); });

  // The header is a child of the body, not of the column, so it stays put while the column
  // scrolls. raise() lifts it above the scroll area made earlier.
  _header = new QWidget(_body);
  _header->setObjectName(QStringLiteral("pet-home-header"));
  _header->setAutoFillBackground(true);
  QPalette headerPal = _header->palette();
  headerPal.setColor(QPalette::Window, QColor::fromRgba(kHeaderColor));
  _header->setPalette(headerPal);
  _header->raise();
  _scene = new PetScene(_header);

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  const auto& n = _deps.neighbours;
  // toolsShell may wrap the body in a larger widget; without it the body fills the page directly.
  root->addWidget(n.toolsShell ? n.toolsShell(_body, &_routeInfo) : _body);

  // Starting, in order.
  if (n.onLifecycleChange) n.onLifecycleChange(this, [this] { _onLifecycleChanged(); });
  _listeners << Settings::uiV3Override.listen(this, [this](bool) { rebuild(); });
  PetHomeEventHost host;
  host.screen = this;
  host.isPresent = presence();
  // Goes through c(), so the controller is created on first use if nothing has created it yet.
  host.phase = [this] { return c().phase(); };
  host.onDeviceLimit = [this](qint64 limit) { return _onDeviceLimit(limit); };
  host.burstAtRoute = [this](double x, int count) {
    if (_animation.burstAtRoute) _animation.burstAtRoute(x, count);
  };
  // Hands an event back to the pet animation, which passes it on to _events through handleEvent.
  host.requeue = [this](const VudEdeEvent& e) { _pet->_onEvent(e); };
  host.rebuild = [this] { rebuild(); };
  host.covering = n.covering;
  _events = std::make_unique<PetHomeEvents>(std::move(host), _deps.events, _time);
  PetAnimationSetup pet;
  pet.controller = {[this] { return c().phase(); }, [this] { return c().switching(); },
                    [this] { return c().cancelledByUser(); }};
  pet.isPresent = presence();
  pet.scene = [this]() -> PetBurstScene* { return _scene; };
  pet.handleEvent = [this](const VudEdeEvent& e) { _events->_handleEvent(e); };
  pet.onChanged = [this] { feedScene(); };
  pet.time = &_time;
  // _pet must exist before _animation's defaults, since every default hook calls into it;
  // setAnimation can replace them later.
  _pet = std::make_unique<PetAnimation>(std::move(pet));
  _animation = {[this] { return _pet->inAir(); }, [this] { return _pet->arrived(); },
                [this] { (void)_pet->_reconcile(); }, [this](double x, int n) { _pet->_burstAtRoute(x, n); }};
  // Needs _locationRowSlot, which buildPanel made above.
  _location = std::make_unique<PetHomeLocationUi>(locationHost(), _locationRowSlot);
  _listeners << connect(&c(), &Observable::changed, this, [this] { _onControllerChanged(); });
  // Controller events go to the pet first; the pet decides when each reaches the event handler.
  _listeners << c().events().listen(this, [this](const VudEdeEvent& e) { _pet->_onEvent(e); });
  FrameScheduler& frames = _deps.frames ? *_deps.frames : AppFrames::instance();
  QPointer<PetHomePage> self(this);
  // Starting the controller and refreshing the preset wait until after the next frame. The
  // QPointer skips both if the page was destroyed before that frame.
  frames.addPostFrameCallback([self] {
    if (!self) return;
    self->c().start();
    if (self->_deps.refreshRuAppPreset) (void)self->_deps.refreshRuAppPreset();
  });
  if (n.attachHome) n.attachHome(c(), [self] {
      if (self) self->_onTap();
    });
  _listeners << connect(&_streak, &Observable::changed, this, [this] { _onStreakChanged(); });
  // Checks _c directly rather than calling c(), so asking the question never creates a controller.
  _streak.attach(this, [this] { return _c && _c->phase() == VudEdePhase::connected; });
  rebuild();
}

// With the alive flag cleared, every presence() callback reports false. Helpers go before the
// controller they read, and the controller is disposed last, only if it was ever created.
PetHomePage::~PetHomePage() {
  // Disposal, in order; nothing the screen started runs afterwards.
  *_alive = false;
  _location.reset();  // its coach and the coach's timer
  const auto& n = _deps.neighbours;
  if (n.detachHome && _c) n.detachHome(*_c);
  // Listeners are cut before _pet and _events go, so no late signal reaches a destroyed helper.
  for (const auto& listener : _listeners) disconnect(listener);
  _pet.reset();
  _events.reset();
  _streak.detach(this);
  _routeInfo.disconnect();
  if (_c) {
    _c->disconnect(this);
    _c->dispose();
  }
}

// Every use of the controller should go through here; it builds the controller once from the deps
// factory and keeps it until the page goes.
PetHomeController& PetHomePage::c() {
  if (!_c) _c = _deps.makeController();
  return *_c;
}

void PetHomePage::setAnimation(Animation animation) {
  _animation = std::move(animation);
  rebuild();
}

// Lays the panel out top to bottom: title, subtitle, try-now, connect button, location rows, the
// two figure cards, update banner, message banner and server line. The four squeezable gaps are
// recorded in creation order.
QWidget* PetHomePage::buildPanel(QWidget* parent) {
  auto* panel = new QWidget(parent);
  panel->setObjectName(QStringLiteral("pet-home-panel"));
  auto* v = new QVBoxLayout(panel);
  // Below the last line, room for a one-line snack: scrolled to the end, the
  // server line stays clear of the notice that floats over the bottom edge.
  constexpr int kSnackRoom = SnackHost::kBottomMargin + 48 + 8;
  // The snack room is 48 px for the snack line plus 8 px above the snack host's margin. The bottom
  // margin takes the larger of that room and 24 px.
  v->setContentsMargins(kPanelMargin, 0, kPanelMargin, std::max(24, kSnackRoom));
  v->setSpacing(0);
  squeezable(v, 18);  // above the title

  _title = label(panel, 23, 900, 0xFFD95D43);
  _title->setObjectName(QStringLiteral("pet-status-title"));
  v->addWidget(_title);
  squeezable(v, 6);
  _subtitle = label(panel, 14, 400, 0xFF6B7C8A, Qt::RichText);
  _subtitle->setObjectName(QStringLiteral("pet-status-subtitle"));
  v->addWidget(_subtitle);

  _tryNow = new QPushButton(panel);
  _tryNow->setObjectName(QStringLiteral("retry-brake-try-now"));
  _tryNow->setFlat(true);
  _tryNow->setCursor(Qt::PointingHandCursor);
  _tryNow->setStyleSheet(QStringLiteral("QPushButton{color:#0E8F73;font-weight:700;border:none;padding:6px 12px;}"));
  // The retry result is not awaited; the next controller change rebuilds the page.
  connect(_tryNow, &QPushButton::clicked, this, [this] { (void)c().retryNow(); });
  v->addWidget(_tryNow, 0, Qt::AlignHCenter);

  squeezable(v, 18);
  _cta = new PetConnectButton(panel);
  _cta->setObjectName(QStringLiteral("pet-vpn-toggle"));
  connect(_cta, &QAbstractButton::clicked, this, [this] {
    // A click while the button shows its busy state does nothing.
    if (!_cta->busy()) _onTap();
  });
  v->addWidget(_cta, 0, Qt::AlignHCenter);
  squeezable(v, 22);

  // The location rows' place.
  _locationRowSlot = new QWidget(panel);
  _locationRowSlot->setObjectName(QStringLiteral("pet-location-slot"));
  // The layout belongs to the slot; the location UI fills it.
  new QVBoxLayout(_locationRowSlot);
  _locationRowSlot->layout()->setContentsMargins(0, 0, 0, 14);
  v->addWidget(_locationRowSlot);

  auto* stats = new QHBoxLayout;
  stats->setSpacing(12);
  auto* rateCard = statCard(_rateValue, panel);
  // Finds the caption label by the object name statCard gave it.
  _rateCaption = rateCard->findChild<QLabel*>(QStringLiteral("caption"));
  auto* sessionCard = statCard(_sessionValue, panel);
  _sessionCaption = sessionCard->findChild<QLabel*>(QStringLiteral("caption"));
  rateCard->setObjectName(QStringLiteral("pet-stat-rate"));
  sessionCard->setObjectName(QStringLiteral("pet-stat-session"));
  stats->addWidget(rateCard, 1);
  stats->addWidget(sessionCard, 1);
  v->addLayout(stats);

  // The update banner, 10 px below the figures while it shows.
  _updateBannerSlot = new QWidget(panel);
  auto* bannerBox = new QVBoxLayout(_updateBannerSlot);
  bannerBox->setContentsMargins(0, 10, 0, 0);
  _updateBannerSlot->hide();
  if (_deps.neighbours.updateBanner) {
    if (QWidget* banner = _deps.neighbours.updateBanner()) {
      bannerBox->addWidget(banner);
      // The filter lets eventFilter see the banner show, hide or change size.
      banner->installEventFilter(this);
      // An empty banner with zero height counts as hidden, so its 10 px gap does not show;
      // eventFilter applies the same test later.
      _updateBannerSlot->setVisible(!banner->isHidden() && banner->sizeHint().height() > 0);
    }
  }
  v->addWidget(_updateBannerSlot);

  // The message banner's place, shown while a banner is picked.
  _messageBannerSlot = new QWidget(panel);
  _messageBannerSlot->setObjectName(QStringLiteral("pet-message-banner"));
  new QVBoxLayout(_messageBannerSlot);
  _messageBannerSlot->layout()->setContentsMargins(0, 0, 0, 0);
  _messageBannerSlot->hide();
  v->addWidget(_messageBannerSlot);

  v->addSpacing(14);
  _serverLine = label(panel, 12, 400, 0xFF7A8C99, Qt::RichText);
  _serverLine->setObjectName(QStringLiteral("pet-server-line"));
  v->addWidget(_serverLine);
  return panel;
}

// Hands the value label back through the reference and returns the card; the caption is found by
// its object name.
QWidget* PetHomePage::statCard(QLabel*& value, QWidget* parent) {
  auto* card = new QFrame(parent);
  card->setStyleSheet(QStringLiteral("QFrame{background:#FFFFFF;border-radius:16px;}"));
  auto* v = new QVBoxLayout(card);
  v->setContentsMargins(12, 12, 12, 12);
  v->setSpacing(2);
  value = label(card, 22, 900, 0xFF1F2D37);
  value->setObjectName(QStringLiteral("value"));
  auto* caption = label(card, 11, 700, 0xFF7A8C99);
  caption->setObjectName(QStringLiteral("caption"));
  v->addWidget(value);
  v->addWidget(caption);
  return card;
}

// Scene inputs are updated even before a localization scope exists, so the picture is right from
// the start. Texts wait for a scope.
void PetHomePage::rebuild() {
  ++_rebuilds;
  PetHomeController& ctl = c();
  const VudEdePhase phase = ctl.phase();
  const bool connected = phase == VudEdePhase::connected;
  const QString exitLabel = ctl.exitLocation() ? ctl.exitLocation()->shortLabel() : QString();
  const bool arrived = _animation.arrived && _animation.arrived();
  _sceneInputs.coins = _streakDays;
  _sceneInputs.arrived = arrived;
  _sceneInputs.destinationLabel = connected ? exitLabel : QString();
  feedScene();

  LocalizationScope* scope = LocalizationScope::nearest(this);
  // A false flag makes event() call rebuild again on a later Show or Resize.
  _textsBuilt = scope != nullptr;
  if (!scope) return;  // not inserted yet: built again once shown
  const AppLocalizations& t = scope->catalogue();
  const QString detectedLabel = ctl.detectedLocation() ? ctl.detectedLocation()->shortLabel() : QString();
  // The retry brake counts only while connected, so the braked status and its try-now button
  // cannot appear in any other phase.
  _statusNow = petHomeStatus({phase, ctl.switching(), connected && ctl.retryBrakeActive(), ctl.usingSavedRoute(),
                              exitLabel, detectedLabel, ctl.serviceUnavailable()},
                             t);
  _title->setText(_statusNow.title);
  setColor(_title, petHomeTitleColor(_statusNow.kind, phase));
  // The texts are HTML-escaped before they go into the rich-text subtitle, so a translation
  // containing "<" or "&" shows as written.
  QString subtitle = QStringLiteral("<span style='color:#6B7C8A;'>%1</span>").arg(_statusNow.subtitle.toHtmlEscaped());
  if (_statusNow.tail) {
    subtitle += QStringLiteral("<span style='color:#2B3A45;font-weight:700;'>%1</span>").arg(_statusNow.tail->toHtmlEscaped());
  }
  _subtitle->setText(subtitle);
  _tryNow->setText(t.petRetryBrakeTryNow());
  _tryNow->setVisible(_statusNow.kind == PetHomeStatusKind::braked);

  // A blocked phase counts as on, so the button offers to disconnect; connecting and disconnecting
  // show "…" as busy.
  const bool on = connected || phase == VudEdePhase::blocked;
  const bool busy = phase == VudEdePhase::connecting || phase == VudEdePhase::disconnecting;
  _cta->setState(on, busy, busy ? QStringLiteral("…") : on ? t.petCtaDisconnect() : t.petCtaConnect());

  const QString dash = QStringLiteral("—");
  _rateValue->setText(connected ? petHomeRateText(ctl.downloadRate()) : dash);
  _sessionValue->setText(connected ? petHomeSessionText(ctl.session()) : dash);
  _rateCaption->setText(t.petStatMbps().toUpper());
  _sessionCaption->setText(t.petStatSession().toUpper());

  // The server line shows only while disconnected, not switching and without a location picker. It
  // shows the exit label, or the resolving text when there is none.
  const bool serverLine = !connected && !ctl.switching() && !ctl.locationPickerAvailable();
  _serverLine->setVisible(serverLine);
  _serverLine->setText(QStringLiteral("<span style='color:#7A8C99;'>%1<b>%2</b>%3</span>")
                           .arg(t.petServerPrefix().toHtmlEscaped(),
                                (exitLabel.isEmpty() ? t.resolvingServer() : exitLabel).toHtmlEscaped(),
                                t.petServerAutoSuffix().toHtmlEscaped()));
  if (_location) _location->rebuildRow(t);
  if (_events) _events->showMessageBanner(_messageBannerSlot, ctl.messages());
}

// Holds only a weak_ptr, so the returned function can outlive the page. It answers false once the
// page is destroyed or the flag is cleared.
std::function<bool()> PetHomePage::presence() const {
  const std::weak_ptr<bool> alive = _alive;
  return [alive] { return !alive.expired() && *alive.lock(); };
}

// Gives the location UI callbacks into the page, sharing its time source, frame scheduler and
// neighbour hooks.
PetHomeLocationHost PetHomePage::locationHost() {
  PetHomeLocationHost host;
  host.page = this;
  host.controller = [this]() -> PetHomeController& { return c(); };
  host.inAir = [this] { return _animation.inAir && _animation.inAir(); };
  host.isPresent = presence();
  host.rebuild = [this] { rebuild(); };
  host.spareHeight = [this] { return spareHeight(); };
  host.time = &_time;
  host.frames = _deps.frames;
  const auto& n = _deps.neighbours;
  host.neighbours = {n.covering, n.diagnosticsPage, n.collectDiagnostics, n.supportEmailUri};
  return host;
}

void PetHomePage::layoutHeader() {
  if (!_body) return;
  const double expanded = _expanded;
  const double offset = _scroll->verticalScrollBar()->value();
  // Header height is the expanded height minus the scroll offset, kept between the collapsed
  // height and the larger of the expanded height and 132. For example, with 300 expanded and 120
  // scrolled, the header is 180 px tall.
  const double height = std::clamp(expanded - offset, PetHomeLayout::kCollapsedHeader, std::max(expanded, 132.0));
  _header->setGeometry(0, 0, _body->width(), qRound(height));
  // The collapse value tells the scene how far it has shrunk between expanded and collapsed.
  _sceneInputs.collapse = PetHomeLayout::collapseFor(height, expanded, 0);
  _scene->setGeometry(_header->rect());
  feedScene();
}

// The spacer's full height is stored with it, so squeezeToFit always works from the original gap
// sizes.
void PetHomePage::squeezable(QVBoxLayout* layout, int height) {
  auto* space = new QSpacerItem(0, height, QSizePolicy::Minimum, QSizePolicy::Fixed);
  layout->addSpacerItem(space);
  _spaces.push_back({space, height});
}

bool PetHomePage::squeezeToFit() {
  // The gaps around the status and the connect button give up to half of
  // themselves when the panel would still reach below the fold with the scene
  // collapsed (a short window, a long language, a snack): the figures stay in
  // view. Reckoned from the full gaps, so a second pass changes nothing.
  int full = 0;
  for (const Space& space : _spaces) full += space.height;
  // overflow() is measured with the gaps as squeezed now, so adding _squeezed back gives the
  // overflow at full gaps. Collapsing the scene absorbs up to collapsible() of that before any gap
  // shrinks.
  const int deficit = overflow() + _squeezed - collapsible();
  // The gaps in buildPanel total 18+6+18+22 = 64, so at most 32 px can be squeezed.
  const int squeeze = std::clamp(deficit, 0, full / 2);
  if (squeeze == _squeezed) return false;
  _squeezed = squeeze;
  int left = squeeze, rest = full;
  for (const Space& space : _spaces) {
    // Each gives its share of what is left, so the shares add up exactly.
    const int give = rest > 0 ? (left * space.height + rest - 1) / rest : 0;
    left -= give;
    rest -= space.height;
    space.item->changeSize(0, space.height - give, QSizePolicy::Minimum, QSizePolicy::Fixed);
  }
  // Forces the panel to lay out again with the new spacer sizes.
  _panel->layout()->invalidate();
  return true;
}

void PetHomePage::fitColumn() {
  if (!_body || !_column) return;
  // Room to collapse the header fully, however short the panel is, and never
  // less than the panel needs at this width (a wrapped line, a banner): the
  // rest scrolls rather than being squeezed over itself.
  QLayout* layout = _column->layout();
  const int width = _body->width();
  const int needed = layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->totalSizeHint().height();
  // The column is tall enough to scroll the header fully closed. For example, a 600 px body with
  // 300 expanded and 80 collapsed needs 820, or more if the content asks for it.
  const int height = std::max(_body->height() + qCeil(_expanded - PetHomeLayout::kCollapsedHeader), needed);
  // Set only on change, because setting it raises a LayoutRequest on the column, which calls
  // fitColumn again.
  if (_column->minimumHeight() != height) _column->setMinimumHeight(height);
  keepPanelInView();
}

// How far the panel's content, plus the fold gap and any visible snack, reaches below the body
// with the scene fully expanded. A positive result means part of the panel is out of view.
int PetHomePage::overflow() const {
  // What the panel shows ends above its bottom margin (the room a snack takes
  // once scrolled to the end).
  const int width = _body->width();
  const int panel = _panel->hasHeightForWidth() ? _panel->heightForWidth(width) : _panel->sizeHint().height();
  const int shown = qRound(_expanded) + panel - _panel->layout()->contentsMargins().bottom();
  int below = kFoldGap;
  if (_snackHost && _snackHost->isVisible()) below += _snackHost->height() + SnackHost::kBottomMargin;
  return shown + below - _body->height();
}

int PetHomePage::collapsible() const { return std::max(0, qFloor(_expanded - PetHomeLayout::kCollapsedHeader)); }

// Room left once the scene collapses fully; negative means the panel still overflows. Before the
// body has a height the result is 0.
int PetHomePage::spareHeight() const {
  if (!_body || !_panel || _body->height() <= 0) return 0;
  return collapsible() - overflow();
}

void PetHomePage::keepPanelInView() {
  if (!_body || !_panel || _body->height() <= 0) return;
  squeezeToFit();  // the panel's height below is measured afresh
  // When the panel reaches below the window, the scene collapses by as much
  // as that takes, as far as its collapsed height; a scroll of the user's own stays.
  const int most = collapsible();
  // The scroll needed to bring the panel into view, capped at what the header can collapse.
  const int need = std::clamp(overflow(), 0, most);
  QScrollBar* bar = _scroll->verticalScrollBar();
  // A user who scrolled away from the last fit offset, and is already at or beyond the new need,
  // is left alone. Otherwise the bar moves to exactly the need.
  if (bar->value() != _fitOffset && bar->value() >= need) return;
  _fitOffset = need;
  // The scroll range may not yet reflect the column's new minimum height, so the maximum is raised
  // first to let the value stick.
  if (bar->maximum() < need) bar->setMaximum(need);
  bar->setValue(need);
}

// Merges the cached inputs with the pet's current dig and frame into one PetSceneInputs. It is
// called after each change that affects the picture.
void PetHomePage::feedScene() {
  if (!_scene || !_pet) return;
  _sceneInputs.dig = _pet->dig();
  _sceneInputs.arrived = _animation.arrived && _animation.arrived();
  PetSceneInputs in;
  in.collapse = _sceneInputs.collapse;
  in.digProgress = _sceneInputs.dig;
  in.streakCoins = _sceneInputs.coins;
  in.arrived = _sceneInputs.arrived;
  in.frame = _pet->frame();
  in.destinationLabel = _sceneInputs.destinationLabel;
  QPointer<PetHomePage> self(this);
  // The scene may call this after the page is gone; the QPointer turns that call into nothing.
  in.onSettings = [self] {
    if (self) self->_openSettings();
  };
  _scene->setInputs(std::move(in));
}

bool PetHomePage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == _snackHost) {
    const auto type = event->type();
    // A snack appearing, hiding or resizing changes overflow(), so the fit runs again.
    if (type == QEvent::Show || type == QEvent::Hide || type == QEvent::Resize) keepPanelInView();
    return QWidget::eventFilter(watched, event);
  }
  if (watched == _body && event->type() == QEvent::Resize) {
    // Room held for the coach is released before the sizes are measured again.
    if (_location) _location->releaseCoachRoom();
    _scroll->setGeometry(_body->rect());
    // Never wider than the window, whatever a child asks for: the panel's
    // texts wrap or cut at its width.
    _column->setMaximumWidth(_body->width());
    // Order matters here: the scene height comes first, because the spacer, fitColumn and
    // layoutHeader all read _expanded.
    _expanded = PetHomeLayout::sceneHeightFor(_body->size(), QMarginsF());
    _headerSpace->setFixedHeight(qRound(_expanded));
    fitColumn();
    layoutHeader();
    // Preloading starts on the first body resize, so the first frame is not delayed by decoding.
    if (!_preloaded) {
      _preloaded = true;
      _preload();
    }
  } else if (watched == _column) {
    if (event->type() == QEvent::LayoutRequest) fitColumn();
  } else if (watched != _body && (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent ||
                                  event->type() == QEvent::LayoutRequest)) {
    // The update banner shows, hides or empties: its gap goes with it.
    auto* banner = static_cast<QWidget*>(watched);
    _updateBannerSlot->setVisible(!banner->isHidden() && banner->sizeHint().height() > 0);
  }
  return QWidget::eventFilter(watched, event);
}

void PetHomePage::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LocaleChange) {
    // After a locale change, the pictures are preloaded again and every text is rebuilt in the new
    // language.
    _preload();
    rebuild();
  }
  QWidget::changeEvent(event);
}

bool PetHomePage::event(QEvent* event) {
  switch (event->type()) {
    // A screen change starts another preload pass of the same list.
    case QEvent::ScreenChangeInternal:
      _preload();
      break;
    case QEvent::Polish:
    case QEvent::ParentChange:
      rebuild();
      break;
    case QEvent::Show:
      // The snack host is looked up on the first show that has a Navigator, and it is watched from
      // then on.
      if (!_snackHost) {
        if (Navigator* navigator = Navigator::of(this)) {
          _snackHost = navigator->snackHost();
          if (_snackHost) _snackHost->installEventFilter(this);
        }
      }
      [[fallthrough]];
    case QEvent::Resize:
      // Polished, parented and even shown while an ancestor was still outside
      // the application root: the texts come once it is inside, before the
      // first frame (which follows the page's first real size).
      if (!_textsBuilt) rebuild();
      break;
    default:
      break;
  }
  return QWidget::event(event);
}

void PetHomePage::_preload() {
  // With an injected preload hook, every picture is handed over at once and nothing is deferred.
  if (_deps.preload) {
    for (const QString& picture : preloadedPictures()) _deps.preload(picture);
    return;
  }
  // After the next frame, one picture a turn of the event loop: the first
  // frame decodes only what it shows, and no later frame waits for more than
  // one picture.
  FrameScheduler& frames = _deps.frames ? *_deps.frames : AppFrames::instance();
  frames.addPostFrameCallback([] { preloadFrom(0); });
}

void PetHomePage::_onLifecycleChanged() {
  const auto& n = _deps.neighbours;
  const bool resumed = n.isResumed && n.isResumed();
  // The controller hears every lifecycle change, not only resumes.
  c().setAppForeground(resumed);
  if (!resumed) return;
  const auto now = _time.now();
  if (!_lastResumeRefresh || now - *_lastResumeRefresh >= kResumeRefreshEvery) {
    _lastResumeRefresh = now;
    (void)c().refreshOnResume();
  }
}

void PetHomePage::_onControllerChanged() {
  // The route facts first: the tool views follow them even after the screen went.
  PetHomeController& ctl = c();
  // Route facts are announced before the alive check, so tool views still get them after the page
  // is gone.
  const std::optional<GeoLocation> exit = ctl.exitLocation();
  ToolRouteInfo info;
  info.connected = ctl.phase() == VudEdePhase::connected;
  if (exit) info.label = exit->shortLabel();
  if (exit) {
    // An exit whose code normalises to empty leaves countryCode unset.
    const QString code = normalizeExitCountryCode(exit->countryCode);
    if (!code.isEmpty()) info.countryCode = code;
  }
  _routeInfo.announce(info);
  if (!*_alive) return;
  rebuild();
  if (_animation.reconcile) _animation.reconcile();
  // The switch coach and the connected hook wait until the pet has arrived, not just until the
  // phase says connected.
  if (ctl.phase() == VudEdePhase::connected && _animation.arrived && _animation.arrived()) {
    (void)_maybeShowSwitchCoach();
    if (_deps.neighbours.onHomeConnected) _deps.neighbours.onHomeConnected(this);
  }
}

void PetHomePage::_onStreakChanged() {
  // Signals arriving during teardown are ignored.
  if (!*_alive) return;
  const bool before = _todayCounted;
  _streakDays = int(_deps.streakDays ? _deps.streakDays() : 0);
  _todayCounted = (_deps.todaySec ? _deps.todaySec() : 0) > PetStreak::kSecondsPerDay - 1;
  rebuild();
  // The burst fires only when today turns counted, not on each change while it stays counted.
  if (!before && _todayCounted && _animation.burstAtRoute) _animation.burstAtRoute(1.0, 6);
}

void PetHomePage::_onTap() {
  // Taps are ignored while the pet is in the air or a connect or disconnect is in progress.
  if (_animation.inAir && _animation.inAir()) return;
  PetHomeController& ctl = c();
  const VudEdePhase phase = ctl.phase();
  if (phase == VudEdePhase::connecting || phase == VudEdePhase::disconnecting) return;
  const bool on = phase == VudEdePhase::connected || phase == VudEdePhase::blocked;
  // Turning on from a blocked device opens the device-limit dialog instead; the limit is 0 when no
  // dep supplies it.
  if (!on && _deps.deviceBlocked && _deps.deviceBlocked()) {
    (void)_onDeviceLimit(_deps.deviceLimit ? _deps.deviceLimit() : 0);
    return;
  }
  (void)ctl.toggle();
}

QCoro::Task<void> PetHomePage::_onDeviceLimit(qint64 limit) {
  QPointer<PetHomePage> self(this);
  // The flag allows only one dialog at a time, so a second tap while it is open returns at once.
  if (!*_alive || _deviceLimitOpen) co_return;
  _deviceLimitOpen = true;
  try {
    const AppLocalizations& t = AppLocalizations::of(this);
    auto ask = showPetDialog(this, QStringLiteral("assets/pet/e_worry.png"), t.deviceLimitBlockedBody(limit),
                             t.manageDevices(), t.deviceLimitTitle(), t.notNow());
    const bool confirmed = co_await ask;
    // The page can be destroyed while the dialog is open, so self is checked before the Navigator
    // is looked up.
    Navigator* navigator = self ? Navigator::of(self) : nullptr;
    if (confirmed && navigator && _deps.neighbours.devicesPage) {
      auto pushed = navigator->push(_deps.neighbours.devicesPage());
      auto closed = pushed.result();
      co_await closed;
      if (self) rebuild();
    }
  } catch (...) {
    // The flag is cleared below whatever failed.
  }
  // The flag is cleared only if the page still exists after the awaits.
  if (self) _deviceLimitOpen = false;
}

void PetHomePage::_openSettings() {
  // Does nothing if no settings page is supplied or no Navigator is found.
  if (!_deps.neighbours.settingsPage) return;
  if (Navigator* navigator = Navigator::of(this)) (void)navigator->push(_deps.neighbours.settingsPage());
}

}  // namespace ostrel::ui
