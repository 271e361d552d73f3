/*
 * Drives the pairing flow of an AddDeviceController and rebuilds a phone or TV view for each of
 * its phases inside one holder widget. The controller is created lazily, started once when the
 * screen is built, and paused or resumed with the app lifecycle. It is disconnected and disposed
 * when the screen is destroyed. render compares a shape string of the controller's visible state,
 * so that changes which move only the countdown update one label instead of rebuilding. A device
 * list load supplies the limit for the limit note, and managing devices pushes a devices page and
 * reloads the list once it closes.
 */
#include "ui/devices/add_device_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ui/devices/device_list.h"
#include "ui/devices/devices_screen.h"
#include "ui/foundation/app_lifecycle.h"
#include "ui/foundation/app_routing.h"
#include "ui/foundation/frames.h"
#include "ui/foundation/navigator.h"
#include "ui/foundation/qr_code_view.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/build_under_scope.h"
#include "ui/l10n/localization_scope.h"
#include "ui/settings/tv_platform.h"
#include "ui/theme/asset_picture.h"
#include "ui/theme/busy_spinner.h"
#include "ui/theme/page_content.h"
#include "ui/theme/page_title_bar.h"
#include "ui/theme/pet_theme.h"
#include "ui/theme/widget_looks.h"
#include "ui/ui_v3/ui_v3.h"

namespace ostrel::ui {
namespace {

// Produces a word-wrapped label centred horizontally and anchored to the top, whose colour, size
// and weight come from the arguments.
QLabel* centredText(const QString& text, const char* key, qreal px, int weight, QRgb colour, QWidget* parent) {
  QLabel* label = plainLabel(parent, key,
                             QStringLiteral("color:%1;font-size:%2;font-weight:%3;")
                                 .arg(cssColor(QColor::fromRgba(colour)), cssFontSize(px))
                                 .arg(weight));
  label->setText(text);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  return label;
}

}  // namespace

// Negative inputs clamp to zero; minutes are unpadded and seconds two digits: 125 gives "2:05", -3
// gives "0:00", 3600 gives "60:00".
QString addDeviceClock(int seconds) {
  const int s = std::max(0, seconds);
  return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

QString addDeviceErrorText(AddDeviceError error, const AppLocalizations& texts) {
  switch (error) {
    case AddDeviceError::rateLimited: return texts.addDeviceRateLimited();
    case AddDeviceError::noAccount: return texts.tvApproveNoAccount();
    case AddDeviceError::network: return texts.addDeviceError();
  }
  // Reached only for a value outside the enum's named cases.
  return texts.addDeviceError();
}

AddDeviceScreen::AddDeviceScreen(AddDeviceScreenDeps deps, QWidget* parent) : QWidget(parent), _deps(std::move(deps)) {
  setObjectName(QStringLiteral("add-device"));
  (void)UiV3::enabled();  // consulted; the skin stays off in this build
  buildOnceUnderScope(this, [this](LocalizationScope& scope) { build(scope); });
}

AddDeviceScreen::~AddDeviceScreen() {
  // Nobody listens any more before the controller lets its timers and
  // late replies go.
  if (_controller) {
    // Only a controller that was ever created is disconnected and disposed.
    _controller->disconnect(this);
    _controller->dispose();
  }
}

// Every use goes through here, so build, the lifecycle listener and the action buttons all share
// one controller made by the injected factory or by default.
AddDeviceController& AddDeviceScreen::controller() {
  if (!_controller) {
    _controller = _deps.makeController ? _deps.makeController() : std::make_unique<AddDeviceController>();
  }
  return *_controller;
}

bool AddDeviceScreen::drawsTvLayout() {
  // The platform is asked once and the answer cached in _state.
  if (!_state.tvLayout) _state.tvLayout = TvPlatform::tv();
  // The TV layout is drawn only on a TV and only when a tvLayout builder is set; otherwise the
  // phone layout is used.
  return *_state.tvLayout && static_cast<bool>(tvLayout);
}

void AddDeviceScreen::build(LocalizationScope& scope) {
  // The catalogue is kept for all later text lookups, so build must run before any render that
  // reads _texts.
  _texts = &scope.catalogue();

  auto [content, column] = pageContent(QStringLiteral("add-device-content"), kPage);
  // The title bar appears only in the phone layout.
  if (!drawsTvLayout()) {
    column->addWidget(new PageTitleBar(_texts->addDeviceTitle(), QStringLiteral("add-device-page"), {}, content));
  }
  _body = new QWidget(content);
  _body->setObjectName(QStringLiteral("add-device-holder"));
  auto* bodyLayout = new QVBoxLayout(_body);
  bodyLayout->setContentsMargins(0, 0, 0, 0);
  column->addWidget(_body, 1);
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->addWidget(new UiV3Themed(content));

  // Resumed resumes the controller, hidden or paused pauses it, and any other state is ignored.
  AppLifecycle::state().listen(this, [this](AppLifecycleState state) {
    if (state == AppLifecycleState::resumed) {
      controller().resume();
    } else if (state == AppLifecycleState::hidden || state == AppLifecycleState::paused) {
      controller().pause();
    }
  });
  // Connected before start so the first phase change already reaches the screen.
  connect(&controller(), &Observable::changed, this, [this] { onControllerChanged(); });
  // Draws the initial phase before start, so the page is never empty.
  render();
  (void)controller().start();
  (void)_loadDevices();
}

void AddDeviceScreen::onControllerChanged() {
  // Changes that arrive before build or after unmount are ignored.
  if (!isMounted(this) || _body == nullptr) return;
  render();
  if (drawsTvLayout()) {
    const AddDevicePhase phase = controller().phase();
    // Focus moves only when the phase changes, not on every countdown update.
    if (_state.lastPhase != phase) {
      _state.lastPhase = phase;
      focusPrimaryAfterFrame();
    }
  }
}

void AddDeviceScreen::focusPrimaryAfterFrame() {
  // Uses the injected scheduler when given, otherwise the app-wide one.
  FrameScheduler& frames = _deps.frames ? *_deps.frames : static_cast<FrameScheduler&>(AppFrames::instance());
  QPointer<AddDeviceScreen> self(this);
  frames.addPostFrameCallback([self] {
    if (!self || !self->_view) return;
    // Runs after the next frame so the freshly built view exists; the QPointer and the _view check
    // cover a screen destroyed or emptied in the meantime.
    if (auto* primary = self->_view->findChild<QWidget*>(QString::fromLatin1(kPrimaryFocus))) primary->setFocus();
  });
  frames.scheduleFrame();
}

bool AddDeviceScreen::showsQr() {
  // A showing phase without a URL still gets the plain picture and title instead of a QR code.
  return controller().phase() == AddDevicePhase::showing && !controller().url().isEmpty();
}

// Without a known limit the limit is never reached; with limit 5 and 5 devices it is.
bool AddDeviceScreen::limitReached() const { return _state.limit && _state.deviceCount >= *_state.limit; }

bool AddDeviceScreen::showsLimitNote() {
  const AddDevicePhase phase = controller().phase();
  // The limit note is shown only while a code is on screen or a device has claimed it.
  return limitReached() && (phase == AddDevicePhase::showing || phase == AddDevicePhase::claimed);
}

QString AddDeviceScreen::titleText() {
  if (showsQr()) return _texts->addDeviceScanTitle();
  AddDeviceController& c = controller();
  const QString name = c.deviceName().isEmpty() ? _texts->addDeviceUnnamed() : c.deviceName();
  switch (c.phase()) {
    case AddDevicePhase::claimed:
    case AddDevicePhase::answering: return _texts->addDeviceConfirmTitle(name);
    case AddDevicePhase::approved: return _texts->addDeviceDoneTitle(name);
    case AddDevicePhase::expired: return _texts->addDeviceExpired();
    // An error with no kind recorded is worded as a network error.
    case AddDevicePhase::error: return addDeviceErrorText(c.error().value_or(AddDeviceError::network), *_texts);
    case AddDevicePhase::creating:
    // Creating, and showing without a URL, fall through to the plain title.
    case AddDevicePhase::showing: break;
  }
  return _texts->addDeviceTitle();
}

QString AddDeviceScreen::bodyText() {
  switch (controller().phase()) {
    case AddDevicePhase::creating:
    case AddDevicePhase::showing: return _texts->addDeviceBody();
    case AddDevicePhase::claimed:
    case AddDevicePhase::answering: return _texts->addDeviceConfirmBody();
    case AddDevicePhase::approved: return _texts->addDeviceDoneBody();
    case AddDevicePhase::expired:
    case AddDevicePhase::error: break;
  }
  // Expired and error have no body, and the phone layout leaves out empty bodies.
  return {};
}

QString AddDeviceScreen::pictureFor(AddDevicePhase phase) {
  switch (phase) {
    case AddDevicePhase::approved: return QStringLiteral("assets/pet/e_joy.png");
    case AddDevicePhase::claimed:
    case AddDevicePhase::answering: return QStringLiteral("assets/pet/e_shield.png");
    case AddDevicePhase::expired:
    case AddDevicePhase::error: return QStringLiteral("assets/pet/e_worry.png");
    case AddDevicePhase::creating:
    case AddDevicePhase::showing: break;
  }
  return QStringLiteral("assets/pet/e_wave.png");
}

std::vector<AddDeviceAction> AddDeviceScreen::actions() {
  QPointer<AddDeviceScreen> self(this);
  // Every action holds a QPointer, so a click that lands after the screen is gone does nothing.
  auto renew = [self] {
    if (self) (void)self->controller().renew();
  };
  const QString newCodeKey = QStringLiteral("add-device-new-code");
  switch (controller().phase()) {
    case AddDevicePhase::creating: return {};
    case AddDevicePhase::showing:
    case AddDevicePhase::expired: return {{_texts->addDeviceNewCode(), renew, newCodeKey}};
    case AddDevicePhase::error: return {{_texts->tryAgain(), renew, newCodeKey}};
    case AddDevicePhase::claimed:
      return {{_texts->addDeviceAllow(), [self] { if (self) (void)self->controller().allow(); },
               QStringLiteral("add-device-allow")},
              {_texts->addDeviceDeny(), [self] { if (self) (void)self->controller().deny(); },
               QStringLiteral("add-device-deny")}};
    // Null actions make actionButtons draw these buttons disabled while a reply is pending.
    case AddDevicePhase::answering:
      return {{_texts->addDeviceAllow(), nullptr, QStringLiteral("add-device-allow")},
              {_texts->addDeviceDeny(), nullptr, QStringLiteral("add-device-deny")}};
    case AddDevicePhase::approved:
      return {{_texts->gotIt(), [self] { if (self) completeOwnRoute(self); }, QStringLiteral("add-device-done")}};
  }
  return {};
}

QString AddDeviceScreen::shape() {
  AddDeviceController& c = controller();
  // Holds every value that changes the layout; secondsLeft is left out, so a countdown tick alone
  // leaves the shape unchanged.
  return QStringLiteral("%1|%2|%3|%4|%5|%6")
      .arg(static_cast<int>(c.phase()))
      .arg(c.url(), c.deviceName())
      .arg(c.declined())
      .arg(c.error() ? static_cast<int>(*c.error()) : -1)
      .arg(showsLimitNote());
}

void AddDeviceScreen::render() {
  if (_body == nullptr) return;
  const QString now = shape();
  // Same shape with a view already built: only the countdown text is refreshed.
  if (_view && now == _shownShape) {
    // Only the countdown moved.
    if (_countdown) _countdown->setText(_texts->addDeviceExpiresIn(addDeviceClock(controller().secondsLeft())));
    return;
  }
  _shownShape = now;
  if (_view) {
    _view->hide();
    _view->setParent(nullptr);
    _view->deleteLater();  // later: one of its buttons may be what runs this
  }
  // Cleared before building because picture() sets it when it draws a QR code.
  _countdown = nullptr;
  _view = drawsTvLayout() ? tvLayout(*this) : phoneLayout();
  _body->layout()->addWidget(_view);
  // A TV layout may hold its own countdown label, found by object name.
  if (!_countdown) _countdown = _view->findChild<QLabel*>(QStringLiteral("add-device-countdown"));
}

QWidget* AddDeviceScreen::phoneLayout() {
  auto* view = new QWidget(_body);
  view->setObjectName(QStringLiteral("add-device-phone"));
  auto* outer = new QVBoxLayout(view);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  // Picture, title, body and notes scroll, while the action bar is added outside the scroll area
  // so it stays visible.
  QScrollArea* scroll = plainScrollArea(view);
  auto* column = new QWidget;
  auto* items = new QVBoxLayout(column);
  items->setContentsMargins(24, 8, 24, 16);
  items->setSpacing(14);
  items->addWidget(picture(column), 0, Qt::AlignHCenter);
  const AddDevicePhase phase = controller().phase();
  if (phase != AddDevicePhase::creating) {
    // While creating, the spinner stands alone without a title.
    items->addWidget(centredText(titleText(), "add-device-title", 19, 800, petColors::ink, column));
  }
  if (const QString body = bodyText(); !body.isEmpty()) {
    items->addWidget(centredText(body, "add-device-body", 14.5, 400, petColors::secondaryInk, column));
  }
  // The declined note appears only while a QR code is shown.
  if (showsQr() && controller().declined()) {
    items->addWidget(note(_texts->addDeviceDeclined(), "add-device-declined", column));
  }
  // An error that is set while the phase is still claimed shows as a note under the confirm text.
  if (phase == AddDevicePhase::claimed && controller().error()) {
    items->addWidget(note(addDeviceErrorText(*controller().error(), *_texts), "add-device-error-note", column));
  }
  if (showsLimitNote()) items->addWidget(limitNote(column));
  items->addStretch(1);
  scroll->setWidget(column);
  column->setAutoFillBackground(false);
  outer->addWidget(scroll, 1);
  outer->addWidget(actionButtons(view));
  return view;
}

QWidget* AddDeviceScreen::picture(QWidget* parent) {
  const AddDevicePhase phase = controller().phase();
  if (phase == AddDevicePhase::creating) {
    auto* area = new QWidget(parent);
    area->setObjectName(QStringLiteral("add-device-creating"));
    // A fixed height keeps the layout from jumping when the spinner gives way to a picture.
    area->setFixedHeight(kCreatingHeight);
    auto* layout = new QVBoxLayout(area);
    layout->addWidget(new BusySpinner(QColor::fromRgba(petColors::accent), area, 36), 0, Qt::AlignCenter);
    return area;
  }
  if (showsQr()) {
    auto* holder = new QWidget(parent);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto* card = new QFrame(holder);
    card->setObjectName(QStringLiteral("add-device-qr-card"));
    card->setStyleSheet(QStringLiteral("QFrame#add-device-qr-card { background:#FFFFFF; border-radius:20px; }"));
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(16, 16, 16, 16);
    const QString url = controller().url();
    cardLayout->addWidget(
        new QrCodeView(url, kQrSize, _texts->addDeviceTitle(), QStringLiteral("add-device-qr:") + url, card));
    layout->addWidget(card, 0, Qt::AlignHCenter);
    // Sets _countdown as a side effect, so render can update this label on later ticks without
    // rebuilding.
    _countdown = centredText(_texts->addDeviceExpiresIn(addDeviceClock(controller().secondsLeft())),
                             "add-device-countdown", 14, 600, petColors::secondaryInk, holder);
    layout->addWidget(_countdown);
    return holder;
  }
  auto* shown = new AssetPicture(pictureFor(phase), kPictureHeight, Icon::devices, 96,
                                 QColor::fromRgba(petColors::accent), parent);
  shown->setObjectName(QStringLiteral("add-device-picture"));
  shown->setProperty("asset", pictureFor(phase));
  return shown;
}

QWidget* AddDeviceScreen::note(const QString& text, const char* key, QWidget* parent) {
  QLabel* label = plainLabel(parent, key);
  label->setText(text);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignCenter);
  label->setStyleSheet(QStringLiteral("QLabel { color:%1; background:%2; font-size:14px; font-weight:600; "
                                      "border-radius:14px; padding:10px 14px; }")
                           .arg(cssColor(QColor::fromRgba(kNoteText)), cssColor(QColor::fromRgba(kNoteFill))));
  return label;
}

QWidget* AddDeviceScreen::limitNote(QWidget* parent) {
  auto* box = new QFrame(parent);
  box->setObjectName(QStringLiteral("add-device-limit"));
  box->setStyleSheet(QStringLiteral("QFrame#add-device-limit { background:%1; border-radius:14px; }")
                         .arg(cssColor(QColor::fromRgba(kNoteFill))));
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(14, 10, 14, 6);
  layout->setSpacing(2);
  QLabel* text = plainLabel(box, "add-device-limit-text",
                            QStringLiteral("color:%1;font-size:14px;font-weight:600;")
                                .arg(cssColor(QColor::fromRgba(kNoteText))));
  // The note appears only when limitReached() holds, which needs a known limit, so the fallback 0
  // is not shown.
  text->setText(_texts->addDeviceLimitFull(_state.limit.value_or(0)));
  text->setWordWrap(true);
  text->setAlignment(Qt::AlignCenter);
  layout->addWidget(text);
  auto* manage = new QPushButton(_texts->addDeviceManageDevices(), box);
  manage->setObjectName(QStringLiteral("add-device-limit-devices"));
  setPetRole(manage, PetRole::textButton);
  manage->setCursor(Qt::PointingHandCursor);
  // Opens the devices page and reloads the count when it closes.
  connect(manage, &QPushButton::clicked, this, [this] { (void)_manageDevices(); });
  layout->addWidget(manage, 0, Qt::AlignHCenter);
  return box;
}

QWidget* AddDeviceScreen::actionButtons(QWidget* parent) {
  auto* bar = new QWidget(parent);
  bar->setObjectName(QStringLiteral("add-device-actions"));
  auto* layout = new QVBoxLayout(bar);
  layout->setContentsMargins(24, 8, 24, 20);
  layout->setSpacing(10);
  const std::vector<AddDeviceAction> list = actions();
  const bool busy = controller().phase() == AddDevicePhase::answering;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const AddDeviceAction& a = list[i];
    auto* button = new QPushButton(bar);
    button->setObjectName(a.key);
    // The first action is the filled, primary button; the rest are outlined.
    setPetRole(button, i == 0 ? PetRole::filledButton : PetRole::outlinedButton);
    // The theme's least height for buttons is lower; this one counts inside the border.
    button->setStyleSheet(QStringLiteral("QPushButton { min-height:%1px; }").arg(kButtonHeight));
    // An action without a callable leaves its button disabled.
    button->setEnabled(static_cast<bool>(a.action));
    button->setCursor(Qt::PointingHandCursor);
    // While answering, the primary button shows a spinner in place of its text.
    if (i == 0 && busy) {
      // The spinner stands in for the label; the label stays for screen readers.
      button->setAccessibleName(a.label);
      auto* inside = new QHBoxLayout(button);
      inside->setContentsMargins(0, 0, 0, 0);
      auto* spinner = new BusySpinner(QColor::fromRgba(petColors::accent), button, 20);
      spinner->setObjectName(QStringLiteral("add-device-busy"));
      inside->addWidget(spinner, 0, Qt::AlignCenter);
    } else {
      button->setText(a.label);
    }
    if (a.action) connect(button, &QPushButton::clicked, this, a.action);
    layout->addWidget(button);
  }
  // With no actions, as while creating, the empty bar is hidden.
  if (list.empty()) bar->hide();
  return bar;
}

QCoro::Task<void> AddDeviceScreen::_loadDevices() {
  const std::optional<AccountSessionSnapshot> session = Account::captureSession();
  // Without a signed-in session the limit stays unknown and no note is shown.
  if (!session) co_return;
  QPointer<AddDeviceScreen> self(this);
  ++_state.loadsRunning;
  auto fetching = fetchDeviceList(*session, QStringLiteral("add device"));
  const std::optional<DeviceList> list = co_await fetching;
  // The counter drops whenever the screen object still exists, even if it is no longer mounted.
  if (self) --self->_state.loadsRunning;
  // A failed fetch leaves any earlier limit and count as they were.
  if (!isMounted(self) || !list) co_return;
  _state.limit = list->limit;
  _state.deviceCount = list->count();
  render();
}

QCoro::Task<void> AddDeviceScreen::_manageDevices() {
  Navigator* navigator = Navigator::of(this);
  if (navigator == nullptr) co_return;
  QPointer<AddDeviceScreen> self(this);
  // The TV devices page is used only in the TV layout and when that hook is set.
  QWidget* page = drawsTvLayout() && tvDevicesPage ? tvDevicesPage() : new DevicesScreen;
  auto closed = navigator->push(page).result();
  // Waits until the pushed page closes, since devices may have been removed there.
  co_await closed;
  if (!isMounted(self)) co_return;
  // Reloading updates the count, which can clear the limit note.
  auto reload = _loadDevices();
  co_await reload;
}

}  // namespace ostrel::ui
