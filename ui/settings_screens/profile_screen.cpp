/*
 * Builds the profile page: a badge and a line for the sign-in method, tiles for country,
 * priorities, devices, settings and optionally the app icon, rows for support, terms, privacy and,
 * for Telegram sign-ins, recovery, then logout and delete buttons over a version footer. The page
 * is built once under the localization scope, and its catalogue is kept in `_texts` for the
 * handlers that run later. Every tap goes through Tappable, which runs a closure on a left-button
 * release inside the widget. The country tile's value label is kept in `_countryValue` and
 * refreshed by a listener on the account's country. Each handler is a coroutine that checks a
 * QPointer to the screen after its awaits before touching the page.
 */
#include "ui/settings_screens/profile_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/account/account.h"
#include "ui/actions/account_actions.h"
#include "ui/devices/devices_screen.h"
#include "ui/foundation/navigator.h"
#include "ui/foundation/safe_url_launcher.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/build_under_scope.h"
#include "ui/l10n/localization_scope.h"
#include "ui/pet/country_picker_screen.h"
#include "ui/records/deployment_settings.h"
#include "ui/settings/app_config.h"
#include "ui/settings/i18n_labels.h"
#include "ui/settings_screens/app_icon_screen.h"
#include "ui/settings_screens/settings_screen.h"
#include "ui/theme/alert_dialog.h"
#include "ui/theme/busy_spinner.h"
#include "ui/theme/icon_label.h"
#include "ui/theme/page_content.h"
#include "ui/theme/page_title_bar.h"
#include "ui/theme/pet_theme.h"
#include "ui/theme/reading_margins.h"
#include "ui/theme/widget_looks.h"

namespace ostrel::ui {
namespace {

// A widget that runs its action on a click anywhere on it.
class Tappable final : public QFrame {
 public:
  Tappable(std::function<void()> onTap, QWidget* parent) : QFrame(parent), _onTap(std::move(onTap)) {
    // A null action leaves the widget inert with the normal cursor, as for the priorities tile.
    if (_onTap) setCursor(Qt::PointingHandCursor);
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    // Only a release inside the widget counts, so pressing and dragging off cancels the tap; the
    // base handler runs in every case.
    if (_onTap && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) _onTap();
    QFrame::mouseReleaseEvent(event);
  }

 private:
  std::function<void()> _onTap;
};

// Builds an inline style sheet, e.g. textStyle(15, ink, 600) gives the ink colour, the size
// cssFontSize(15) makes of 15 px, and weight 600; the weight defaults to 400.
QString textStyle(qreal px, QRgb colour, int weight = 400) {
  return QStringLiteral("color:%1;font-size:%2;font-weight:%3;")
      .arg(cssColor(QColor::fromRgba(colour)), cssFontSize(px))
      .arg(weight);
}

// The badge behind the method's icon: the accent at 12 %.
class MethodBadge final : public QWidget {
 public:
  MethodBadge(Icon icon, QWidget* parent) : QWidget(parent), _icon(icon) {
    setObjectName(QStringLiteral("profile-badge"));
    // The icon is also exposed as an int property on the widget.
    setProperty("icon", static_cast<int>(icon));
    setFixedSize(88, 88);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor pale = QColor::fromRgba(petColors::accent);
    pale.setAlphaF(0.12f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(pale);
    painter.drawEllipse(rect());
    // A 44-px icon inset 22 px on each side sits centred in the 88-px circle.
    paintIcon(painter, QRectF(22, 22, 44, 44), _icon, QColor::fromRgba(petColors::accent));
  }

 private:
  Icon _icon;
};

}  // namespace

// Any method other than the three named, including an empty one, gets the person icon.
Icon ProfileScreen::methodIcon(const QString& method) {
  if (method == QLatin1String("telegram")) return Icon::send;
  if (method == QLatin1String("google")) return Icon::accountCircle;
  if (method == QLatin1String("email")) return Icon::mail;
  return Icon::person;
}

QString ProfileScreen::methodName(const QString& method) {
  if (method == QLatin1String("telegram")) return QStringLiteral("Telegram");
  if (method == QLatin1String("google")) return QStringLiteral("Google");
  if (method == QLatin1String("email")) return QStringLiteral("Email");
  // Any method other than the three named shows a dash.
  return QStringLiteral("—");
}

ProfileScreen::ProfileScreen(ProfileDeps deps, QWidget* parent) : QWidget(parent), _deps(std::move(deps)) {
  setObjectName(QStringLiteral("profile"));
  buildOnceUnderScope(this, [this](LocalizationScope& scope) { build(scope); });
}

void ProfileScreen::build(LocalizationScope& scope) {
  // Points into the scope's catalogue; the coroutine handlers below read their texts through it.
  _texts = &scope.catalogue();
  const AppLocalizations& t = *_texts;
  const QString method = Account::authMethod();

  auto [content, column] = pageContent(QStringLiteral("profile-content"), petColors::page);
  column->addWidget(new PageTitleBar(t.profileTitle(), QStringLiteral("profile-page"), {.centred = true}, content));
  QScrollArea* scroll = plainScrollArea(content);
  auto* page = new QWidget;
  auto* items = new QVBoxLayout(page);
  items->setContentsMargins(20, 20, 20, 20);
  items->setSpacing(10);

  items->addSpacing(8);
  items->addWidget(new MethodBadge(methodIcon(method), page), 0, Qt::AlignHCenter);
  items->addSpacing(2);
  QLabel* via = plainLabel(page, "profile-via", textStyle(15, petColors::ink, 600));
  via->setText(t.loggedInVia(methodName(method)));
  via->setAlignment(Qt::AlignHCenter);
  items->addWidget(via);
  items->addSpacing(14);

  // The country tile starts with no value; showCountry below fills it in.
  items->addWidget(tile(QStringLiteral("country"), Icon::globe, t.settingsCountryTitle(), QString(), true,
                        [this] { (void)_changeCountry(); }, page));
  const auto showCountry = [this](const QString& code) {
    // `_countryValue` is set by tile() for the "country" key before this runs; an empty code shows
    // a dash, and any other code shows its localised name.
    if (_countryValue) _countryValue->setText(code.isEmpty() ? QStringLiteral("—") : countryName(*_texts, code));
  };
  showCountry(Account::countryListenable().value());
  // Each later change to the account's country rewrites the same label.
  Account::countryListenable().listen(this, showCountry);

  QStringList priorities;
  // Priorities appear as localised names joined by ", ", or as a dash when there are none; the
  // tile has no action and no chevron.
  for (const QString& code : Account::priorities()) priorities << priorityName(t, code);
  items->addWidget(tile(QStringLiteral("priorities"), Icon::tune, t.prioritiesLabel(),
                        priorities.isEmpty() ? QStringLiteral("—") : priorities.join(QStringLiteral(", ")), false,
                        nullptr, page));
  items->addWidget(tile(QStringLiteral("devices"), Icon::devices, t.devicesLabel(), t.manageDevices(), true,
                        [this] {
                          if (Navigator* n = Navigator::of(this)) (void)n->push(new DevicesScreen);
                        },
                        page));
  items->addWidget(tile(QStringLiteral("settings"), Icon::shield, t.settingsTitle(), t.blockTrackersTitle(), true,
                        [this] {
                          if (Navigator* n = Navigator::of(this)) {
                            (void)n->push(_deps.settingsPage ? _deps.settingsPage() : new SettingsScreen);
                          }
                        },
                        page));
  // The app-icon tile: this build offers no alternate icons.
  if (offersAlternateIcons) {
    items->addWidget(tile(QStringLiteral("app-icon"), Icon::tune, t.appIconTitle(), t.appIconSubtitle(), true,
                          [this] {
                            if (Navigator* n = Navigator::of(this)) (void)n->push(AppIconScreen::wrapped(AppLocalizations::of(this)));
                          },
                          page));
  }
  items->addSpacing(14);

  items->addWidget(listRow(QStringLiteral("support"), Icon::support, t.support(),
                           DeploymentSettings::current().supportEmail, false, [this] { (void)_contactSupport(); },
                           page));
  // The recovery row appears only for a signed-in account whose method is Telegram.
  if (Account::loggedIn() && method == QLatin1String("telegram")) {
    items->addWidget(listRow(QStringLiteral("recovery"), Icon::send, t.restoreTitle(), t.restoreSub(), true,
                             [this] { (void)_openRecoveryBot(); }, page));
  }
  // Captured by value, so the terms and privacy links use the locale the page was built in.
  const QString language = t.localeName();
  items->addWidget(listRow(QStringLiteral("terms"), Icon::document, t.termsOfService(), QString(), true,
                           [this, language] { (void)openLegal(AppConfig::termsUrlFor(language)); }, page));
  items->addWidget(listRow(QStringLiteral("privacy"), Icon::lock, t.privacyPolicy(), QString(), true,
                           [this, language] { (void)openLegal(AppConfig::privacyUrlFor(language)); }, page));
  items->addSpacing(6);

  auto* logout = new QPushButton(t.logout(), page);
  logout->setObjectName(QStringLiteral("profile-logout"));
  setPetRole(logout, PetRole::dangerOutlinedButton);
  setReadingIcon(logout, Icon::logout, 18, petColors::danger);
  // The theme's least height for buttons is lower; this one counts inside the border.
  logout->setStyleSheet(QStringLiteral("QPushButton { min-height:47px; }"));
  logout->setCursor(Qt::PointingHandCursor);
  connect(logout, &QPushButton::clicked, this, [this] { (void)_logout(); });
  items->addWidget(logout);
  auto* remove = new QPushButton(t.deleteAccount(), page);
  remove->setObjectName(QStringLiteral("profile-delete"));
  setPetRole(remove, PetRole::textButton);
  remove->setCursor(Qt::PointingHandCursor);
  connect(remove, &QPushButton::clicked, this, [this] { (void)_deleteAccount(); });
  items->addWidget(remove, 0, Qt::AlignHCenter);
  items->addSpacing(6);
  QLabel* footer = plainLabel(page, "profile-footer", textStyle(12, petColors::muted));
  footer->setText(QStringLiteral("Ostrel · v") + AppConfig::versionLabel());
  footer->setAlignment(Qt::AlignHCenter);
  items->addWidget(footer);
  items->addStretch(1);
  scroll->setWidget(page);
  page->setAutoFillBackground(false);
  column->addWidget(scroll, 1);

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->addWidget(content);
}

QWidget* ProfileScreen::tile(const QString& key, Icon icon, const QString& title, const QString& value, bool chevron,
                             std::function<void()> onTap, QWidget* parent) {
  // A card with the icon, a muted title over a bold value, and an optional chevron.
  auto* card = new Tappable(std::move(onTap), parent);
  card->setObjectName(QStringLiteral("profile-tile-") + key);
  setPetRole(card, PetRole::card);
  auto* line = new QHBoxLayout(card);
  setReadingMargins(card, line, {16, 12, 14, 12});
  line->setSpacing(14);
  line->addWidget(iconLabel(icon, 24, petColors::accent, card));
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  QLabel* head = plainLabel(card, "profile-tile-title", textStyle(12.5, petColors::muted));
  head->setText(title);
  texts->addWidget(head);
  QLabel* shown = plainLabel(card, "profile-tile-value", textStyle(15.5, petColors::ink, 600));
  shown->setText(value);
  shown->setWordWrap(true);
  alignToReadingStart(shown);  // a dash or a Latin name under an Arabic title
  texts->addWidget(shown);
  line->addLayout(texts, 1);
  // The tile with the "country" key hands its value label to the country listener.
  if (key == QLatin1String("country")) _countryValue = shown;
  if (chevron) line->addWidget(new ForwardChevron(16, petColors::faint, card));
  return card;
}

QWidget* ProfileScreen::listRow(const QString& key, Icon icon, const QString& title, const QString& subtitle,
                                bool external, std::function<void()> onTap, QWidget* parent) {
  // A flat row with the icon, a title and an optional subtitle; `external` adds an open-in-new
  // icon.
  auto* row = new Tappable(std::move(onTap), parent);
  row->setObjectName(QStringLiteral("profile-row-") + key);
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(4, 6, 4, 6);
  line->setSpacing(14);
  line->addWidget(iconLabel(icon, 22, petColors::accent, row));
  auto* texts = new QVBoxLayout;
  texts->setSpacing(1);
  QLabel* head = plainLabel(row, "profile-row-title", textStyle(15, petColors::ink, 600));
  head->setText(title);
  texts->addWidget(head);
  // The subtitle label is made only when there is text, so terms and privacy have just a title.
  if (!subtitle.isEmpty()) {
    QLabel* sub = plainLabel(row, "profile-row-subtitle", textStyle(12.5, petColors::muted));
    sub->setText(subtitle);
    sub->setWordWrap(true);
    alignToReadingStart(sub);  // the support address
    texts->addWidget(sub);
  }
  line->addLayout(texts, 1);
  if (external) line->addWidget(new DirectionalIcon(Icon::openInNew, 18, petColors::faint, row));
  return row;
}

QCoro::Task<void> ProfileScreen::_changeCountry() {
  // Without a navigator nothing happens.
  Navigator* navigator = Navigator::of(this);
  if (navigator == nullptr) co_return;
  QPointer<ProfileScreen> self(this);
  auto closed = navigator->push(new CountryPickerScreen).result();
  // An invalid result means the picker closed without a choice, and then no reload is asked for.
  const QVariant code = co_await closed;
  if (!isMounted(self) || !code.isValid()) co_return;
  // After a choice, the connection is reloaded through reloadVpnIfRunning.
  auto reload = AccountActions::reloadVpnIfRunning();
  co_await reload;
}

QCoro::Task<void> ProfileScreen::_contactSupport() {
  QPointer<ProfileScreen> self(this);
  bool opened = false;
  // A missing contactSupport, one that throws, or one that resolves false all end in the fallback
  // snack.
  if (_deps.contactSupport) {
    try {
      auto open = _deps.contactSupport(*_texts);
      opened = co_await open;
    } catch (...) {
      opened = false;
    }
  }
  if (!opened && isMounted(self)) snack(AccountActions::supportFallback(*_texts));
}

QCoro::Task<void> ProfileScreen::_openRecoveryBot() {
  QPointer<ProfileScreen> self(this);
  bool opened = false;
  try {
    auto open = AccountActions::openRecoveryBot();
    opened = co_await open;
  } catch (...) {
    opened = false;
  }
  // A recovery bot that fails to open or throws shows the network-failure text.
  if (!opened && isMounted(self)) snack(_texts->connectFailedNetwork());
}

QCoro::Task<void> ProfileScreen::_logout() {
  QPointer<ProfileScreen> self(this);
  auto ask = confirmDialog(this, {.title = _texts->logoutTitle(),
                                  .body = _texts->logoutBody(),
                                  .cancel = _texts->cancel(),
                                  .confirm = _texts->logout(),
                                  .key = QStringLiteral("profile-logout")});
  const bool confirmed = co_await ask;
  // The screen may have gone during the dialog; a cancel or a gone screen stops here before any
  // sign-out.
  if (!isMounted(self) || !confirmed) co_return;
  auto signOut = AccountActions::signOut();
  co_await signOut;
  // Onboarding is reached only if the screen still exists after sign-out.
  if (isMounted(self)) AccountActions::goToOnboarding(self);
}

QCoro::Task<void> ProfileScreen::_deleteAccount() {
  QPointer<ProfileScreen> self(this);
  auto ask = confirmDialog(this, {.title = _texts->deleteAccountTitle(),
                                  .body = _texts->deleteAccountBody(),
                                  .cancel = _texts->cancel(),
                                  .confirm = _texts->deleteAccount(),
                                  .confirmStyle = AlertActionStyle::danger,
                                  .key = QStringLiteral("profile-delete")});
  const bool confirmed = co_await ask;
  if (!isMounted(self) || !confirmed) co_return;
  Navigator* navigator = Navigator::of(this);
  // Without a navigator no spinner is shown and nothing is deleted.
  if (navigator == nullptr) co_return;
  // Neither a click outside nor the back action closes the spinner, and only
  // its own route is closed afterwards, never whatever lies on top.
  auto* spinner = new QFrame;
  spinner->setObjectName(QStringLiteral("profile-delete-spinner"));
  setPetRole(spinner, PetRole::dialog);
  auto* spinnerLayout = new QVBoxLayout(spinner);
  // 30 px of margin on each side around the 36-px spinner gives the 96 x 96 card.
  spinnerLayout->setContentsMargins(30, 30, 30, 30);  // a 96 x 96 card
  spinnerLayout->addWidget(new BusySpinner(QColor::fromRgba(petColors::accent), spinner, 36), 0, Qt::AlignCenter);
  (void)navigator->showDialog(spinner, {.barrierDismissible = false, .backDismissible = false});
  // Taken right after the dialog is shown; the QPointer turns null if that route is destroyed
  // while the deletion runs.
  QPointer<Route> spinnerRoute(Route::of(spinner));
  auto remove = AccountActions::deleteAccount();
  const AccountDeletionOutcome outcome = co_await remove;
  // Removes only the spinner's route, and only if it still exists and still has a navigator.
  if (spinnerRoute && spinnerRoute->navigator()) spinnerRoute->navigator()->removeRoute(spinnerRoute);
  if (!isMounted(self)) co_return;
  // Any outcome other than deleted keeps the user here with the failure snack.
  if (outcome == AccountDeletionOutcome::deleted) {
    AccountActions::goToOnboarding(self);
  } else {
    snack(_texts->deleteAccountFailed());
  }
}

// `url` is taken by value, so the coroutine keeps its own copy across the await; an injected
// openUrl takes precedence over safeLaunchUrl, and whether the page opened is ignored.
QCoro::Task<void> ProfileScreen::openLegal(QString url) {
  try {
    auto open = _deps.openUrl ? _deps.openUrl(QUrl(url)) : safeLaunchUrl(QUrl(url));
    co_await open;
  } catch (...) {
    // Nothing is shown when the page cannot be opened.
  }
}

}  // namespace ostrel::ui
