/*
 * Drives the first-run onboarding through three stages: illustrated intro pages in a pager, a
 * choice of priorities and a choice of country. Everything the user has done lives in _state
 * (stage, intro page, selected keys, search text, country), while showStage throws the whole view
 * away and builds the current stage's view afresh from it, so a language change or a step back
 * keeps the answers. A generation counter in _state lets reports from an intro that was already
 * left be ignored. The country stage's continue button stores the country and then the priorities
 * on the account before replacing this route.
 */
#include "ui/first_run/pet_onboarding.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputMethod>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <functional>

#include "ui/account/account.h"
#include "ui/first_run/first_run_looks.h"
#include "ui/first_run/onboarding_intro.h"
#include "ui/first_run/onboarding_pager.h"
#include "ui/first_run/priority_card.h"
#include "ui/foundation/app_routing.h"
#include "ui/foundation/debug_log.h"
#include "ui/foundation/icons.h"
#include "ui/foundation/navigator.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/build_under_scope.h"
#include "ui/l10n/localization_scope.h"
#include "ui/settings/exit_country_names.h"
#include "ui/settings/i18n_labels.h"
#include "ui/telemetry/analytics.h"
#include "ui/theme/country_tile.h"
#include "ui/theme/gradient_button.h"
#include "ui/theme/pet_theme.h"
#include "ui/theme/pill.h"
#include "ui/theme/reading_margins.h"
#include "ui/theme/widget_looks.h"

namespace ostrel::ui {
namespace {

// Equals the four entries pages() returns; the dots and the last-page tests in _next and
// updateIntroControls rely on it.
constexpr int kPageCount = 4;
// The intro's pages keep this much free above (the skip chip) and below (the
// dots and the button).
constexpr int kTopRoom = 56;
constexpr int kBottomRoom = 124;
// Side inset of the intro's next button and of the question stages' bottom button.
constexpr int kSide = 24;

// A view that lays out its floating children itself, whenever it is resized.
class SelfLayingView final : public QWidget {
 public:
  // The callback runs on every resize; an empty function is simply skipped.
  explicit SelfLayingView(std::function<void()> layOut) : _layOut(std::move(layOut)) {}

 protected:
  // The intro's children have no layout manager, so this is the only place they get their
  // geometry.
  void resizeEvent(QResizeEvent*) override {
    if (_layOut) _layOut();
  }

 private:
  std::function<void()> _layOut;
};

QLabel* sectionHeading(QWidget* parent, const char* name, const QString& text, const QString& localeName) {
  // Upper-cased by the catalogue's language (Turkish keeps its dotted İ).
  return firstRunLabel(parent, name, QLocale(localeName).toUpper(text), 13, QFont::ExtraBold, petColors::muted,
                       Qt::AlignLeading | Qt::AlignVCenter, false);
}

}  // namespace

// Built anew from the given catalogue on each call, in page order 0 to 3; the second picture is
// drawn larger (230 against 210).
QList<IntroPageContent> PetOnboarding::pages(const AppLocalizations& t) {
  return {
      {QStringLiteral("assets/pet/e_wave.png"), t.petOnb1Title(), t.petOnb1Body(), 210},
      {QStringLiteral("assets/pet/e_dig.png"), t.petOnb2Title(), t.petOnb2Body(), 230},
      {QStringLiteral("assets/pet/e_shield.png"), t.petOnb3Title(), t.petOnb3Body(), 210},
      {QStringLiteral("assets/pet/e_joy.png"), t.petOnb4Title(), t.petOnb4Body(), 210},
  };
}

// Built once; the keys are what _state.selected holds and what priorityName turns into the shown
// label.
const QList<PetOnboarding::PriorityCard>& PetOnboarding::priorityCards() {
  static const QList<PriorityCard> cards{
      {QString::fromUtf8("\U0001F512"), QStringLiteral("PRIVACY")},
      {QString::fromUtf8("\u25B6\uFE0F"), QStringLiteral("SOCIAL")},
      {QString::fromUtf8("\U0001F517"), QStringLiteral("RELIABILITY")},
      {QString::fromUtf8("\u26A1"), QStringLiteral("SPEED")},
      {QString::fromUtf8("\U0001F3AE"), QStringLiteral("GAMING")},
  };
  return cards;
}

// Shown, in this order, as the popular section while the search is empty.
const QStringList& PetOnboarding::popularCountries() {
  static const QStringList codes{"RU", "IR", "TR", "BY", "KZ", "UA"};
  return codes;
}

// The root layout holds one child at a time, the stage view that showStage swaps; the content
// itself comes from build, handed to buildOnceUnderScope with the localization scope.
PetOnboarding::PetOnboarding(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("first-run-onboarding"));
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  buildOnceUnderScope(this, [this](LocalizationScope& scope) { build(scope); });
}

bool PetOnboarding::event(QEvent* event) {
  const QEvent::Type type = event->type();
  // The pictures again for another screen (its pixel ratio may differ).
  if (type == QEvent::Show && !_watchingScreen && window()->windowHandle() != nullptr) {
    _watchingScreen = true;
    connect(window()->windowHandle(), &QWindow::screenChanged, this, [this] {
      // A screen change before build has nothing to recache.
      if (_built) precachePictures();
    });
  }
  return QWidget::event(event);
}

// Looked up on each call, so after catalogueChanged it already returns the new catalogue.
const AppLocalizations& PetOnboarding::texts() const { return LocalizationScope::nearest(this)->catalogue(); }

void PetOnboarding::build(LocalizationScope& scope) {
  _built = true;
  // Each showing of the onboarding counts as a start; nobody waits for it.
  [](QCoro::Task<void> start) -> QCoro::Task<void> {
    try {
      co_await start;
    } catch (...) {
    }
  }(Analytics::onboardingStart());
  // A new language rebuilds the current stage with the new texts; _state is kept, so page,
  // selections and search survive.
  connect(&scope, &LocalizationScope::catalogueChanged, this, [this] {
    precachePictures();
    showStage();
  });
  // The on-screen keyboard changes the share the question header may take.
  connect(QGuiApplication::inputMethod(), &QInputMethod::visibleChanged, this, [this] { limitHeader(); });
  precachePictures();
  showStage();
}

void PetOnboarding::precachePictures() {
  // Loads each intro picture into the pixmap cache so a page turn does not wait on decoding; the
  // result is discarded.
  for (const IntroPageContent& page : pages(texts())) (void)introPicture(page.image);
}

void PetOnboarding::changeEvent(QEvent* event) {
  // Before build there are no pictures to reload.
  if (event->type() == QEvent::LocaleChange && _built) precachePictures();
  QWidget::changeEvent(event);
}

void PetOnboarding::showStage() {
  if (_view) {
    // Out of the tree at once (a click in it may be running), deleted later.
    layout()->removeWidget(_view);
    _view->hide();
    _view->setParent(nullptr);
    _view->deleteLater();
  }
  // Every pointer into the old view is cleared, so methods such as updateIntroControls,
  // limitHeader, rebuildCountryList and updateMainButtons do nothing until the new stage sets the
  // widgets it owns.
  _pager = nullptr;
  _dots = nullptr;
  _cloud = nullptr;
  _skip = nullptr;
  _nextButton = nullptr;
  _header = nullptr;
  _questionButton = nullptr;
  _listScroll = nullptr;
  _countryList = nullptr;
  _searchField = nullptr;
  const AppLocalizations& t = texts();
  switch (_state.stage) {
    case Stage::intro: _view = _introView(t); break;
    case Stage::priorities: _view = _prioritiesView(t); break;
    case Stage::country: _view = _countryView(t); break;
  }
  // The enabled state, the header cap and the painted background all depend on the stage just
  // built, hence these three calls after adding the view.
  layout()->addWidget(_view);
  updateMainButtons();
  limitHeader();
  update();
}

// ---- Intro ----

QWidget* PetOnboarding::_introView(const AppLocalizations& t) {
  // Resizes of the view place the pager, cloud, skip chip, dots and button through layOutIntro.
  auto* view = new SelfLayingView([this] { layOutIntro(); });
  view->setObjectName(QStringLiteral("first-run-intro"));
  QList<QWidget*> pageWidgets;
  // Each page keeps kTopRoom and kBottomRoom free so its content stays clear of the skip chip
  // above and the dots and button below.
  for (const IntroPageContent& content : pages(t)) pageWidgets << new IntroPage(content, kTopRoom, kBottomRoom);
  // The pager starts on the saved page index, so coming back from the priorities reopens the page
  // that was left.
  _pager = new OnboardingPager(pageWidgets, _state.pageIndex, view);
  // Reports carry the generation of the intro they were built in.
  const int generation = _state.generation;
  // _toQuestionnaire raises the generation, so a report from the pager of an earlier intro is
  // dropped in _onIntroPageChanged.
  connect(_pager, &OnboardingPager::pageSettled, this,
          [this, generation](int page) { _onIntroPageChanged(page, generation); });
  _cloud = new DriftingCloud(view);

  _skip = new QPushButton(t.petOnbSkip(), view);
  _skip->setObjectName(QStringLiteral("first-run-skip"));
  _skip->setCursor(Qt::PointingHandCursor);
  _skip->setFont(sizedFont(_skip, 14, QFont::Bold));
  _skip->setStyleSheet(QStringLiteral("QPushButton#first-run-skip { color:%1; background:transparent; "
                                      "border:none; padding:6px 16px; }")
                           .arg(cssColor(QColor::fromRgba(petColors::secondaryInk))));
  // A translucent white pill is painted behind the otherwise borderless skip text.
  paintAsPill(_skip, QColor(255, 255, 255, 191));
  connect(_skip, &QPushButton::clicked, this, [this] { _toQuestionnaire(); });

  _dots = new PageDots(kPageCount, _state.pageIndex, view);
  // Left without text; updateIntroControls sets next or continue by the page.
  _nextButton = new GradientButton(QString(), view);
  _nextButton->setObjectName(QStringLiteral("first-run-next"));
  connect(_nextButton, &QPushButton::clicked, this, [this] { _next(); });
  updateIntroControls();
  return view;
}

// Lays out by hand: pager over the whole view, cloud in a 70-high band at y 60, skip chip 16 from
// the trailing edge, button 20 above the bottom and inset by kSide, dots 22 above the button.
void PetOnboarding::layOutIntro() {
  if (!_pager || !_view) return;
  const int w = _view->width(), h = _view->height();
  _pager->setGeometry(0, 0, w, h);
  _cloud->setGeometry(0, 60, w, 70);
  const QSize skip = _skip->sizeHint();
  // Child geometry is not mirrored for right to left, so the side is chosen here: with width 400
  // and a chip 80 wide, x is 304 left to right and 16 right to left.
  const int skipX = layoutDirection() == Qt::RightToLeft ? 16 : w - 16 - skip.width();
  _skip->setGeometry(skipX, 14, skip.width(), skip.height());
  const int buttonTop = h - 20 - GradientButton::kHeight;
  _nextButton->setGeometry(kSide, buttonTop, w - 2 * kSide, GradientButton::kHeight);
  _dots->setGeometry(0, buttonTop - 22, w, 10);
}

void PetOnboarding::updateIntroControls() {
  // Null outside the intro, which makes this a no-op there.
  if (!_nextButton) return;
  const AppLocalizations& t = texts();
  _dots->setCurrent(_state.pageIndex);
  // The last page (index 3) offers continue instead of next.
  _nextButton->setText(_state.pageIndex >= kPageCount - 1 ? t.petOnbContinue() : t.petOnbNext());
}

void PetOnboarding::_next() {
  // turnBusy drops taps while a turn runs; the page index itself only moves when the pager reports
  // the page it settled on.
  if (_state.stage != Stage::intro || _state.turnBusy || !_pager) return;
  if (_state.pageIndex >= kPageCount - 1) {
    _toQuestionnaire();
    return;
  }
  const int generation = _state.generation;
  _state.turnBusy = true;
  // The turn's callback may run after the onboarding is gone, so it holds a guarded pointer and
  // checks it.
  QPointer<PetOnboarding> self(this);
  _pager->animateToPage(_state.pageIndex + 1, [self, generation] {
    // A turn that ends after the user left the intro touches nothing.
    if (!isMounted(self) || self->_state.stage != Stage::intro || self->_state.generation != generation) return;
    self->_state.turnBusy = false;
  });
}

void PetOnboarding::_toQuestionnaire() {
  if (_state.stage != Stage::intro) return;
  // Raising the generation makes pending settle reports and turn callbacks of this intro return
  // early; turnBusy is cleared here because that callback no longer will.
  ++_state.generation;
  _state.turnBusy = false;
  _state.stage = Stage::priorities;
  showStage();
}

void PetOnboarding::_onIntroPageChanged(int page, int generation) {
  if (!isMounted(this) || _state.stage != Stage::intro || generation != _state.generation) return;
  // Follows the pager whether the page was reached by a tap on next or by a drag.
  _state.pageIndex = page;
  updateIntroControls();
}

// ---- Questions ----

QWidget* PetOnboarding::_questionScaffold(const QString& title, const QString& subtitle, QWidget* list,
                                          QPushButton* button) {
  // Shared by both question stages: a header scroll area on top, the list taking the rest, the
  // button below; it sets _header and _questionButton for limitHeader and updateMainButtons.
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  // The header: back arrow, title and subtitle; it scrolls inside its share.
  auto* headContent = new QWidget;
  headContent->setObjectName(QStringLiteral("first-run-question-head"));
  auto* head = new QVBoxLayout(headContent);
  setReadingMargins(headContent, head, {12, 8, kSide, 12});
  head->setSpacing(0);
  auto* backButton = new QToolButton(headContent);
  backButton->setObjectName(QStringLiteral("first-run-back"));
  backButton->setAutoRaise(true);
  backButton->setCursor(Qt::PointingHandCursor);
  backButton->setFixedSize(40, 40);
  backButton->setIconSize(QSize(22, 22));
  backButton->setAccessibleName(QStringLiteral("Back"));
  // The chevron points right; turned, it points back (mirrored right to left).
  QPixmap chevron = iconPixmap(Icon::chevron, 22, QColor::fromRgba(petColors::ink), devicePixelRatioF());
  if (layoutDirection() == Qt::LeftToRight) chevron = chevron.transformed(QTransform().rotate(180));
  backButton->setIcon(QIcon(chevron));
  backButton->setStyleSheet(QStringLiteral("QToolButton { border:none; background:transparent; }"));
  connect(backButton, &QToolButton::clicked, this, [this] { back(); });
  head->addWidget(backButton, 0, Qt::AlignLeading);
  head->addSpacing(6);
  auto* titleLabel = firstRunLabel(headContent, "first-run-question-title", title, 26, QFont::Black, petColors::ink,
                                   Qt::AlignLeading);
  setReadingMargins(titleLabel, {12, 0, 0, 0});
  head->addWidget(titleLabel);
  head->addSpacing(6);
  auto* subtitleLabel = firstRunLabel(headContent, "first-run-question-subtitle", subtitle, 15, QFont::Normal,
                                      petColors::secondaryInk, Qt::AlignLeading);
  setReadingMargins(subtitleLabel, {12, 0, 0, 0});
  head->addWidget(subtitleLabel);
  // The header sits in a scroll area so a long title or subtitle scrolls once limitHeader caps its
  // height.
  _header = plainScrollArea(page);
  _header->setObjectName(QStringLiteral("first-run-question-header"));
  static_cast<QScrollArea*>(_header)->setWidget(headContent);
  headContent->setAutoFillBackground(false);
  column->addWidget(_header);

  // Stretch 1 gives the list every pixel the header and button leave.
  column->addWidget(list, 1);

  auto* bottom = new QVBoxLayout;
  bottom->setContentsMargins(kSide, 10, kSide, 20);
  button->setParent(page);
  bottom->addWidget(button);
  column->addLayout(bottom);
  _questionButton = button;
  return page;
}

void PetOnboarding::limitHeader() {
  // At most 45 % of the height (30 % while the on-screen keyboard is up).
  if (!_header) return;
  auto* scroll = static_cast<QScrollArea*>(_header);
  QWidget* content = scroll->widget();
  const int width = std::max(1, this->width());
  // The wanted height is the header content's height at the onboarding's width; with a height of
  // 800 and a share of 0.3, a header wanting 300 is capped at 240 and scrolls.
  const int wanted = content->hasHeightForWidth() ? content->heightForWidth(width) : content->sizeHint().height();
  const bool keyboard = QGuiApplication::inputMethod()->isVisible();
  const double share = keyboard ? kHeaderShareWithKeyboard : kHeaderShare;
  _header->setFixedHeight(std::max(0, std::min(wanted, int(share * height()))));
}

void PetOnboarding::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  limitHeader();
}

QWidget* PetOnboarding::_prioritiesView(const AppLocalizations& t) {
  _listScroll = plainScrollArea(nullptr);
  _listScroll->setObjectName(QStringLiteral("first-run-priorities-scroll"));
  auto* list = new QWidget;
  list->setObjectName(QStringLiteral("first-run-priorities"));
  auto* rows = new QVBoxLayout(list);
  rows->setContentsMargins(20, 6, 20, 12);
  rows->setSpacing(10);
  for (const PriorityCard& card : priorityCards()) {
    auto* button = new PriorityCardButton(card.key, card.emoji, priorityName(t, card.key),
                                          _state.selected.contains(card.key), list);
    connect(button, &QAbstractButton::clicked, this, [this, key = card.key] { togglePriority(key); });
    rows->addWidget(button);
  }
  rows->addStretch(1);
  _listScroll->setWidget(list);
  list->setAutoFillBackground(false);

  auto* next = new GradientButton(t.petOnbNext());
  next->setObjectName(QStringLiteral("first-run-priorities-next"));
  connect(next, &QPushButton::clicked, this, [this] {
    // Backs up the disabled state from updateMainButtons: no move on without at least one
    // priority.
    if (_state.stage != Stage::priorities || _state.selected.isEmpty()) return;
    _state.stage = Stage::country;
    showStage();
  });
  auto* view = _questionScaffold(t.prioritiesTitle(), t.prioritiesSubtitle(), _listScroll, next);
  view->setObjectName(QStringLiteral("first-run-priorities-view"));
  return view;
}

void PetOnboarding::togglePriority(const QString& key) {
  // A key chosen again goes to the end: the order is that of the last choice.
  if (_state.selected.contains(key)) {
    _state.selected.removeAll(key);
  } else {
    _state.selected.append(key);
  }
  // Cards are updated in place rather than rebuilt, which keeps the list's scroll position.
  if (_view) {
    for (auto* card : _view->findChildren<PriorityCardButton*>()) card->setSelected(_state.selected.contains(card->key()));
  }
  updateMainButtons();
}

QWidget* PetOnboarding::_countryView(const AppLocalizations& t) {
  _listScroll = plainScrollArea(nullptr);
  _listScroll->setObjectName(QStringLiteral("first-run-country-scroll"));
  auto* list = new QWidget;
  list->setObjectName(QStringLiteral("first-run-country"));
  auto* rows = new QVBoxLayout(list);
  rows->setContentsMargins(20, 6, 20, 12);
  rows->setSpacing(10);
  _searchField = new QLineEdit(list);
  _searchField->setObjectName(QStringLiteral("first-run-country-search"));
  _searchField->setPlaceholderText(t.countrySearch());
  _searchField->addAction(QIcon(iconPixmap(Icon::search, 18, QColor::fromRgba(petColors::muted), devicePixelRatioF())),
                          QLineEdit::LeadingPosition);
  // The text is restored before textChanged is connected, so restoring it does not trigger a
  // rebuild.
  _searchField->setText(_state.search);
  connect(_searchField, &QLineEdit::textChanged, this, [this](const QString& text) { setSearch(text); });
  rows->addWidget(_searchField);
  // A placeholder that rebuildCountryList replaces at once with the real tiles.
  _countryList = new QWidget(list);
  rows->addWidget(_countryList);
  rows->addStretch(1);
  _listScroll->setWidget(list);
  list->setAutoFillBackground(false);
  rebuildCountryList();

  auto* next = new GradientButton(t.petOnbContinue());
  next->setObjectName(QStringLiteral("first-run-country-continue"));
  connect(next, &QPushButton::clicked, this, [this] {
    // Without a chosen country the tap does nothing, matching the disabled button.
    if (_state.stage != Stage::country || _state.country.isEmpty()) return;
    // Not guarded: a second tap during the save stores the same values again.
    [](QPointer<PetOnboarding> self) -> QCoro::Task<void> {
      try {
        auto save = self->_saveAndAuth();
        co_await save;
      } catch (...) {
        // Not stored: the screen stays and the button can be tapped again.
        debugLog("onboarding", "saving the answers failed: " + errorText(std::current_exception()));
      }
    }(this);
  });
  auto* view = _questionScaffold(t.countryTitle(), t.countrySubtitle(), _listScroll, next);
  view->setObjectName(QStringLiteral("first-run-country-view"));
  return view;
}

// Builds a whole new list and swaps it for the old one in the same layout slot; called after each
// choice and each change of search.
void PetOnboarding::rebuildCountryList() {
  if (!_countryList || !_listScroll) return;
  const AppLocalizations& t = texts();
  // Read before the swap, since the new content changes the scroll range.
  const int kept = _listScroll->verticalScrollBar()->value();
  auto* fresh = new QWidget;
  fresh->setObjectName(QStringLiteral("first-run-country-list"));
  auto* rows = new QVBoxLayout(fresh);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(8);
  auto addTile = [&](QVBoxLayout* into, QWidget* parent, const QString& code, const QString& name) {
    auto* tile = new CountryTile(code, flagOf(code), name, code == _state.country, parent);
    connect(tile, &QAbstractButton::clicked, this, [this, code] { chooseCountry(code); });
    into->addWidget(tile);
  };
  auto section = [&](const char* name) {
    auto* box = new QWidget(fresh);
    box->setObjectName(QString::fromLatin1(name));
    auto* boxRows = new QVBoxLayout(box);
    boxRows->setContentsMargins(0, 0, 0, 0);
    boxRows->setSpacing(8);
    rows->addWidget(box);
    return std::pair{box, boxRows};
  };
  // While nothing is searched: the popular countries first, then every one.
  if (_state.search.trimmed().toLower().isEmpty()) {
    rows->addWidget(sectionHeading(fresh, "first-run-country-popular", t.countryPopular(), t.localeName()));
    auto [popular, popularRows] = section("first-run-country-popular-list");
    for (const QString& code : popularCountries()) addTile(popularRows, popular, code, countryName(t, code));
    rows->addSpacing(6);
    rows->addWidget(sectionHeading(fresh, "first-run-country-all", t.v3OnbCountryAll(), t.localeName()));
  }
  auto [all, allRows] = section("first-run-country-all-list");
  for (const auto& [code, name] : localizedCountries(t, _state.search)) addTile(allRows, all, code, name);

  QWidget* old = _countryList;
  // Replacing in the parent's layout keeps the list between the search field and the trailing
  // stretch.
  old->parentWidget()->layout()->replaceWidget(old, fresh);
  old->hide();
  // Detached now but deleted later, because the click of one of its tiles may still be running.
  old->setParent(nullptr);
  old->deleteLater();
  _countryList = fresh;
  // A choice keeps the list where it was.
  _listScroll->widget()->layout()->activate();
  _listScroll->verticalScrollBar()->setValue(kept);
}

void PetOnboarding::chooseCountry(const QString& code) {
  _state.country = code;
  // Rebuilt so the chosen tile shows as selected.
  rebuildCountryList();
  updateMainButtons();
}

void PetOnboarding::setSearch(const QString& text) {
  _state.search = text;
  rebuildCountryList();
}

void PetOnboarding::updateMainButtons() {
  // Only the current question stage's button exists; on the intro this pointer is null.
  if (!_questionButton) return;
  if (_state.stage == Stage::priorities) _questionButton->setEnabled(!_state.selected.isEmpty());
  if (_state.stage == Stage::country) _questionButton->setEnabled(!_state.country.isEmpty());
}

// Back from the intro does nothing; the intro's page index is kept for when the priorities step
// back to it.
void PetOnboarding::back() {
  if (_state.stage == Stage::priorities) {
    _state.stage = Stage::intro;
  } else if (_state.stage == Stage::country) {
    _state.stage = Stage::priorities;
  } else {
    return;
  }
  showStage();
}

QCoro::Task<void> PetOnboarding::_saveAndAuth() {
  QPointer<PetOnboarding> self(this);
  // Copied before the first await, so later changes on screen do not alter what is stored.
  const QString country = _state.country;
  const QStringList priorities = _state.selected;
  // The country is stored first; if that throws, the priorities are not stored and the caller logs
  // the failure.
  auto storeCountry = Account::setCountry(country);
  co_await storeCountry;
  auto storePriorities = Account::setPriorities(priorities);
  co_await storePriorities;
  // The widget may have been deleted during the awaits, so nothing is touched unless it still
  // exists.
  if (!isMounted(self)) co_return;
  Navigator* navigator = Navigator::of(self);
  if (navigator == nullptr) co_return;
  navigator->pushReplacement(AppRouting::onboarding(self));
}

void PetOnboarding::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Question stages get a flat fill; the intro gets a sky gradient from top to bottom.
  if (_state.stage != Stage::intro) {
    painter.fillRect(rect(), QColor::fromRgba(kQuestionPage));
    return;
  }
  QLinearGradient sky(0, 0, 0, height());
  sky.setColorAt(0, QColor::fromRgba(kSkyTop));
  sky.setColorAt(1, QColor::fromRgba(kSkyBottom));
  painter.fillRect(rect(), sky);
  // Three small white wave marks, still.
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(255, 255, 255, 200), 2.5, Qt::SolidLine, Qt::RoundCap));
  painter.setBrush(Qt::NoBrush);
  // Fixed heights, horizontal places as fractions of the width, so the marks spread with the
  // window.
  const QPointF marks[] = {{0.12 * width(), 150.0}, {0.86 * width(), 196.0}, {0.74 * width(), 96.0}};
  for (const QPointF& at : marks) {
    // Each mark is two quadratic curves, 20 wide in all, first rising 5 and then dipping 5.
    QPainterPath wave(at);
    wave.quadTo(at + QPointF(5, -5), at + QPointF(10, 0));
    wave.quadTo(at + QPointF(15, 5), at + QPointF(20, 0));
    painter.drawPath(wave);
  }
}

}  // namespace ostrel::ui
