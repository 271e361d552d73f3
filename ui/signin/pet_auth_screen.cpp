/*
 * Sign-in screen offering phone QR, e-mail, Telegram and, once a QR scanner is reported available,
 * sign-in with another device. Without ToonMetrics it is a scrolling page: a hero over the
 * buttons, or beside them when layoutFor judges the size wide. With metrics it is a compact panel
 * of cartoon buttons, an error notice and a legal line. The constructor listens to the app
 * lifecycle, takes the static link-claim opener, and schedules three steps for after the first
 * frame: a pending link claim, Telegram recovery and provisioning recovery. The sign-in paths that
 * have a payload end in _handleAuth, and guards in _state keep Telegram, provisioning and
 * link-claim flows from overlapping.
 */
#include "ui/signin/pet_auth_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadialGradient>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextLayout>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/account/account.h"
#include "ui/account/auth_session.h"
#include "ui/api/api_client.h"
#include "ui/api/api_errors.h"
#include "ui/foundation/app_lifecycle.h"
#include "ui/foundation/debug_log.h"
#include "ui/foundation/frames.h"
#include "ui/foundation/icons.h"
#include "ui/foundation/message_exception.h"
#include "ui/foundation/navigator.h"
#include "ui/foundation/safe_url_launcher.h"
#include "ui/l10n/app_localizations.h"
#include "ui/links/deep_link_service.h"
#include "ui/signin/continue_after_sign_in.h"
#include "ui/signin/desktop_phone_login_screen.h"
#include "ui/signin/email_code_sheet.h"
#include "ui/signin/qr_scan_screen.h"
#include "ui/signin/signin_looks.h"
#include "ui/signin/toon_email_sheet.h"
#include "ui/signin/wait_dialog.h"
#include "ui/theme/asset_picture.h"
#include "ui/settings/app_config.h"
#include "ui/theme/pet_theme.h"
#include "ui/theme/toon_buttons.h"
#include "ui/theme/widget_looks.h"

namespace ostrel::ui {
namespace {

using namespace std::chrono_literals;

constexpr char kMascot[] = "assets/pet/e_wave.png";
// Icon and label colour of the text-style other-device button.
constexpr QRgb kOtherDeviceColour = 0xFF0E8F73;
// How long a user-started Telegram sign-in polls for confirmation.
constexpr auto kTelegramWait = 120s;
// The shorter poll used when recovering a Telegram sign-in left pending, on the first frame or a
// resume.
constexpr auto kTelegramRecoveryWait = 20s;

// No program on this machine took the Telegram link: a retry cannot help, so
// the user is told so in these words.
class TelegramLaunchError : public MessageException {
 public:
  TelegramLaunchError() : MessageException(QStringLiteral("failed to open Telegram")) {}
};

// A failed Telegram start in the user's language: no backend answering is a
// network matter, Telegram not opening says so, everything else (an
// incomplete answer, a failing completion) is a sign-in that did not finish.
QString telegramFailureText(std::exception_ptr failure, const AppLocalizations& t) {
  // Rethrowing the stored exception lets the catch clauses choose by type. The catch-all must stay
  // last, or it would take the two named kinds as well.
  try {
    std::rethrow_exception(failure);
  } catch (const ApiUnreachableError&) {
    return t.connectFailedNetwork();
  } catch (const TelegramLaunchError& launch) {
    return launch.message();
  } catch (...) {
    return t.linkClaimFailed();
  }
}

// The round white glow behind the mascot: white at 65 % in the middle, fading
// to nothing at the rim.
class HeroGlow : public QWidget {
 public:
  // The picture is 148/190 of the glow, with integer division: a glow of 190 gives 148, a glow of
  // 96 gives 74. The fallback icon is half the picture. The "asset" property lets tests read which
  // picture is shown.
  HeroGlow(int size, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("pet-auth-glow"));
    setFixedSize(size, size);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    const int picture = size * 148 / 190;
    auto* mascot = new AssetPicture(QString::fromLatin1(kMascot), picture, Icon::person, picture / 2,
                                    QColor::fromRgba(petColors::accent), this);
    mascot->setObjectName(QStringLiteral("pet-auth-mascot"));
    mascot->setProperty("asset", QString::fromLatin1(kMascot));
    mascot->setMaximumSize(picture, picture);
    layout->addWidget(mascot, 0, Qt::AlignCenter);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The radius is half the width, so for this square widget the fade reaches zero exactly at the
    // ellipse edge.
    QRadialGradient glow(QRectF(rect()).center(), width() / 2.0);
    glow.setColorAt(0, QColor(255, 255, 255, 166));
    glow.setColorAt(1, QColor(255, 255, 255, 0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(glow);
    painter.drawEllipse(rect());
  }
};

// Chooses the pet style role and the label weight (600 for text buttons, 700 otherwise).
enum class ButtonKind { filled, outlined, text };

// A sign-in button: an icon before a label of at most two lines, cut with an
// ellipsis, the two centred as one; the button keeps its whole label as its
// text.
class AuthButton : public QPushButton {
 public:
  static constexpr int kIconSize = 20;
  static constexpr int kIconGap = 10;
  static constexpr int kSidePadding = 16;
  static constexpr int kEndPadding = 8;

  AuthButton(ButtonKind kind, Icon icon, const QString& label, const QString& key, int minimumHeight, QRgb colour,
             QWidget* parent)
      : QPushButton(label, parent) {
    setObjectName(key);
    setPetRole(this, kind == ButtonKind::filled     ? PetRole::filledButton
                     : kind == ButtonKind::outlined ? PetRole::outlinedButton
                                                    : PetRole::textButton);
    setMinimumHeight(minimumHeight);
    setStyleSheet(QStringLiteral("QPushButton { min-height: %1px; }").arg(minimumHeight));
    setCursor(Qt::PointingHandCursor);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Height depends on width, so a narrow button can grow to fit a second line.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    _icon = new QLabel(this);
    _icon->setObjectName(key + QStringLiteral("-icon"));
    _icon->setPixmap(iconPixmap(icon, kIconSize, QColor::fromRgba(colour), devicePixelRatioF()));
    _icon->setFixedSize(kIconSize, kIconSize);
    _icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    _icon->setStyleSheet(QStringLiteral("background: transparent;"));
    _label = new QLabel(this);
    _label->setObjectName(key + QStringLiteral("-label"));
    _label->setTextFormat(Qt::PlainText);
    _label->setAlignment(Qt::AlignCenter);
    _label->setAttribute(Qt::WA_TransparentForMouseEvents);
    _label->setFont(sizedFont(_label, 16, kind == ButtonKind::text ? 600 : 700));
    _label->setStyleSheet(
        QStringLiteral("background: transparent; color: %1;").arg(QColor::fromRgba(colour).name()));
  }

  QLabel* label() const { return _label; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override {
    // Height is the number of lines the label needs in the room at this width, times the line
    // spacing, plus 8 px above and below, never under the minimum. For example, two lines at 20 px
    // give 2×20+16 = 56, above a minimum of 54.
    const int lines = static_cast<int>(twoLines(text(), room(width)).size());
    return std::max(minimumHeight(), lines * QFontMetrics(_label->font()).lineSpacing() + 2 * kEndPadding);
  }
  QSize sizeHint() const override {
    const QFontMetrics metrics(_label->font());
    // The width wanted for the whole label on one line: its advance plus icon, gap and 16 px on
    // each side.
    const int width = metrics.horizontalAdvance(text()) + kIconSize + kIconGap + 2 * kSidePadding;
    return {width, heightForWidth(width)};
  }
  // At least the icon and both side paddings, at the minimum height.
  QSize minimumSizeHint() const override { return {kIconSize + 2 * kSidePadding, minimumHeight()}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    // The frame alone: the icon and the label are children.
    QStyleOptionButton option;
    initStyleOption(&option);
    // With the text and icon cleared, the style draws no label of its own under the child widgets.
    option.text.clear();
    option.icon = QIcon();
    QPainter painter(this);
    style()->drawControl(QStyle::CE_PushButton, &option, &painter, this);
  }
  void resizeEvent(QResizeEvent* event) override {
    QPushButton::resizeEvent(event);
    place();
  }
  void changeEvent(QEvent* event) override {
    QPushButton::changeEvent(event);
    // A layout direction change re-places the children, so icon and label are mirrored.
    if (event->type() == QEvent::LayoutDirectionChange) place();
  }

 private:
  // The icon comes first in reading order: right to left the pair is mirrored.
  void place() {
    // The icon, gap and widest line are centred as one block, never closer than the side padding
    // to the edge. For example, width 300 with text 150 wide gives a block of 180 and left 60. The
    // label box is 2 px wider than the widest line. visualRect mirrors both rectangles in
    // right-to-left layouts.
    const QStringList lines = twoLines(text(), room(width()));
    const QFontMetrics metrics(_label->font());
    int textWidth = 0;
    for (const QString& line : lines) textWidth = std::max(textWidth, metrics.horizontalAdvance(line));
    const int textHeight = static_cast<int>(lines.size()) * metrics.lineSpacing();
    _label->setText(lines.join(QLatin1Char('\n')));
    const int whole = kIconSize + kIconGap + textWidth;
    const int left = std::max(kSidePadding, (width() - whole) / 2);
    const QRect icon(left, (height() - kIconSize) / 2, kIconSize, kIconSize);
    const QRect label(left + kIconSize + kIconGap, (height() - textHeight) / 2, textWidth + 2, textHeight);
    _icon->setGeometry(QStyle::visualRect(layoutDirection(), rect(), icon));
    _label->setGeometry(QStyle::visualRect(layoutDirection(), rect(), label));
  }

  // Width left for text beside the icon, never under 40. For example, 300 gives 300−32−20−10 =
  // 238.
  static int room(int width) { return std::max(40, width - 2 * kSidePadding - kIconSize - kIconGap); }

  // `text` in at most two lines of `width`, the second cut with an ellipsis.
  QStringList twoLines(const QString& text, int width) const {
    const QFontMetrics metrics(_label->font());
    QTextLayout layout(text, _label->font());
    layout.beginLayout();
    QStringList lines;
    while (lines.size() < 2) {
      QTextLine line = layout.createLine();
      if (!line.isValid()) break;
      line.setLineWidth(width);
      if (lines.size() == 1) {
        lines << metrics.elidedText(text.mid(line.textStart()).trimmed(), Qt::ElideRight, width);
      } else {
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
      }
    }
    layout.endLayout();
    return lines;
  }

  QLabel* _icon;
  QLabel* _label;
};

}  // namespace

// No metrics gives the page look, not busy.
PetAuthScreen::PetAuthScreen(const AppLocalizations& texts, PetAuthScreenDeps deps, QWidget* parent)
    : PetAuthScreen(texts, std::nullopt, false, std::move(deps), parent) {}

// Frames come from deps when given, otherwise from the app-wide scheduler.
PetAuthScreen::PetAuthScreen(const AppLocalizations& texts, std::optional<ToonMetrics> metrics, bool busy,
                             PetAuthScreenDeps deps, QWidget* parent)
    : QWidget(parent),
      _texts(texts),
      _metrics(std::move(metrics)),
      _palette(ToonPalette::of(this)),
      _busy(busy),
      _deps(std::move(deps)),
      _frames(_deps.frames != nullptr ? *_deps.frames : static_cast<FrameScheduler&>(AppFrames::instance())) {
  setObjectName(QStringLiteral("petAuth"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  // Metrics choose the panel look: a plain unmargined panel instead of the scroll page.
  if (_metrics) {
    applyToonTheme(this, _palette);
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("toon-signin-panel"));
    _panel = new QVBoxLayout(panel);
    _panel->setContentsMargins(0, 0, 0, 0);
    _panel->setSpacing(0);
    outer->addWidget(panel);
  } else {
    // It scrolls by the wheel: no bar comes and goes over the buttons.
    QScrollArea* scroll = plainScrollArea(this);
    scroll->setObjectName(QStringLiteral("pet-auth-scroll"));
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    outer->addWidget(scroll);
    _page = new QWidget;
    _page->setObjectName(QStringLiteral("pet-auth-page"));
    _pageLayout = new QVBoxLayout(_page);
    scroll->setWidget(_page);
    _page->setAutoFillBackground(false);
  }

  // #1 The application's lifecycle: only a resume acts.
  AppLifecycle::state().listen(this, [this](AppLifecycleState state) {
    // The listener is tied to this screen and reports only whether the new state is resumed.
    _lifecycleChanged(state == AppLifecycleState::resumed);
  });
  // #2 This screen opens link-claim screens for links while it is shown.
  _openerOwner = this;
  QPointer<PetAuthScreen> self(this);
  // The opener holds a QPointer, so a link arriving after this screen is gone does nothing. Link
  // codes always ask first.
  DeepLinkService::linkClaimOpener = [self](QString code) {
    if (self) self->_openLinkClaim(std::move(code), /*askFirst=*/true);
  };
  // #3, #5 and #6 after the first frame, in that order; #4 at once.
  const bool telegramPending = !Account::tgPendingNonce().isEmpty();
  _frames.addPostFrameCallback([self, telegramPending] {
    if (!self) return;
    self->_afterFirstFrame();
    if (self && telegramPending) self->_recoverTelegram();
    if (self) self->_recoverProvisioning();
  });
  // Asks for a frame, so the post-frame callback runs even if nothing else requests one.
  _frames.scheduleFrame();
  // A first layout for 420×720 until a resize gives the real size: narrow, hero clamp(340) = 190,
  // minimum height 664.
  _layout = layoutFor(QSize(420, 720));
  _rebuild();
  // The returned task is not awaited; it runs on its own and rebuilds the screen when the answer
  // comes.
  _askScanner();
}

PetAuthScreen::~PetAuthScreen() {
  // A newer sign-in screen may already hold the opener: only ours goes.
  if (_openerOwner == this || _openerOwner.isNull()) {
    DeepLinkService::linkClaimOpener = nullptr;
    _openerOwner = nullptr;
  }
}

PetAuthLayout PetAuthScreen::layoutFor(QSize available) {
  const int w = available.width();
  const int h = available.height();
  PetAuthLayout layout;
  // Wide only when w ≥ 600, w > 1.2·h and h < 560. For example, 900×500 is wide with hero
  // clamp(300) = 190 and minimum 460. 420×450 is narrow with hero clamp(70) = 96 and minimum 394.
  // Heights at or below the margin give a minimum of 0.
  layout.wide = w >= 600 && w > 1.2 * h && h < 560;
  if (layout.wide) {
    layout.heroSize = std::clamp(h - 200, 96, 190);
    layout.minHeight = h <= 40 ? 0 : h - 40;
  } else {
    layout.heroSize = std::clamp(h - 380, 96, 190);
    layout.minHeight = h <= 56 ? 0 : h - 56;
  }
  return layout;
}

void PetAuthScreen::snack(const QString& text) {
  // The page look shows a snack. The panel look keeps the text as its notice and rebuilds, but
  // only while mounted.
  if (!_metrics) {
    showSnack(this, text);
    return;
  }
  if (!isMounted(this)) return;
  _state.panelNotice = text;
  _buildPanel();
}

void PetAuthScreen::setBusy(bool busy) {
  if (_busy == busy) return;
  _busy = busy;
  // Only the panel shows busy, so only it is rebuilt.
  if (_metrics) _buildPanel();
}

void PetAuthScreen::paintEvent(QPaintEvent*) {
  // The panel lies on its host's card.
  if (!_metrics) paintSignInGradient(this);
}

void PetAuthScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (_metrics) return;
  const PetAuthLayout next = layoutFor(size());
  // A full rebuild only when the wide flag or hero size changes. A change of minimum height alone
  // just re-places the frame.
  const bool relayout = next.wide != _layout.wide || next.heroSize != _layout.heroSize;
  _layout = next;
  if (relayout) {
    _rebuild();
  } else {
    _placeFrame();
  }
}

void PetAuthScreen::_afterFirstFrame() {
  // #3 A device-link link that came before this screen existed.
  const std::optional<QString> code = DeepLinkService::takePendingLinkClaim();
  // An empty or missing code, or a screen no longer mounted, opens nothing.
  if (code && !code->isEmpty() && isMounted(this)) _openLinkClaim(*code, /*askFirst=*/true);
}

QCoro::Task<void> PetAuthScreen::_askScanner() {
  // The await may outlive the screen, so the QPointer is checked before it is used. An answer
  // equal to the current flag rebuilds nothing.
  QPointer<PetAuthScreen> self(this);
  auto ask = QrScanSupport::isAvailable();
  const bool available = co_await ask;
  // The screen is built without the scanner's button: only a scanner redraws it.
  if (!isMounted(self) || available == self->_state.scannerAvailable) co_return;
  self->_state.scannerAvailable = available;
  self->_rebuild();
}

void PetAuthScreen::_lifecycleChanged(bool resumed) {
  if (!resumed) return;
  // Each recovery looks at its own guard (the Telegram one also at its nonce).
  _recoverTelegram();
  _recoverProvisioning();
}

// ---- Layout ----

void PetAuthScreen::_rebuild() {
  if (_metrics) {
    _buildPanel();
    return;
  }
  // The old frame goes with the cleared layout, and a new _frame is built each time.
  clearLayout(_pageLayout);
  _frame = new QWidget(_page);
  _frame->setMinimumHeight(_layout.minHeight);
  if (_layout.wide) {
    _frame->setObjectName(QStringLiteral("pet-auth-row"));
    auto* row = new QHBoxLayout(_frame);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kRowGap);
    // Wide: hero and buttons share the row equally. The buttons are capped at kButtonsMaxWidth and
    // vertically centred.
    row->addWidget(_buildHero(_layout.heroSize, _frame), 1);
    QWidget* buttons = _buildButtons(_frame);
    buttons->setMaximumWidth(kButtonsMaxWidth);
    row->addWidget(buttons, 1, Qt::AlignVCenter);
    _pageLayout->addWidget(_frame);
  } else {
    _frame->setObjectName(QStringLiteral("pet-auth-column"));
    _frame->setMaximumWidth(kColumnMaxWidth);
    auto* column = new QVBoxLayout(_frame);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Narrow: equal stretch above and below the hero, with the buttons at the bottom of the
    // column.
    column->addStretch(1);
    column->addWidget(_buildHero(_layout.heroSize, _frame));
    column->addStretch(1);
    column->addWidget(_buildButtons(_frame));
    _pageLayout->addWidget(_frame);
  }
  // The trailing stretch keeps the frame at the top when the page is taller than it.
  _pageLayout->addStretch(1);
  _placeFrame();
}

void PetAuthScreen::_placeFrame() {
  // The column keeps to its greatest width, centred; the row fills the width.
  const int side = _layout.wide ? 20 : std::max(20, (width() - kColumnMaxWidth) / 2);
  const int ends = _layout.wide ? 20 : 28;
  _pageLayout->setContentsMargins(side, ends, side, ends);
  // The minimum height is reapplied, since the layout may have changed without a rebuild.
  if (_frame != nullptr) _frame->setMinimumHeight(_layout.minHeight);
}

QWidget* PetAuthScreen::_buildHero(int size, QWidget* parent) {
  auto* hero = new QWidget(parent);
  hero->setObjectName(QStringLiteral("pet-auth-hero"));
  // Exposes the hero size for reading back.
  hero->setProperty("heroSize", size);
  auto* column = new QVBoxLayout(hero);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addStretch(1);
  column->addWidget(new HeroGlow(size, hero), 0, Qt::AlignHCenter);
  column->addSpacing(8);
  column->addWidget(signInText(QStringLiteral("pet-auth-title"), _texts.serverReady(), 24, 900, petColors::ink, 1.2,
                               Qt::AlignHCenter, hero));
  column->addSpacing(8);
  column->addWidget(signInText(QStringLiteral("pet-auth-subtitle"), _texts.authSubtitle(), 15, 400,
                               petColors::secondaryInk, 1.4, Qt::AlignHCenter, hero));
  column->addStretch(1);
  return hero;
}

QWidget* PetAuthScreen::_buildButtons(QWidget* parent) {
  auto* box = new QWidget(parent);
  box->setObjectName(QStringLiteral("pet-auth-buttons"));
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 16, 0, 0);
  column->setSpacing(0);
  auto* phone = new AuthButton(ButtonKind::filled, Icon::qrCode, _texts.loginWithPhone(), QStringLiteral("auth-phone-qr"),
                               54, 0xFFFFFFFF, box);
  connect(phone, &QPushButton::clicked, this, [this] { _loginWithPhone(); });
  column->addWidget(phone);
  column->addSpacing(kButtonGap);
  auto* email = new AuthButton(ButtonKind::filled, Icon::mail, _texts.loginEmail(), QStringLiteral("auth-email"), 54,
                               0xFFFFFFFF, box);
  connect(email, &QPushButton::clicked, this, [this] { _loginEmail(); });
  column->addWidget(email);
  column->addSpacing(kButtonGap);
  auto* telegram = new AuthButton(ButtonKind::outlined, Icon::send, _texts.continueTelegram(),
                                  QStringLiteral("auth-telegram"), 52, petColors::darkAccent, box);
  connect(telegram, &QPushButton::clicked, this, [this] { _loginTelegram(); });
  column->addWidget(telegram);
  // The other-device button exists only once the scanner is known to be available, after a smaller
  // gap.
  if (_state.scannerAvailable) {
    column->addSpacing(4);
    auto* other = new AuthButton(ButtonKind::text, Icon::qrScanner, _texts.loginWithOtherDevice(),
                                 QStringLiteral("auth-other-device"), 48, kOtherDeviceColour, box);
    connect(other, &QPushButton::clicked, this, [this] { _loginWithOtherDevice(); });
    column->addWidget(other);
  }
  return box;
}

void PetAuthScreen::_buildPanel() {
  const ToonMetrics& m = *_metrics;
  const bool dark = _palette.dark();
  // Every build clears the panel and adds, in order: e-mail, Telegram, other device (if a scanner
  // is available), the notice (if set) and the legal line.
  clearLayout(_panel);
  QWidget* holder = _panel->parentWidget();
  // #1 E-mail.
  auto* email = new ToonMintButton({.label = _texts.loginEmail(),
                                    .action = _panelAction([this] { _loginEmail(); }),
                                    .fontSize = m.panelButton(),
                                    .minHeight = m.buttonHeight(),
                                    .radius = 20,
                                    .busy = _busy},
                                   holder);
  email->setObjectName(QStringLiteral("auth-email"));
  _panel->addWidget(email);
  // #2 Telegram, #3 another device.
  auto outline = [&](const QString& label, const QString& key, Icon icon, std::function<void()> action) {
    auto* button = new ToonOutlineButton({.label = label,
                                          .action = _panelAction(std::move(action)),
                                          .palette = _palette,
                                          .fontSize = m.small() * 16 / 14,
                                          .icon = icon,
                                          .minHeight = 52 * m.kk(1.1)},
                                         holder);
    button->setObjectName(key);
    _panel->addSpacing(8);
    _panel->addWidget(button);
  };
  outline(_texts.continueTelegram(), QStringLiteral("auth-telegram"), Icon::send, [this] { _loginTelegram(); });
  if (_state.scannerAvailable) {
    outline(_texts.loginWithOtherDevice(), QStringLiteral("auth-other-device"), Icon::qrScanner,
            [this] { _loginWithOtherDevice(); });
  }
  // #4 The notice, in the error colour; the user's text size does not scale it.
  if (_state.panelNotice) {
    auto* notice = new QLabel(*_state.panelNotice, holder);
    notice->setObjectName(QStringLiteral("auth-notice"));
    notice->setTextFormat(Qt::PlainText);
    notice->setWordWrap(true);
    notice->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    notice->setFont(toonFont(m.legal(), 700));
    notice->setStyleSheet(QStringLiteral("background: transparent; color: %1;")
                              .arg(QColor::fromRgba(dark ? 0xFFF07A60 : 0xFFB33E27).name()));
    _panel->addSpacing(10);
    _panel->addWidget(notice);
  }
  // #5 The legal line: the terms and the privacy policy as links.
  const QString link = QColor::fromRgba(dark ? 0xFFD5DAEC : 0xFF2F3542).name();
  // Only the link text is HTML-escaped; the href is one of the fixed words "terms" or "privacy".
  auto anchor = [&](const QString& href, const QString& text) {
    return QStringLiteral("<a href=\"%1\" style=\"color:%2; text-decoration:underline;\">%3</a>")
        .arg(href, link, text.toHtmlEscaped());
  };
  auto* legal = new QLabel(holder);
  legal->setObjectName(QStringLiteral("auth-legal"));
  legal->setTextFormat(Qt::RichText);
  legal->setWordWrap(true);
  legal->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  legal->setFont(toonFont(m.legal(), 500));
  legal->setText(QStringLiteral("<div style=\"line-height:130%;\">%1%2%3</div>")
                     .arg(anchor(QStringLiteral("terms"), _texts.termsShort()),
                          QStringLiteral("&nbsp;&nbsp;·&nbsp;&nbsp;"),
                          anchor(QStringLiteral("privacy"), _texts.privacyPolicy())));
  // A plain-text accessible name, without the markup.
  legal->setAccessibleName(_texts.termsShort() + QStringLiteral("  ·  ") + _texts.privacyPolicy());
  legal->setStyleSheet(QStringLiteral("background: transparent; color: %1;")
                           .arg(QColor::fromRgba(dark ? 0xFFAAB1CA : 0xFF555C70).name()));
  // External opening is off, so linkActivated receives "terms" or "privacy" and _openLegal picks
  // the address. While busy a link does nothing; otherwise the stored notice is dropped and the
  // page opened.
  legal->setOpenExternalLinks(false);
  legal->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  connect(legal, &QLabel::linkActivated, this, [this](const QString& which) {
    if (_busy) return;
    _state.panelNotice.reset();
    _openLegal(which);
  });
  _panel->addSpacing(10);
  _panel->addWidget(legal);
}

std::function<void()> PetAuthScreen::_panelAction(std::function<void()> action) {
  // While busy the action is ignored. A visible notice is cleared and the panel rebuilt before the
  // action runs.
  return [this, action = std::move(action)] {
    if (_busy) return;
    if (_state.panelNotice) {
      _state.panelNotice.reset();
      _buildPanel();
    }
    action();
  };
}

void PetAuthScreen::_openLegal(const QString& which) {
  const QString language = _texts.localeName();
  // Any value other than "terms" opens the privacy policy, in the texts' language.
  const QString address =
      which == QLatin1String("terms") ? AppConfig::termsUrlFor(language) : AppConfig::privacyUrlFor(language);
  safeLaunchUrl(QUrl(address), LaunchMode::externalApplication);
}

// ---- The ways in ----

void PetAuthScreen::_loginWithPhone() {
  Navigator* navigator = Navigator::of(this);
  if (navigator == nullptr) return;
  // The phone screen inherits this screen's frames when its own deps have none. Its success
  // continues with the stack cleared.
  DesktopPhoneLoginDeps phoneDeps = _deps.phone;
  if (phoneDeps.frames == nullptr) phoneDeps.frames = _deps.frames;
  auto* screen = new DesktopPhoneLoginScreen(
      _texts, &completeAuthSession, [](QWidget* context) { continueAfterSignIn(context, /*clearStack=*/true); },
      std::move(phoneDeps));
  navigator->push(screen, screen->pageOptions());
}

QCoro::Task<void> PetAuthScreen::_loginEmail() {
  QPointer<PetAuthScreen> self(this);
  EmailSheetHost host;
  // Lets the sheet set provisioningGuard while it is open, so provisioning recovery skips during
  // that time.
  host.holdProvisioning = [self](bool held) {
    if (self) self->_state.provisioningGuard = held;
  };
  // Both palette and metrics choose the cartoon look.
  auto open = _metrics ? EmailCodeSheet::open(this, new ToonEmailSheet(_texts, std::move(host), _palette, *_metrics),
                                              ToonEmailSheet::sheetOptions(_palette))
                       : EmailCodeSheet::open(this, new EmailCodeSheet(_texts, std::move(host)));
  std::optional<Json> payload = co_await open;
  // No payload means the sheet closed without signing in.
  if (!self || !payload) co_return;
  try {
    auto handled = self->_handleAuth(QStringLiteral("email"), std::move(*payload));
    co_await handled;
  } catch (...) {
    // A payload that the completion refuses shows nothing here.
    debugLog(QStringLiteral("email sign-in"), errorText(std::current_exception()));
  }
}

QCoro::Task<void> PetAuthScreen::_loginTelegram() {
  QPointer<PetAuthScreen> self(this);
  const AppLocalizations& t = _texts;
  // #1 The wait.
  QPointer<WaitDialog> wait = WaitDialog::show(this, t.openingTelegram(), t.cancel());
  if (wait && _metrics) {
    wait->setProperty("toonRole", QStringLiteral("dialog"));
    applyToonTheme(wait, _palette);
  }
  // Captures wait by reference; the coroutine frame keeps it alive until the flow ends.
  auto closeWait = [&wait] {
    if (wait) wait->close();
  };
  // Records whether this call set the guard, so that only it clears the guard at the end.
  bool guardSet = false;
  try {
    // #2 The start, whose "deeplink" and "nonce" must be texts.
    auto start = ApiClient::authStart();
    const Json answer = co_await start;
    const auto deeplink = answer.find("deeplink");
    const auto nonceIt = answer.find("nonce");
    // Either field missing or not a string throws, and the catch shows the generic failure text.
    if (deeplink == answer.end() || !deeplink->is_string() || nonceIt == answer.end() || !nonceIt->is_string()) {
      throw MessageException(QStringLiteral("auth start answered without a deeplink and nonce"));
    }
    const QString link = QString::fromStdString(deeplink->get<std::string>());
    const QString nonce = QString::fromStdString(nonceIt->get<std::string>());
    // #3 The nonce survives a restart before the guard is set.
    auto store = Account::setTgPendingNonce(nonce);
    co_await store;
    if (self) self->_state.telegramGuard = true;
    guardSet = true;
    // #4 Telegram, through the launcher that refuses foreign schemes.
    auto launch = safeLaunchUrl(QUrl(link), LaunchMode::externalApplication);
    if (!co_await launch) throw TelegramLaunchError();
    // #5 The confirmation.
    auto poll = ApiClient::pollUntil(nonce, kTelegramWait);
    std::optional<Json> payload = co_await poll;
    // #6
    closeWait();
    // No payload within the wait means no confirmation; the snack asks again, and the stored nonce
    // stays.
    if (!payload) {
      // #7 The nonce stays for a later recovery.
      if (self) self->snack(t.telegramNotConfirmed());
    } else {
      // #8
      auto clear = Account::clearTgPendingNonce();
      co_await clear;
      bool signedIn = false;
      if (self) {
        auto handled = self->_handleAuth(QStringLiteral("telegram"), std::move(*payload));
        signedIn = co_await handled;
      }
      // A payload that completion refuses shows the same not-confirmed snack.
      if (!signedIn && self) self->snack(t.telegramNotConfirmed());
    }
  } catch (...) {
    // #9
    closeWait();
    // The technical detail is for the log, never for the screen.
    debugLog(QStringLiteral("telegram sign-in"), errorText(std::current_exception()));
    // The snack text comes from telegramFailureText: a network message, Telegram not opening, or
    // the generic failure.
    if (self) self->snack(t.loginError(telegramFailureText(std::current_exception(), t)));
  }
  // #10
  if (self && guardSet) self->_state.telegramGuard = false;
}

QCoro::Task<void> PetAuthScreen::_recoverTelegram() {
  // #1
  const QString nonce = Account::tgPendingNonce();
  // Skipped while a Telegram flow holds the guard or no nonce is stored.
  if (_state.telegramGuard || nonce.isEmpty()) co_return;
  _state.telegramGuard = true;
  QPointer<PetAuthScreen> self(this);
  try {
    // #2 A short poll; without a payload the nonce stays for next time.
    auto poll = ApiClient::pollUntil(nonce, kTelegramRecoveryWait);
    std::optional<Json> payload = co_await poll;
    if (payload) {
      // #3
      auto clear = Account::clearTgPendingNonce();
      co_await clear;
      // #4
      if (isMounted(self)) {
        auto handled = self->_handleAuth(QStringLiteral("telegram"), std::move(*payload));
        co_await handled;
      }
    }
  } catch (...) {
    // #5 Silent.
    debugLog(QStringLiteral("telegram recovery"), errorText(std::current_exception()));
  }
  // The guard is always cleared here, whether the poll found a payload, found none or failed.
  if (self) self->_state.telegramGuard = false;
}

QCoro::Task<void> PetAuthScreen::_recoverProvisioning() {
  // #1
  if (_state.provisioningGuard) co_return;
  _state.provisioningGuard = true;
  QPointer<PetAuthScreen> self(this);
  try {
    // #2
    auto resume = ApiClient::resumeProvisioning();
    std::optional<Json> payload = co_await resume;
    // #3
    if (payload && isMounted(self)) {
      // The method is taken out of the payload first, and the rest goes to completion.
      const QString method = takeProvisioningAuthMethod(*payload);
      auto handled = self->_handleAuth(method, std::move(*payload));
      co_await handled;
    }
  } catch (...) {
    // #4 Silent.
    debugLog(QStringLiteral("provisioning recovery"), errorText(std::current_exception()));
  }
  if (self) self->_state.provisioningGuard = false;
}

QCoro::Task<bool> PetAuthScreen::_handleAuth(QString method, Json payload) {
  QPointer<PetAuthScreen> self(this);
  auto complete = completeAuthSession(std::move(method), std::optional<Json>(std::move(payload)));
  // Completion refusing ends with false, and nothing more happens.
  if (!co_await complete) co_return false;
  if (self) {
    // Continues without clearing the stack. The result is true once completion succeeds, even if
    // the screen is gone.
    auto next = continueAfterSignIn(self, /*clearStack=*/false);
    co_await next;
  }
  co_return true;
}

QCoro::Task<void> PetAuthScreen::_openLinkClaim(QString code, bool askFirst) {
  // #1
  if (!isMounted(this) || _state.linkClaimGuard) co_return;
  Navigator* navigator = Navigator::of(this);
  if (navigator == nullptr) co_return;
  // #2
  _state.linkClaimGuard = true;
  QPointer<PetAuthScreen> self(this);
  // A copy of the deps' options, so askFirst can differ per call.
  LinkClaimScreenOptions options = _deps.linkClaim;
  options.askFirst = askFirst;
  auto pushed =
      navigator->push(LinkClaimScreen::wrapped(_texts, std::move(code), &completeAuthSession, std::move(options)));
  // #3 However it closes.
  auto closed = pushed.result();
  co_await closed;
  // The guard is released when the pushed route's result resolves, whether by success, cancel or
  // failure.
  if (self) self->_state.linkClaimGuard = false;
}

QCoro::Task<void> PetAuthScreen::_loginWithOtherDevice() {
  QPointer<PetAuthScreen> self(this);
  auto scan = showQrScanner(this);
  const std::optional<PairingCode> code = co_await scan;
  if (!isMounted(self) || !code) co_return;
  if (code->kind == PairingKind::deviceLink) {
    // The user has just scanned it: claimed without asking.
    self->_openLinkClaim(code->value, /*askFirst=*/false);
  } else {
    // Any scanned kind other than a device link only shows the notice to sign in first.
    self->snack(self->_texts.tvApproveSignInFirst());
  }
}

}  // namespace ostrel::ui
