/*
 * Shows the privacy consent screen: a scrolling column with the hero picture, the title, the trust
 * chip and a card of text with two links, above an accept button pinned to the bottom. A tap on
 * accept runs applyAccept(), which takes its steps from the static acceptSteps, filled by
 * ConsentAcceptSteps::defaults() and replaceable, and only when that finishes without throwing
 * does the screen call the onAccepted callback given at construction. A failed accept is logged
 * and leaves the screen for another tap. The links open the terms or the privacy page for the
 * screen's language and switch between a row and a column on each resize.
 */
#include "ui/first_run/privacy_consent_screen.h"

#include <QBoxLayout>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QRadialGradient>
#include <QScrollArea>
#include <QUrl>

#include "ui/account/account.h"
#include "ui/account/consent.h"
#include "ui/first_run/first_run_looks.h"
#include "ui/foundation/debug_log.h"
#include "ui/foundation/icons.h"
#include "ui/foundation/safe_url_launcher.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/build_under_scope.h"
#include "ui/l10n/localization_scope.h"
#include "ui/settings/app_config.h"
#include "ui/telemetry/analytics.h"
#include "ui/telemetry/firebase_service.h"
#include "ui/telemetry/process_exit_reporter.h"
#include "ui/theme/asset_picture.h"
#include "ui/theme/gradient_button.h"
#include "ui/theme/pet_theme.h"
#include "ui/theme/pill.h"
#include "ui/theme/reading_margins.h"
#include "ui/theme/widget_looks.h"
#include "ui/ui_v3/ui_rollout.h"

namespace ostrel::ui {
namespace {

// Runs `task` to its end without anyone waiting for it; its failure is dropped.
template <class T>
void leaveRunning(QCoro::Task<T> task) {
  // The wrapper awaits the task so it runs to its end, and catches everything so no exception
  // escapes a task that nobody awaits.
  [](QCoro::Task<T> running) -> QCoro::Task<void> {
    try {
      co_await running;
    } catch (...) {
    }
  }(std::move(task));
}

// Awaits `step`; a failure, thrown at once or later, is only logged.
QCoro::Task<void> swallowed(QString what, std::function<QCoro::Task<void>()> step) {
  // An unset step is skipped, since applyAccept passes steps that may be empty.
  if (!step) co_return;
  try {
    // Calling step() inside the try also catches a throw raised before its first suspension, not
    // only one surfacing at co_await.
    auto running = step();
    co_await running;
  } catch (...) {
    debugLog("consent", what + " failed: " + errorText(std::current_exception()));
  }
}

// The account id, "" when it is absent or cannot be read.
QString readAccountId(const std::function<QString()>& accountId) {
  try {
    // An unset function and a throwing one both give the empty id, which applyAccept treats as no
    // account.
    return accountId ? accountId() : QString();
  } catch (...) {
    debugLog("consent", "reading the account id failed: " + errorText(std::current_exception()));
    return {};
  }
}

// The shield picture centred on a soft white glow.
class HeroGlow final : public QWidget {
 public:
  explicit HeroGlow(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("privacy-consent-glow"));
    setFixedSize(PrivacyConsentScreen::kGlowSize, PrivacyConsentScreen::kGlowSize);
  }

 protected:
  void paintEvent(QPaintEvent*) override { paintSoftGlow(*this, rect()); }
};

}  // namespace

ConsentAcceptSteps ConsentAcceptSteps::defaults() {
  ConsentAcceptSteps steps;
  // Wrapped in a lambda to fit the step's signature; the other steps are assigned as plain
  // function pointers.
  steps.save = [](bool ads, bool analytics) { return Consent::save(ads, analytics); };
  steps.applyConsent = &FirebaseService::applyConsent;
  steps.reportPending = &ProcessExitReporter::reportPending;
  steps.analyticsInit = &Analytics::init;
  steps.requestPushPermission = &FirebaseService::requestPushPermission;
  steps.accountId = [] { return Account::accountId(); };
  steps.accountHook = nullptr;  // nothing per account in this build
  steps.syncBackend = [] { return UiRollout::shared().syncBackend(); };
  return steps;
}

// One set of steps shared by every screen; applyAccept copies it at the start of each run.
ConsentAcceptSteps PrivacyConsentScreen::acceptSteps = ConsentAcceptSteps::defaults();

QCoro::Task<void> PrivacyConsentScreen::applyAccept() {
  // A copy: a test that swaps the steps meanwhile does not pull them from under us.
  const ConsentAcceptSteps steps = acceptSteps;
  // #1 The decision is stored before any analytics service starts; a failure
  // here or in applying it ends the sequence.
  auto save = steps.save(kAdsConsent, kAnalyticsConsent);
  co_await save;
  // Every step in this branch depends on analytics consent; the backend sync below runs either
  // way.
  if (kAnalyticsConsent) {
    // #2 The analytics services, each on its own.
    if (steps.applyConsent) {
      // Awaited without a guard like save; the later steps go through swallowed or are left
      // running, so only save and applyConsent can end the sequence with an error.
      auto apply = steps.applyConsent();
      co_await apply;
    }
    // Started and not awaited, so a slow report does not hold up the steps after it.
    if (steps.reportPending) leaveRunning(steps.reportPending());
    auto init = swallowed(QStringLiteral("analytics init"), steps.analyticsInit);
    co_await init;
    auto push = swallowed(QStringLiteral("push permission"), steps.requestPushPermission);
    co_await push;
    const QString accountId = readAccountId(steps.accountId);
    // Runs only with a non-empty account id and a set hook; the defaults leave the hook unset, so
    // with them this branch is skipped.
    if (!accountId.isEmpty() && steps.accountHook) {
      // Binds the id into a step without arguments so it can go through swallowed like the others.
      std::function<QCoro::Task<void>()> forAccount = [hook = steps.accountHook, accountId] { return hook(accountId); };
      auto hook = swallowed(QStringLiteral("account hook"), std::move(forAccount));
      co_await hook;
    }
  }
  // #3 The rollout's backend sync, left to run.
  if (steps.syncBackend) leaveRunning(steps.syncBackend());
}

PrivacyConsentScreen::PrivacyConsentScreen(std::function<void()> onAccepted, QString picture, QWidget* parent)
    : QWidget(parent), _onAccepted(std::move(onAccepted)), _pictureName(std::move(picture)) {
  setObjectName(QStringLiteral("privacy-consent"));
  buildOnceUnderScope(this, [this](LocalizationScope& scope) { build(scope); });
}

void PrivacyConsentScreen::build(LocalizationScope& scope) {
  const AppLocalizations& t = scope.catalogue();

  auto* body = new QWidget;
  body->setObjectName(QStringLiteral("privacy-consent-body"));
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(24, 28, 24, 12);
  column->setSpacing(0);
  // Together with the stretch after the card, keeps the content vertically centred when the scroll
  // area is taller than the column.
  column->addStretch(1);

  // 1. The hero: the shield picture on its glow, or the shield icon.
  auto* glow = new HeroGlow(body);
  _picture = new AssetPicture(_pictureName, kPictureSize, Icon::shieldCheck, kFallbackIconSize,
                              QColor::fromRgba(kGreen), glow);
  _picture->setObjectName(QStringLiteral("privacy-consent-picture"));
  // Centres the picture in the glow: a picture 40 px narrower than the glow sits 20 px in from its
  // left edge.
  _picture->move((kGlowSize - _picture->width()) / 2, (kGlowSize - _picture->height()) / 2);
  column->addWidget(glow, 0, Qt::AlignHCenter);
  column->addSpacing(14);

  // 2. The title.
  column->addWidget(firstRunLabel(body, "privacy-consent-title", t.privacyTitle(), 25, QFont::ExtraBold,
                                  petColors::ink, Qt::AlignHCenter));
  column->addSpacing(12);

  // 3. The trust chip.
  auto* chip = new QFrame(body);
  chip->setObjectName(QStringLiteral("privacy-consent-trust"));
  paintAsPill(chip, QColor::fromRgba(kTrustFill));
  auto* chipRow = new QHBoxLayout(chip);
  setReadingMargins(chip, chipRow, {12, 5, 14, 5});
  chipRow->setSpacing(6);
  auto* lock = new QLabel(chip);
  lock->setObjectName(QStringLiteral("privacy-consent-lock"));
  lock->setPixmap(iconPixmap(Icon::lock, 14, QColor::fromRgba(petColors::darkAccent), devicePixelRatioF()));
  lock->setStyleSheet(QStringLiteral("background:transparent;"));
  chipRow->addWidget(lock);
  chipRow->addWidget(firstRunLabel(chip, "privacy-consent-trust-text", t.privacyTrust(), 12.5, QFont::Bold,
                                   petColors::darkAccent, Qt::AlignLeading | Qt::AlignVCenter, false));
  column->addWidget(chip, 0, Qt::AlignHCenter);
  column->addSpacing(18);

  // 4. The card: two paragraphs and the two links.
  auto* card = new QFrame(body);
  card->setObjectName(QStringLiteral("privacy-consent-card"));
  card->setStyleSheet(QStringLiteral("QFrame#privacy-consent-card { background:#FFFFFF; border:1px solid %1; "
                                     "border-radius:%2px; }")
                          .arg(cssColor(QColor::fromRgba(petColors::lines)))
                          .arg(kCardRadius));
  auto* inside = new QVBoxLayout(card);
  inside->setContentsMargins(18, 16, 18, 14);
  inside->setSpacing(10);
  inside->addWidget(firstRunLabel(card, "privacy-consent-lead", t.privacyLead(), 14.5, QFont::Normal,
                                  petColors::secondaryInk, Qt::AlignLeading));
  inside->addWidget(firstRunLabel(card, "privacy-consent-body2", t.privacyBody2(), 14.5, QFont::Normal,
                                  petColors::secondaryInk, Qt::AlignLeading));
  // Kept as a member so layOutLinks can flip its direction on later resizes.
  _links = new QBoxLayout(QBoxLayout::LeftToRight);
  _links->setSpacing(18);
  _links->addStretch(1);
  auto* terms = firstRunLink(card, "privacy-consent-terms", t.termsOfService());
  auto* privacy = firstRunLink(card, "privacy-consent-privacy", t.privacyPolicy());
  _links->addWidget(terms, 0, Qt::AlignHCenter);
  _links->addWidget(privacy, 0, Qt::AlignHCenter);
  _links->addStretch(1);
  inside->addLayout(_links);
  column->addWidget(card);
  column->addStretch(1);

  // Everything above the button scrolls; the button stays at the bottom.
  _scroll = plainScrollArea(this);
  _scroll->setObjectName(QStringLiteral("privacy-consent-scroll"));
  _scroll->setWidget(body);
  body->setAutoFillBackground(false);

  _accept = new GradientButton(t.privacyAccept(), this);
  _accept->setObjectName(QStringLiteral("privacy-consent-accept"));
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  root->addWidget(_scroll, 1);
  auto* bottom = new QVBoxLayout;
  bottom->setContentsMargins(24, 10, 24, 20);
  bottom->addWidget(_accept);
  root->addLayout(bottom);

  // The task runAccept returns is not kept; its own QPointer check covers the screen being deleted
  // while it runs.
  connect(_accept, &QPushButton::clicked, this, [this] { runAccept(); });
  connect(terms, &QPushButton::clicked, this, [this] { openLink(true); });
  connect(privacy, &QPushButton::clicked, this, [this] { openLink(false); });
  // Sets the links' first direction at once, before any resize arrives.
  layOutLinks();
}

void PrivacyConsentScreen::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QLinearGradient fill(0, 0, 0, height());
  fill.setColorAt(0, QColor::fromRgba(kGradientTop));
  fill.setColorAt(1, QColor::fromRgba(kGradientBottom));
  painter.fillRect(rect(), fill);
}

void PrivacyConsentScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layOutLinks();
}

void PrivacyConsentScreen::layOutLinks() {
  // The two links side by side, one under the other when the card is too narrow.
  if (_links == nullptr) return;
  int wanted = _links->spacing();
  for (int i = 0; i < _links->count(); ++i) {
    // Stretch items carry no widget and add nothing; the spacing is counted once, for the single
    // gap between the two links.
    if (QWidget* link = _links->itemAt(i)->widget()) wanted += link->sizeHint().width();
  }
  // The screen width less the body's 24 px side margins and the card's 18 px ones: at 360 px wide
  // that is 360 − 48 − 36 = 276, and links needing more than that are stacked.
  const int room = width() - 2 * 24 - 2 * 18;
  _links->setDirection(wanted <= room ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}

QCoro::Task<void> PrivacyConsentScreen::runAccept() {
  // The accept sequence may suspend while the screen is deleted; the callback runs only if the
  // screen still exists afterwards.
  QPointer<PrivacyConsentScreen> self(this);
  try {
    auto accept = applyAccept();
    co_await accept;
  } catch (...) {
    // Not stored: the screen stays for another tap.
    debugLog("consent", "accepting failed: " + errorText(std::current_exception()));
    // Returns before the callback, so a failed accept never moves on from this screen.
    co_return;
  }
  if (!self) co_return;
  if (self->_onAccepted) self->_onAccepted();
}

QCoro::Task<void> PrivacyConsentScreen::openLink(bool terms) {
  // The language comes from the localization in effect for this widget, so the opened page matches
  // the screen's texts.
  const QString language = AppLocalizations::of(this).localeName();
  const QString address = terms ? AppConfig::termsUrlFor(language) : AppConfig::privacyUrlFor(language);
  // Whether a browser opened is not looked at: the screen stays as it is.
  auto launch = safeLaunchUrl(QUrl(address), LaunchMode::externalApplication);
  co_await launch;
}

}  // namespace ostrel::ui
