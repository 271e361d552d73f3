/*
 * Builds the country-picker page and stores the chosen country. The constructor reads the
 * account's country once, then builds the page under a localisation scope: a title bar, a search
 * field and a scroll area whose list buildList replaces on every keystroke. Each tile click runs
 * _select, which stores the code through the account's setter and only then closes the page's
 * route with the code. The `_choosing` flag lets one store run at a time.
 */
#include "ui/pet/country_picker_screen.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ui/account/account.h"
#include "ui/foundation/app_routing.h"
#include "ui/foundation/debug_log.h"
#include "ui/foundation/icons.h"
#include "ui/foundation/navigator.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/build_under_scope.h"
#include "ui/l10n/localization_scope.h"
#include "ui/settings/exit_country_names.h"
#include "ui/settings/i18n_labels.h"
#include "ui/theme/country_tile.h"
#include "ui/theme/page_content.h"
#include "ui/theme/page_title_bar.h"
#include "ui/theme/pet_theme.h"
#include "ui/theme/widget_looks.h"
#include "ui/ui_v3/ui_v3.h"

namespace ostrel::ui {
namespace {

QLabel* sectionHeader(const QString& text, QWidget* parent) {
  auto* header = new QLabel(text, parent);
  header->setObjectName(QStringLiteral("country-section"));
  // Section titles are styled here, not by the theme, and keep the object name that tests search
  // for.
  header->setStyleSheet(QStringLiteral("color:#7B8FA3;font-size:13px;font-weight:800;background:transparent;"));
  header->setContentsMargins(4, 8, 4, 2);
  return header;
}

}  // namespace

CountryPickerAccount CountryPickerAccount::defaults() {
  // These defaults go straight to the static Account calls; tests pass their own functions
  // instead.
  return {[] { return Account::country(); }, [](QString code) { return Account::setCountry(std::move(code)); }};
}

const QStringList& CountryPickerScreen::popularCountries() {
  static const QStringList codes{"RU", "IR", "TR", "BY", "KZ", "UA"};
  return codes;
}

CountryPickerScreen::CountryPickerScreen(CountryPickerAccount account, QWidget* parent)
    : QWidget(parent), _account(std::move(account)) {
  setObjectName(QStringLiteral("country-picker"));
  // The account's code is upper-cased so that it matches the tile codes, e.g. "tr" → "TR". An
  // account without a reader gives an empty selection, which marks no tile.
  _state._selected = (_account.country ? _account.country() : QString()).toUpper();
  // The page is built once, under the localisation scope; `build` receives that scope's catalogue.
  buildOnceUnderScope(this, [this](LocalizationScope& scope) { build(scope); });
}

void CountryPickerScreen::build(LocalizationScope& scope) {
  const AppLocalizations& t = scope.catalogue();

  auto [content, column] = pageContent(QStringLiteral("country-picker-content"), petColors::page);

  // The top bar: back at the left, the title centred over the whole width.
  column->addWidget(new PageTitleBar(t.settingsCountryTitle(), QStringLiteral("country-picker"), {.centred = true},
                                     content));

  _search = new QLineEdit(content);
  _search->setObjectName(QStringLiteral("country-search"));
  _search->setPlaceholderText(t.countrySearch());
  _search->addAction(QIcon(iconPixmap(Icon::search, 18, QColor::fromRgba(petColors::muted), devicePixelRatioF())),
                     QLineEdit::LeadingPosition);
  auto* searchBox = new QVBoxLayout;
  searchBox->setContentsMargins(16, 4, 16, 8);
  searchBox->addWidget(_search);
  column->addLayout(searchBox);

  _scroll = plainScrollArea(content);
  column->addWidget(_scroll, 1);
  // Every text change rebuilds the whole list from the new query, and the catalogue `t` from the
  // build is reused for it.
  connect(_search, &QLineEdit::textChanged, this, [this, &t](const QString& text) {
    _state._query = text;
    buildList(t);
  });
  buildList(t);

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->addWidget(new UiV3Themed(content));
}

void CountryPickerScreen::buildList(const AppLocalizations& t) {
  // Matching uses the trimmed, lower-cased query, so " DE " and "de" give the same list while
  // `_query` keeps the raw text.
  const QString q = _state._query.trimmed().toLower();
  // The old list is deleted later rather than now, because a tile's click may still be running
  // inside it.
  if (QWidget* old = _scroll->takeWidget()) old->deleteLater();
  auto* list = new QWidget;
  list->setObjectName(QStringLiteral("country-list"));
  auto* rows = new QVBoxLayout(list);
  rows->setContentsMargins(16, 0, 16, 20);
  rows->setSpacing(8);
  // The popular section shows only while the query is empty; its codes are listed again in the
  // full list below it.
  if (q.isEmpty()) {
    rows->addWidget(sectionHeader(t.countryPopular(), list));
    for (const QString& code : popularCountries()) rows->addWidget(_tile(code, countryName(t, code), list));
    rows->addSpacing(10);
    rows->addWidget(sectionHeader(t.v3OnbCountryAll(), list));
  }
  // `localizedCountries` filters by the normalised query; a query that matches nothing leaves just
  // the stretch.
  for (const auto& [code, name] : localizedCountries(t, q)) rows->addWidget(_tile(code, name, list));
  rows->addStretch(1);
  _scroll->setWidget(list);
  list->setAutoFillBackground(false);
}

QWidget* CountryPickerScreen::_tile(const QString& code, const QString& name, QWidget* parent) {
  // A tile is marked when its code equals the selection read at construction, so each duplicate
  // tile of that country is marked.
  auto* tile = new CountryTile(code, flagOf(code), name, code == _state._selected, parent);
  // The task is started and not awaited; it goes on after the click handler returns.
  connect(tile, &QAbstractButton::clicked, this, [this, code] { (void)_select(code); });
  return tile;
}

QCoro::Task<void> CountryPickerScreen::_select(QString code) {
  if (_choosing) co_return;  // the first choice closes the page
  _choosing = true;
  // The page may be destroyed while the store is awaited, so later steps check this guard before
  // touching members.
  QPointer<CountryPickerScreen> self(this);
  try {
    if (_account.setCountry) {
      auto store = _account.setCountry(code);
      co_await store;
    }
  } catch (...) {
    // Not stored: the page stays open for another try.
    debugLog("country picker", "storing the country failed: " + errorText(std::current_exception()));
    // Clearing the flag lets a later tile click try again.
    if (self) self->_choosing = false;
    co_return;
  }
  // After a successful store, the route is completed only if the page still exists and is mounted,
  // so a page closed meanwhile yields nothing.
  if (!isMounted(self)) co_return;
  completeOwnRoute(self, code);
}

}  // namespace ostrel::ui
