/*
 * Exercises the onboarding screen through its widgets, found by object name, and checks its
 * state(), what the fixture's preference store holds and which screens the fixture's navigator
 * shows. Each test opens a fresh screen with open() and then uses the helpers in their order:
 * toPriorities() skips the intro, toCountry() also picks priorities and moves on, and type() sets
 * the country search. Page turns run on the pager's own timing, so tests that click Next wait with
 * finishTurn() before reading pageIndex. Skips and the question stages are read right after the
 * click.
 */
#include "ui/first_run/pet_onboarding.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "ui/first_run/onboarding_intro.h"
#include "ui/first_run/onboarding_pager.h"
#include "ui/first_run/priority_card.h"
#include "ui/first_run/testing/first_run_env.h"
#include "ui/foundation/testing/find_by_key.h"
#include "ui/foundation/testing/run_loop_until.h"
#include "ui/theme/country_tile.h"

namespace ostrel::ui {
namespace {

using testing::findByKey;
using Stage = PetOnboarding::Stage;

class OnboardingTest : public testing::FirstRunEnv {
 protected:
  // Each call makes a new screen and points `screen` at it, so every helper acts on the latest
  // one; EachShowingCountsOneStart opens twice to see two showings counted.
  PetOnboarding* open() {
    screen = show(new PetOnboarding);
    return screen;
  }
  template <class T = QAbstractButton>
  T* key(const QString& name) {
    // Searches only under the current screen, cast to T; most callers want a button, hence the
    // QAbstractButton default.
    return findByKey<T>(screen, name);
  }
  // Until a running page turn has ended.
  void finishTurn() {
    testing::runLoopUntil([&] { return !screen->pager()->turning(); });
    // One more pass of pending events after the turn has ended, so whatever was queued as it
    // settled is handled before the test reads state().
    QCoreApplication::processEvents();
  }
  // Skip works from any intro page and reaches the priorities without a page turn, so no wait is
  // needed after it.
  void toPriorities() { key("first-run-skip")->click(); }
  // PRIVACY by default so the priorities' Next is enabled; with an empty list the last click would
  // hit a disabled button, which click() ignores, and the screen would stay on the priorities.
  void toCountry(const QStringList& priorities = {"PRIVACY"}) {
    toPriorities();
    for (const QString& p : priorities) key("first-run-priority-" + p)->click();
    key("first-run-priorities-next")->click();
  }
  // Replaces the whole search text at once rather than adding keystrokes; type("") clears it.
  void type(const QString& text) { key<QLineEdit>("first-run-country-search")->setText(text); }
  // The codes of the tiles in a section ("popular" or "all"); none when it is not shown.
  QStringList tiles(const char* section) {
    QStringList codes;
    auto* box = screen->findChild<QWidget*>(QStringLiteral("first-run-country-%1-list").arg(section));
    // A section box that is not there, as "popular" while a search is shown, gives an empty list
    // instead of a failure.
    if (box == nullptr) return codes;
    for (auto* tile : box->findChildren<CountryTile*>()) {
      // Hidden tiles are left out, so the list matches what the user sees after filtering; the
      // code is read from each tile's "code" property.
      if (!tile->isHidden()) codes << tile->property("code").toString();
    }
    return codes;
  }
  CountryTile* tile(const char* section, const QString& code) {
    auto* box = screen->findChild<QWidget*>(QStringLiteral("first-run-country-%1-list").arg(section));
    // Looking inside the section box tells the popular tile and the all-countries tile of the same
    // code apart; nullptr when that section is not shown.
    return box ? findByKey<CountryTile>(box, "country-tile-" + code) : nullptr;
  }
  QStringList storedPriorities() {
    const auto values = storedPrefs();
    auto found = values.find("priorities");
    // An absent key gives an empty list; a stored value that is not a string list would make
    // std::get throw std::bad_variant_access.
    return found == values.end() ? QStringList() : std::get<QStringList>(found->second);
  }

  PetOnboarding* screen = nullptr;
};

TEST_F(OnboardingTest, IntroPagesShowTheirTextsAndButtons) {
  open();
  const QStringList titles{"This is Ostrel —\nyour privacy", "One tap —\nand the VPN is on",
                           "Tracking won't get through"};
  auto pages = screen->pager()->findChildren<IntroPage*>();
  ASSERT_EQ(pages.size(), 4);
  // Only the first three titles go through this loop; the fourth page's title is checked on its
  // own below.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(pages[i]->findChild<QLabel*>("first-run-page-title")->text(), titles[i]);
  }
  EXPECT_EQ(pages[0]->findChild<QLabel*>("first-run-page-body")->text(),
            "And this is Moki, your buddy: he hides your internet traffic from prying eyes.");
  EXPECT_EQ(pages[3]->findChild<QLabel*>("first-run-page-title")->text(), "Turn on protection?");
  EXPECT_EQ(key("first-run-skip")->text(), "skip");
  EXPECT_EQ(key("first-run-next")->text(), "Next");
  EXPECT_EQ(pages[0]->pictureSide(), 210);
  EXPECT_EQ(pages[1]->pictureSide(), 230);
}

TEST_F(OnboardingTest, SkipOnAnyPageAndContinueOnTheLastLeadToThePriorities) {
  // A fresh screen for each start page 0 to 3, so every run begins at generation 0 and must end at
  // 1 once the intro is left.
  for (int page = 0; page < 4; ++page) {
    SCOPED_TRACE(page);
    open();
    for (int i = 0; i < page; ++i) {
      key("first-run-next")->click();
      finishTurn();
    }
    EXPECT_EQ(screen->state().pageIndex, page);
    // Only the last page, index 3, labels the main button Continue, and there the main button
    // itself leaves the intro instead of skip.
    EXPECT_EQ(key("first-run-next")->text(), page == 3 ? "Continue" : "Next");
    if (page == 3) {
      key("first-run-next")->click();
    } else {
      key("first-run-skip")->click();
    }
    EXPECT_EQ(screen->state().stage, Stage::priorities);
    EXPECT_EQ(screen->state().generation, 1);
  }
}

TEST_F(OnboardingTest, TwoQuickClicksOnNextTurnOnePage) {
  open();
  key("first-run-next")->click();
  key("first-run-next")->click();
  // The second click lands while the first turn still runs and is dropped: turnBusy stays true and
  // the turn ends on page 1, not 2.
  EXPECT_TRUE(screen->state().turnBusy);
  finishTurn();
  EXPECT_EQ(screen->state().pageIndex, 1);
  EXPECT_FALSE(screen->state().turnBusy);
  key("first-run-next")->click();
  finishTurn();
  EXPECT_EQ(screen->state().pageIndex, 2);
}

TEST_F(OnboardingTest, APagerReportFromBeforeASkipChangesNothing) {
  open();
  const int before = screen->state().generation;
  key("first-run-next")->click();
  key("first-run-skip")->click();  // mid-turn
  // The pager reporting page 3 under generation 0, from before the skip; the skip raised the
  // generation to 1, so the report changes neither pageIndex nor turnBusy.
  screen->_onIntroPageChanged(3, before);
  EXPECT_EQ(screen->state().pageIndex, 0);
  EXPECT_FALSE(screen->state().turnBusy);
  // Back on the intro, a report of the new generation applies.
  key<QToolButton>("first-run-back")->click();
  // Going back to the intro does not raise the generation again: a report under 0 is still
  // dropped, while one under before + 1 = 1 moves pageIndex to 2, a page whose button still reads
  // Next.
  screen->_onIntroPageChanged(2, before);
  EXPECT_EQ(screen->state().pageIndex, 0);
  screen->_onIntroPageChanged(2, before + 1);
  EXPECT_EQ(screen->state().pageIndex, 2);
  EXPECT_EQ(key("first-run-next")->text(), "Next");
}

TEST_F(OnboardingTest, ALowWindowGivesCompactPagesAtMost560Wide) {
  // A 560 px high window makes the intro compact; going back to 420×720 turns compact off on the
  // same page widget, so the mode follows resizes and is not fixed when the page is built.
  nav.navigator.resize(1000, 560);
  open();
  QCoreApplication::processEvents();
  auto* page = screen->pager()->findChildren<IntroPage*>().front();
  EXPECT_TRUE(page->compact());
  EXPECT_EQ(page->glow()->width(), 250);
  EXPECT_LE(page->findChild<QLabel*>("first-run-page-title")->width(), 560);
  nav.navigator.resize(420, 720);
  QCoreApplication::processEvents();
  EXPECT_FALSE(page->compact());
}

TEST_F(OnboardingTest, PrioritiesListTheFiveCardsAndNeedOne) {
  open();
  toPriorities();
  EXPECT_EQ(key<QLabel>("first-run-question-title")->text(), "What matters to you?");
  EXPECT_EQ(key<QLabel>("first-run-question-subtitle")->text(), "You can pick several.");
  const struct {
    const char* key;
    const char* emoji;
    const char* label;
  } cards[] = {
      {"PRIVACY", "\U0001F512", "Privacy and security"},
      {"SOCIAL", "\u25B6\uFE0F", "YouTube and social media"},
      {"RELIABILITY", "\U0001F517", "Reliable connection"},
      {"SPEED", "\u26A1", "Speed"},
      {"GAMING", "\U0001F3AE", "Gaming"},
  };
  auto shown = screen->findChildren<PriorityCardButton*>();
  ASSERT_EQ(shown.size(), 5);
  for (int i = 0; i < 5; ++i) {
    // Cards must appear in the order of priorityCards(); findChildren returns them in the order
    // they were created.
    EXPECT_EQ(shown[i]->key(), cards[i].key);
    EXPECT_EQ(shown[i]->findChild<QLabel*>("emoji")->text(), QString::fromUtf8(cards[i].emoji));
    EXPECT_EQ(shown[i]->findChild<QLabel*>("name")->text(), cards[i].label);
  }
  auto* next = key("first-run-priorities-next");
  // The priorities' Next is enabled exactly while at least one card is selected: one click on
  // SPEED enables it, a second one deselects SPEED and disables Next again.
  EXPECT_FALSE(next->isEnabled());
  key<PriorityCardButton>("first-run-priority-SPEED")->click();
  EXPECT_TRUE(next->isEnabled());
  EXPECT_TRUE(key<PriorityCardButton>("first-run-priority-SPEED")->selected());
  key<PriorityCardButton>("first-run-priority-SPEED")->click();
  EXPECT_FALSE(next->isEnabled());
  EXPECT_FALSE(key<PriorityCardButton>("first-run-priority-SPEED")->selected());
}

TEST_F(OnboardingTest, TheHeaderTakesAtMost45PercentOfTheHeight) {
  nav.navigator.resize(420, 480);
  open();
  toPriorities();
  QCoreApplication::processEvents();
  // At 480 px high the header may take at most 480 × kHeaderShare = 480 × 0.45 = 216 px; the lower
  // bound only checks that it was not squeezed away.
  EXPECT_LE(screen->header()->height(), 216);
  EXPECT_GT(screen->header()->height(), 100);
}

TEST_F(OnboardingTest, BackAndForwardKeepEveryChoice) {
  open();
  // Path: page 1, skip, GAMING, then Germany found by "germ"; then back twice. Back from the
  // priorities returns to the intro page last shown, and going forward again finds the country,
  // the search text and an enabled Continue as they were left.
  key("first-run-next")->click();
  finishTurn();
  key("first-run-skip")->click();
  key("first-run-priority-GAMING")->click();
  key("first-run-priorities-next")->click();
  type("germ");
  key<CountryTile>("country-tile-DE")->click();
  key<QToolButton>("first-run-back")->click();
  EXPECT_EQ(screen->state().stage, Stage::priorities);
  EXPECT_TRUE(key<PriorityCardButton>("first-run-priority-GAMING")->selected());
  key<QToolButton>("first-run-back")->click();
  EXPECT_EQ(screen->state().stage, Stage::intro);
  EXPECT_EQ(screen->state().pageIndex, 1);
  QCoreApplication::processEvents();  // laid out
  EXPECT_EQ(screen->pager()->visiblePage(), 1);
  key("first-run-skip")->click();
  key("first-run-priorities-next")->click();
  EXPECT_EQ(screen->state().country, "DE");
  EXPECT_EQ(key<QLineEdit>("first-run-country-search")->text(), "germ");
  EXPECT_TRUE(key("first-run-country-continue")->isEnabled());
}

TEST_F(OnboardingTest, CountryListFollowsTheSearch) {
  open();
  toCountry();
  EXPECT_EQ(key<QLabel>("first-run-question-title")->text(), "Where are you connecting from?");
  EXPECT_EQ(key<QLabel>("first-run-question-subtitle")->text(), "We'll pick the nearest fast server.");
  EXPECT_EQ(key<QLineEdit>("first-run-country-search")->placeholderText(), "Search country");
  EXPECT_EQ(key<QLabel>("first-run-country-popular")->text(), "POPULAR");
  EXPECT_EQ(key<QLabel>("first-run-country-all")->text(), "ALL COUNTRIES");
  // Without a search the popular section lists popularCountries() in their order and the all
  // section shows all 115 tiles.
  EXPECT_EQ(tiles("popular"), (QStringList{"RU", "IR", "TR", "BY", "KZ", "UA"}));
  EXPECT_EQ(tiles("all").size(), 115);

  const struct {
    const char* search;
    bool popular;
    QStringList all;
  } cases[] = {
      {"us", false, {"AU", "AT", "BY", "CY", "RU", "US"}},
      {"   ", true, {}},
      {"zz", false, {}},
      {"", true, {}},
  };
  // Each case replaces the search before it. A non-empty search hides the popular section and
  // shows only the matching tiles in the listed order, spaces alone count as no search, and a
  // search with no match shows no tiles.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.search);
    type(c.search);
    // Lets any queued rebuild of the list finish before the tiles are read.
    QCoreApplication::processEvents();
    EXPECT_EQ(screen->findChild<QLabel*>("first-run-country-popular") != nullptr, c.popular);
    EXPECT_EQ(!tiles("popular").isEmpty(), c.popular);
    if (c.popular) {
      EXPECT_EQ(tiles("all").size(), 115);
    } else {
      EXPECT_EQ(tiles("all"), c.all);
    }
  }
}

TEST_F(OnboardingTest, AChosenCountryStaysChosenWhenFilteredOut) {
  open();
  toCountry();
  auto* next = key("first-run-country-continue");
  EXPECT_FALSE(next->isEnabled());
  tile("popular", "TR")->click();
  EXPECT_TRUE(tile("popular", "TR")->selected());
  // Choosing a country in the popular section marks the same code in the all section too.
  EXPECT_TRUE(tile("all", "TR")->selected()) << "chosen in both places";
  EXPECT_TRUE(next->isEnabled());
  // "germ" hides TR from view but leaves state().country at TR, so Continue stays enabled;
  // clearing the search shows TR still selected.
  type("germ");
  EXPECT_EQ(tiles("all"), QStringList{"DE"});
  EXPECT_EQ(screen->state().country, "TR");
  EXPECT_TRUE(next->isEnabled());
  type("");
  EXPECT_TRUE(tile("popular", "TR")->selected());
}

TEST_F(OnboardingTest, ContinueStoresTheAnswersThenOpensTheSignIn) {
  open();
  toPriorities();
  // Trace: SPEED on, PRIVACY on, GAMING on, SPEED off, SPEED on again and added at the end, so the
  // stored order is PRIVACY, GAMING, SPEED.
  for (const char* p : {"SPEED", "PRIVACY", "GAMING", "SPEED", "SPEED"}) key(QStringLiteral("first-run-priority-") + p)->click();
  key("first-run-priorities-next")->click();
  type("kaz");
  key<CountryTile>("country-tile-KZ")->click();
  key("first-run-country-continue")->click();
  // The save runs asynchronously, so the loop waits until the navigator's stack holds only
  // sign-in, which shows the onboarding was replaced and not covered by a pushed screen.
  testing::runLoopUntil([&] { return nav.stack() == QStringList{"sign-in"}; });
  EXPECT_EQ(nav.stack(), QStringList{"sign-in"});
  EXPECT_EQ(storedPrefs().at("country"), platform::prefs::Value(QStringLiteral("KZ")));
  EXPECT_EQ(storedPriorities(), (QStringList{"PRIVACY", "GAMING", "SPEED"}));
}

TEST_F(OnboardingTest, AFailedSaveKeepsTheScreenAndATapStoresAgain) {
  open();
  toCountry({"SOCIAL"});
  tile("popular", "IR")->click();
  // With writes failing, the tap leaves the navigator on the onboarding and the stage on country;
  // qWait gives the failing save time to end.
  prefsBackend->FailWrite(QStringLiteral("disk_full"));
  key("first-run-country-continue")->click();
  QTest::qWait(50);
  EXPECT_EQ(nav.stack(), QStringList{"first-run-onboarding"});
  EXPECT_EQ(screen->state().stage, Stage::country);
  // Once the failure is cleared, a second tap on the same screen stores both answers and opens the
  // sign-in.
  prefsBackend->FailWrite(std::nullopt);
  key("first-run-country-continue")->click();
  testing::runLoopUntil([&] { return nav.stack() == QStringList{"sign-in"}; });
  EXPECT_EQ(storedPrefs().at("country"), platform::prefs::Value(QStringLiteral("IR")));
  EXPECT_EQ(storedPriorities(), QStringList{"SOCIAL"});
}

TEST_F(OnboardingTest, EachShowingCountsOneStart) {
  open();
  QCoreApplication::processEvents();
  EXPECT_EQ(eventCount("onboarding_start"), 1);
  toPriorities();
  key<QToolButton>("first-run-back")->click();
  // A showing counts once: going to the priorities and back emits no new onboarding_start, and
  // only the second open() adds one.
  EXPECT_EQ(eventCount("onboarding_start"), 1) << "a stage change is no new showing";
  open();
  QCoreApplication::processEvents();
  EXPECT_EQ(eventCount("onboarding_start"), 2);
}

TEST_F(OnboardingTest, TheCloudDriftsOncePer42SecondsWithoutEnd) {
  open();
  // One drift takes 42000 ms, loopCount −1 means Qt repeats it until stopped, and it already runs
  // at open; mouse events pass through the cloud to the controls beneath it.
  EXPECT_EQ(screen->cloud()->cycle()->duration(), 42000);
  EXPECT_EQ(screen->cloud()->cycle()->loopCount(), -1);
  EXPECT_EQ(screen->cloud()->cycle()->state(), QAbstractAnimation::Running);
  EXPECT_TRUE(screen->cloud()->testAttribute(Qt::WA_TransparentForMouseEvents));
}

}  // namespace
}  // namespace ostrel::ui
