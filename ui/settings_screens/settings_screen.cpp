/*
 * Builds the older settings screen once under the localisation scope. The page has a title bar and
 * a scroll area of row cards for the country, tracker blocking, split tunnelling and diagnostics,
 * plus a panel that counts blocked traffic. The country subtitle, the tracker switch and the
 * counter listen to Account and Settings values with this screen as owner, so they stay current
 * while it lives. A country change and a tracker toggle are coroutines that pick or store a value,
 * then await AccountActions::reloadVpnIfRunning.
 */
#include "ui/settings_screens/settings_screen.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "ui/account/account.h"
#include "ui/actions/account_actions.h"
#include "ui/foundation/icons.h"
#include "ui/foundation/navigator.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/build_under_scope.h"
#include "ui/l10n/localization_scope.h"
#include "ui/pet/country_picker_screen.h"
#include "ui/settings/data_units.h"
#include "ui/settings/i18n_labels.h"
#include "ui/settings/settings.h"
#include "ui/settings_screens/split_tunnel_screen.h"
#include "ui/theme/icon_label.h"
#include "ui/theme/page_content.h"
#include "ui/theme/page_title_bar.h"
#include "ui/theme/pet_theme.h"
#include "ui/theme/reading_margins.h"
#include "ui/theme/widget_looks.h"

namespace ostrel::ui {
namespace {

// A card that runs its action on a click anywhere on it.
class TappableCard final : public QFrame {
 public:
  TappableCard(std::function<void()> onTap, QWidget* parent) : QFrame(parent), _onTap(std::move(onTap)) {
    setPetRole(this, PetRole::card);
    // The pointing cursor is set only when there is an action.
    if (_onTap) setCursor(Qt::PointingHandCursor);
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    // Fires only on a left-button release inside the card, and only when an action is set.
    if (_onTap && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) _onTap();
    QFrame::mouseReleaseEvent(event);
  }

 private:
  std::function<void()> _onTap;
};

// The size goes through cssFontSize and the weight defaults to 400; textStyle(15, ink, 600) gives
// the ink colour, size 15 and weight 600.
QString textStyle(qreal px, QRgb colour, int weight = 400) {
  return QStringLiteral("color:%1;font-size:%2;font-weight:%3;")
      .arg(cssColor(QColor::fromRgba(colour)), cssFontSize(px))
      .arg(weight);
}

// A list row on a card: icon, semibold title over a small subtitle, then a
// chevron or a trailing control. Answers the card; `subtitle` is set to its label.
QFrame* rowCard(const QString& key, Icon icon, QRgb iconColour, const QString& title, QLabel*& subtitle,
                QWidget* trailing, std::function<void()> onTap, QWidget* parent) {
  // The subtitle out-parameter is assigned here and left empty, so callers set its text after the
  // row is built.
  auto* card = new TappableCard(std::move(onTap), parent);
  card->setObjectName(key);
  auto* line = new QHBoxLayout(card);
  // Reading margins: the 16 lead and the 14 trailing margin swap sides in right-to-left.
  setReadingMargins(card, line, {16, 12, 14, 12});
  line->setSpacing(14);
  line->addWidget(iconLabel(icon, 24, iconColour, card));
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  QLabel* head = plainLabel(card, "settings-card-title", textStyle(15, petColors::ink, 600));
  head->setText(title);
  head->setWordWrap(true);
  texts->addWidget(head);
  subtitle = plainLabel(card, "settings-card-subtitle", textStyle(12.5, petColors::muted));
  subtitle->setWordWrap(true);
  texts->addWidget(subtitle);
  line->addLayout(texts, 1);
  // A trailing control takes the chevron's place, so a row never shows both.
  if (trailing != nullptr) {
    trailing->setParent(card);
    line->addWidget(trailing);
  } else {
    line->addWidget(new ForwardChevron(16, petColors::faint, card));
  }
  return card;
}

}  // namespace

SettingsScreen::SettingsScreen(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("privacy-settings"));
  buildOnceUnderScope(this, [this](LocalizationScope& scope) { build(scope); });
}

void SettingsScreen::build(LocalizationScope& scope) {
  // Keeps the catalogue pointer, so showCountry can build texts later from listener callbacks.
  _texts = &scope.catalogue();
  const AppLocalizations& t = *_texts;

  auto [content, column] = pageContent(QStringLiteral("privacy-settings-content"), petColors::page);
  column->addWidget(
      new PageTitleBar(t.settingsTitle(), QStringLiteral("privacy-settings"), {.centred = true}, content));
  QScrollArea* scroll = plainScrollArea(content);
  auto* page = new QWidget;
  auto* items = new QVBoxLayout(page);
  items->setContentsMargins(20, 20, 20, 20);
  items->setSpacing(0);

  items->addWidget(rowCard(QStringLiteral("privacy-settings-country"), Icon::globe, petColors::accent,
                           t.settingsCountryTitle(), _countrySubtitle, nullptr, [this] { (void)_changeCountry(); },
                           page));
  // Shows the current value first, then listens; the screen as owner ties the listener to its
  // lifetime.
  showCountry(Account::countryListenable().value());
  Account::countryListenable().listen(this, [this](const QString& code) { showCountry(code); });
  items->addSpacing(16);

  // Made without a parent; rowCard reparents it into the tracker card.
  _trackers = new PetSwitch;
  _trackers->setObjectName(QStringLiteral("privacy-settings-trackers-switch"));
  _trackers->setValue(Settings::blockTrackers.value());
  // A toggle request only starts the store and the reload; the switch's shown value comes from the
  // blockTrackers listener below.
  connect(_trackers, &PetSwitch::toggleRequested, this, [this](bool on) { (void)_apply(on); });
  // The tracker row has no tap action; its subtitle is set once rowCard has assigned the label.
  QLabel* trackerSubtitle = nullptr;
  items->addWidget(rowCard(QStringLiteral("privacy-settings-trackers"), Icon::block, petColors::accent,
                           t.blockTrackersTitle(), trackerSubtitle, _trackers, nullptr, page));
  trackerSubtitle->setText(t.blockTrackersSubtitle());
  Settings::blockTrackers.listen(this, [this](bool on) {
    // _trackers is a QPointer, so a destroyed switch is skipped.
    if (_trackers) _trackers->setValue(on);
  });
  items->addSpacing(16);

  // The blocked counter: the accent at 10 % with a border at 40 %.
  auto* panel = new QFrame(page);
  panel->setObjectName(QStringLiteral("privacy-settings-blocked"));
  QColor fill = QColor::fromRgba(petColors::accent);
  fill.setAlphaF(0.10f);
  QColor border = QColor::fromRgba(petColors::accent);
  border.setAlphaF(0.40f);
  // Selecting by object name keeps this background and border off the labels inside the panel.
  panel->setStyleSheet(QStringLiteral("QFrame#privacy-settings-blocked { background:%1; border:1px solid %2; "
                                      "border-radius:14px; }")
                           .arg(cssColor(fill), cssColor(border)));
  auto* panelLine = new QHBoxLayout(panel);
  panelLine->setContentsMargins(18, 18, 18, 18);
  panelLine->setSpacing(18);
  panelLine->addWidget(iconLabel(Icon::shield, 34, petColors::accent, panel));
  auto* counter = new QVBoxLayout;
  counter->setSpacing(2);
  QLabel* label = plainLabel(panel, "privacy-settings-blocked-label", textStyle(12.5, petColors::muted));
  label->setText(t.trackersBlockedLabel());
  counter->addWidget(label);
  _blocked = plainLabel(panel, "privacy-settings-blocked-count", textStyle(24, petColors::accent, 800));
  alignToReadingStart(_blocked);  // a number under an Arabic label
  counter->addWidget(_blocked);
  panelLine->addLayout(counter, 1);
  const QString language = t.localeName();
  // The locale name is captured by value, so every count is formatted in the language the screen
  // was built in.
  const auto showBlocked = [this, language](qint64 bytes) { _blocked->setText(DataUnits::_settings(bytes, language)); };
  showBlocked(Settings::blockedBytes.value());
  Settings::blockedBytes.listen(this, showBlocked);
  items->addWidget(panel);
  items->addSpacing(14);
  QLabel* hint = plainLabel(page, "privacy-settings-hint", textStyle(12.5, petColors::muted));
  hint->setText(t.trackersBlockedHint());
  hint->setWordWrap(true);
  items->addWidget(hint);
  items->addSpacing(18);

  QLabel* splitSubtitle = nullptr;
  items->addWidget(rowCard(QStringLiteral("privacy-settings-split"), Icon::route, petColors::accent, t.splitTitle(),
                           splitSubtitle, nullptr,
                           [this] {
                             // With no navigator the tap does nothing.
                             if (Navigator* n = Navigator::of(this)) (void)n->push(new SplitTunnelScreen);
                           },
                           page));
  splitSubtitle->setText(t.splitLocalTitle());
  items->addSpacing(14);
  QLabel* diagnosticsSubtitle = nullptr;
  items->addWidget(rowCard(QStringLiteral("privacy-settings-diagnostics"), Icon::pulse, petColors::accent,
                           t.diagnosticsTitle(), diagnosticsSubtitle, nullptr,
                           [this] {
                             Navigator* n = Navigator::of(this);
                             // When diagnosticsPage is unbound the row opens nothing.
                             if (n && diagnosticsPage) (void)n->push(diagnosticsPage());
                           },
                           page));
  diagnosticsSubtitle->setText(t.diagnosticsSubtitle());
  items->addStretch(1);
  scroll->setWidget(page);
  // The page does not fill its background, so the page colour behind it shows through.
  page->setAutoFillBackground(false);
  column->addWidget(scroll, 1);

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->addWidget(content);
}

void SettingsScreen::showCountry(const QString& code) {
  // Listener calls that come before build has made the label are ignored.
  if (_countrySubtitle == nullptr) return;
  const QString explanation = _texts->settingsCountrySubtitle();
  // For "RU" the subtitle is the country's name, a newline, then the explanation; an empty code
  // shows the explanation alone.
  _countrySubtitle->setText(code.isEmpty() ? explanation : countryName(*_texts, code) + '\n' + explanation);
}

QCoro::Task<void> SettingsScreen::_changeCountry() {
  Navigator* navigator = Navigator::of(this);
  if (navigator == nullptr) co_return;
  // Tracks whether the screen is destroyed while the picker is open.
  QPointer<SettingsScreen> self(this);
  // Awaits the value the picker closes with.
  auto closed = navigator->push(new CountryPickerScreen).result();
  const QVariant code = co_await closed;
  // An invalid value means the picker closed without a choice; only a valid choice on a screen
  // that is still mounted goes on to the reload, and this method does not store the code itself.
  if (!isMounted(self) || !code.isValid()) co_return;
  auto reload = AccountActions::reloadVpnIfRunning();
  co_await reload;
}

QCoro::Task<void> SettingsScreen::_apply(bool on) {
  // The setting is stored first and awaited, so the reload runs only after the new value is
  // written.
  auto store = Settings::setBlockTrackers(on);
  co_await store;
  auto reload = AccountActions::reloadVpnIfRunning();
  co_await reload;
}

}  // namespace ostrel::ui
