/*
 * Builds the split-tunnelling page: an intro, a card with a local-sites switch, the list of the
 * user's own domains, and a button that opens an add dialog. The card appears only when the home
 * country has a local direct preset. The page is built once under the localization scope, and the
 * home country is read only at that moment, while the domain list and the switch follow Settings
 * through listeners. Every change takes the same path: it is stored through Settings, and only
 * after that store finishes does _apply ask AccountActions to reload a running tunnel.
 */
#include "ui/settings_screens/split_tunnel_screen.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

#include "ui/account/account.h"
#include "ui/actions/account_actions.h"
#include "ui/connection/config_builder.h"
#include "ui/foundation/icons.h"
#include "ui/foundation/navigator.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/build_under_scope.h"
#include "ui/l10n/localization_scope.h"
#include "ui/settings/i18n_labels.h"
#include "ui/settings/settings.h"
#include "ui/theme/alert_dialog.h"
#include "ui/theme/icon_label.h"
#include "ui/theme/page_content.h"
#include "ui/theme/page_title_bar.h"
#include "ui/theme/pet_theme.h"
#include "ui/theme/reading_margins.h"
#include "ui/theme/widget_looks.h"
#include "ui/ui_v3/ui_v3.h"

namespace ostrel::ui {
namespace {

// Builds an inline style sheet for a label. For example, textStyle(13, petColors::muted, 600)
// yields the muted colour, a 13 px size passed through cssFontSize, and weight 600; the weight
// defaults to 400.
QString textStyle(qreal px, QRgb colour, int weight = 400) {
  return QStringLiteral("color:%1;font-size:%2;font-weight:%3;")
      .arg(cssColor(QColor::fromRgba(colour)), cssFontSize(px))
      .arg(weight);
}

}  // namespace

SplitTunnelScreen::SplitTunnelScreen(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("split-tunnel"));
  (void)UiV3::enabled();  // consulted; the skin stays off in this build
  // build keeps a pointer to the scope's catalogue in _texts, which localCard, fillDomains and
  // _addDomain read later.
  buildOnceUnderScope(this, [this](LocalizationScope& scope) { build(scope); });
}

void SplitTunnelScreen::build(LocalizationScope& scope) {
  _texts = &scope.catalogue();
  // Read once: a change of the home country shows the next time the screen opens.
  _state.country = Account::countryListenable().value();

  // pageContent gives the page widget and the column layout that the title bar and scroll area go
  // into.
  auto [content, column] = pageContent(QStringLiteral("split-content"), petColors::page);
  column->addWidget(new PageTitleBar(_texts->splitTitle(), QStringLiteral("split"), {.centred = true}, content));

  QScrollArea* scroll = plainScrollArea(content);
  scroll->setObjectName(QStringLiteral("split-scroll"));
  auto* page = new QWidget;
  auto* items = new QVBoxLayout(page);
  items->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
  items->setSpacing(0);
  QLabel* intro = plainLabel(page, "split-intro", textStyle(13, petColors::muted));
  setReadingText(intro, _texts->splitIntro());
  intro->setWordWrap(true);
  items->addWidget(intro);
  items->addSpacing(18);
  // Countries without a preset, including the empty country, get no card. In that case
  // _localSwitch stays null, which the splitLocalDirect listener below checks before use.
  if (hasLocalDirectPreset(_state.country)) {
    items->addWidget(localCard(page));
    items->addSpacing(18);
  }
  QLabel* heading = plainLabel(page, "split-custom-title", textStyle(13, petColors::muted, 600));
  heading->setText(_texts->splitCustomTitle());
  items->addWidget(heading);
  items->addSpacing(8);
  // _domains is the container that fillDomains empties and refills, so it has to exist before the
  // first fillDomains call below.
  _domains = new QWidget(page);
  _domains->setObjectName(QStringLiteral("split-domains"));
  auto* domainsLayout = new QVBoxLayout(_domains);
  domainsLayout->setContentsMargins(0, 0, 0, 0);
  items->addWidget(_domains);
  items->addSpacing(12);
  auto* add = new QPushButton(_texts->splitAddSite(), page);
  add->setObjectName(QStringLiteral("split-add"));
  setPetRole(add, PetRole::outlinedButton);
  // The theme's least height for buttons is lower; this one counts inside
  // the outline's 1.4 px border above and below.
  add->setStyleSheet(QStringLiteral("QPushButton { min-height:%1px; }").arg(kAddHeight - 3));
  add->setIcon(QIcon(iconPixmap(Icon::plus, 18, QColor::fromRgba(petColors::darkAccent), devicePixelRatioF())));
  add->setCursor(Qt::PointingHandCursor);
  // The returned task is not awaited here; the dialog flow carries on through the event loop.
  connect(add, &QPushButton::clicked, this, [this] { (void)_addDomain(); });
  items->addWidget(add);
  items->addStretch(1);
  scroll->setWidget(page);
  page->setAutoFillBackground(false);
  column->addWidget(scroll, 1);

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->addWidget(new UiV3Themed(content));

  // The list is filled once from the current setting, and the listener refills it on every change
  // of splitDomains, including changes made by this screen's own add and remove.
  fillDomains();
  Settings::splitDomains.listen(this, [this](const QStringList&) { fillDomains(); });
  // This moves the switch when the setting changes elsewhere too. The check skips the move when no
  // card was built.
  Settings::splitLocalDirect.listen(this, [this](bool on) {
    if (_localSwitch) _localSwitch->setValue(on);
  });
}

// Builds the local preset card. The subtitle names the home country read at build time, and the
// switch starts from the stored setting. A toggle request from the switch goes to setLocalDirect,
// which stores the setting and then reloads.
QWidget* SplitTunnelScreen::localCard(QWidget* parent) {
  auto* card = new QFrame(parent);
  card->setObjectName(QStringLiteral("split-local"));
  setPetRole(card, PetRole::card);
  auto* line = new QHBoxLayout(card);
  setReadingMargins(card, line, {16, 12, 14, 12});
  line->setSpacing(12);
  line->addWidget(iconLabel(Icon::bank, 24, petColors::accent, card));
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  QLabel* title = plainLabel(card, "split-local-title", textStyle(15, petColors::ink, 600));
  title->setText(_texts->splitLocalTitle());
  texts->addWidget(title);
  QLabel* subtitle = plainLabel(card, "split-local-subtitle", textStyle(13, petColors::secondaryInk));
  setReadingText(subtitle, _texts->splitLocalSubtitle(countryName(*_texts, _state.country)));
  subtitle->setWordWrap(true);
  texts->addWidget(subtitle);
  line->addLayout(texts, 1);
  _localSwitch = new PetSwitch(card);
  _localSwitch->setObjectName(QStringLiteral("split-local-switch"));
  _localSwitch->setValue(Settings::splitLocalDirect.value());
  connect(_localSwitch, &PetSwitch::toggleRequested, this, [this](bool on) { (void)setLocalDirect(on); });
  line->addWidget(_localSwitch);
  return card;
}

// Rebuilds the list from Settings. Each old widget is taken out of the layout, hidden and detached
// at once, so it neither shows nor remains a child, but it is deleted later. An empty list shows
// only the empty text. Otherwise one card holds a row per domain, in stored order, each with an
// elided plain-text name and a remove button.
void SplitTunnelScreen::fillDomains() {
  QLayout* layout = _domains->layout();
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* old = item->widget()) {
      old->hide();
      old->setParent(nullptr);
      old->deleteLater();  // later: its close button may be what runs this
    }
    // takeAt hands the layout item over to the caller, so it is deleted here; its widget was dealt
    // with above.
    delete item;
  }
  const QStringList domains = Settings::splitDomains.value();
  if (domains.isEmpty()) {
    QLabel* empty = plainLabel(_domains, "split-empty", textStyle(14, petColors::muted));
    empty->setText(_texts->splitCustomEmpty());
    layout->addWidget(empty);
    return;
  }
  auto* card = new QFrame(_domains);
  card->setObjectName(QStringLiteral("split-domain-list"));
  setPetRole(card, PetRole::card);
  auto* rows = new QVBoxLayout(card);
  setReadingMargins(card, rows, {14, 4, 6, 4});
  rows->setSpacing(0);
  for (const QString& domain : domains) {
    auto* row = new QWidget(card);
    row->setObjectName(QStringLiteral("split-domain"));
    // The domain is also kept as a property on the row.
    row->setProperty("domain", domain);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 4, 0, 4);
    line->setSpacing(10);
    line->addWidget(iconLabel(Icon::globe, 18, petColors::muted, row));
    auto* name = new ElidedLabel(domain, row);
    name->setObjectName(QStringLiteral("split-domain-name"));
    // Plain text, so a stored domain is never interpreted as rich text markup.
    name->setTextFormat(Qt::PlainText);
    name->setStyleSheet(textStyle(14.5, petColors::ink) + QStringLiteral("background:transparent;"));
    line->addWidget(name, 1);
    auto* close = new QToolButton(row);
    close->setObjectName(QStringLiteral("split-domain-remove"));
    close->setIcon(QIcon(iconPixmap(Icon::close, 16, QColor::fromRgba(petColors::muted), devicePixelRatioF())));
    close->setIconSize(QSize(16, 16));
    close->setAutoRaise(true);
    close->setCursor(Qt::PointingHandCursor);
    close->setToolTip(_texts->remove());
    // Each button captures its own domain by value, so it still names the right entry while the
    // list is being rebuilt.
    connect(close, &QToolButton::clicked, this, [this, domain] { (void)removeDomain(domain); });
    line->addWidget(close);
    rows->addWidget(row);
  }
  layout->addWidget(card);
}

// The reload starts only once the store has finished, so the configuration built for it sees the
// new value.
QCoro::Task<void> SplitTunnelScreen::setLocalDirect(bool on) {
  auto store = Settings::setSplitLocalDirect(on);
  co_await store;
  auto apply = _apply();
  co_await apply;
}

// Removing asks for no confirmation: the domain is removed from Settings, then the tunnel is
// reloaded.
QCoro::Task<void> SplitTunnelScreen::removeDomain(QString domain) {
  auto store = Settings::removeSplitDomain(domain);
  co_await store;
  auto apply = _apply();
  co_await apply;
}

// Shows a confirm dialog around a text field. When the user confirms, the typed text goes to
// Settings::addSplitDomain exactly as typed, and the tunnel is then reloaded. Any close that does
// not confirm ends the flow without storing or reloading.
QCoro::Task<void> SplitTunnelScreen::_addDomain() {
  auto* field = new QLineEdit;
  field->setObjectName(QStringLiteral("split-add-field"));
  field->setPlaceholderText(QString::fromLatin1(kDomainHint));
  // Asks input methods for URL characters, with no automatic capitals or prediction.
  field->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
  // The text outlives the field, which goes with the dialog.
  auto typed = std::make_shared<QString>();
  // The connection's context is the field, so the connection ends with the field, while the shared
  // string keeps the last text for after the dialog closes.
  connect(field, &QLineEdit::textChanged, field, [typed](const QString& text) { *typed = text; });
  // Enter answers as "Confirm" does.
  connect(field, &QLineEdit::returnPressed, field, [field] {
    // Walks up from the field to the first ancestor that holds the dialog's confirm button and
    // clicks that button. If no ancestor has it, Enter does nothing.
    for (QWidget* up = field->parentWidget(); up != nullptr; up = up->parentWidget()) {
      if (auto* confirm = up->findChild<QPushButton*>(QStringLiteral("split-add-confirm"))) {
        confirm->click();
        return;
      }
    }
  });
  // Guarded with a QPointer because the field is handed to the dialog as its content.
  QPointer<QLineEdit> focus(field);
  auto ask = confirmDialog(this, {.title = _texts->splitAddSite(),
                                  .content = field,
                                  .cancel = _texts->cancel(),
                                  .confirm = _texts->confirm(),
                                  .key = QStringLiteral("split-add")});
  // Focus is given once the dialog exists, so typing goes straight into the field.
  if (focus) focus->setFocus();
  const bool confirmed = co_await ask;
  if (!confirmed) co_return;
  auto store = Settings::addSplitDomain(*typed);
  co_await store;
  // A text that was not added still asks after the tunnel, as any change does.
  auto apply = _apply();
  co_await apply;
}

QCoro::Task<void> SplitTunnelScreen::_apply() {
  // One turn of the process-wide reload order: the last change's
  // configuration is the last the service gets.
  return AccountActions::reloadVpnIfRunning();
}

}  // namespace ostrel::ui
