/*
 * Tests the country picker over a fake account whose store waits on a gate the test completes.
 * Each test opens the picker from a "settings" page on a test navigator and reads the list back
 * from object names and properties in widget order. The tests cover the sections, selection
 * marking, search normalisation, a choice that is stored before the page closes, and leaving
 * without a choice.
 */
#include "ui/pet/country_picker_screen.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>

#include "ui/foundation/pending_result.h"
#include "ui/foundation/testing/input.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/foundation/testing/test_navigator.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/localization_scope.h"

namespace ostrel::ui {
namespace {

class CountryPickerTest : public testing::QtAppTest {
 protected:
  void SetUp() override {
    // The English catalogue hangs on the navigator, so the expected strings below are the English
    // ones.
    new LocalizationScope(&nav.navigator, lookupAppLocalizations(LocaleCode::fromName(u"en")));
    nav.navigator.resize(420, 720);
    nav.navigator.show();
    // The opener gives the stack a base page, so closing the picker leaves exactly "settings".
    auto* opener = new QWidget;
    opener->setObjectName("settings");
    (void)nav.navigator.push(opener);
  }

  // The picker as the settings screen opens it, over a fake account.
  CountryPickerScreen& open() {
    CountryPickerAccount account;
    account.country = [this] { return accountCountry; };
    // The store records the code at once, then blocks until `gate` completes, which lets a test
    // look at the page while the store is still running.
    account.setCountry = [this](QString code) -> QCoro::Task<void> {
      stored << code;
      auto wait = gate.result();
      co_await wait;
    };
    screen = new CountryPickerScreen(account);
    result = nav.navigator.push(screen);
    // Pending events are handled so the pushed page is laid out before the test inspects it.
    QCoreApplication::processEvents();
    return *screen;
  }
  // What the list shows from the top: section titles as "#…", tiles by code.
  QStringList entries() const {
    QStringList out;
    // `findChildren` returns the list's widgets in creation order, which here is the order shown
    // from the top.
    for (QWidget* w : screen->findChild<QWidget*>("country-list")->findChildren<QWidget*>()) {
      if (w->objectName() == "country-section") out << "#" + static_cast<QLabel*>(w)->text();
      if (w->objectName().startsWith("country-tile-")) out << w->property("code").toString();
    }
    return out;
  }
  QList<QWidget*> tiles(const QString& code) const {
    return screen->findChild<QWidget*>("country-list")->findChildren<QWidget*>("country-tile-" + code);
  }
  void type(const QString& text) {
    screen->searchField()->setText(text);
    // The rebuilt list replaces the old one, whose deletion is deferred, so events are processed
    // to drop it before `entries` looks for tiles.
    QCoreApplication::processEvents();  // the old list goes
  }

  testing::TestNavigator nav;
  // A lower-case account code checks that the picker upper-cases it.
  QString accountCountry = "tr";
  QStringList stored;
  PendingResult<bool> gate;
  QPointer<CountryPickerScreen> screen;
  std::optional<PendingResult<QVariant>> result;
};

TEST_F(CountryPickerTest, EmptySearchListsThePopularCountriesThenAll) {
  open();
  EXPECT_EQ(screen->findChild<QLabel*>("country-picker-title")->text(), "Location country");
  EXPECT_EQ(screen->findChild<QLabel*>("country-picker-title")->alignment(), Qt::AlignCenter);
  EXPECT_EQ(screen->searchField()->placeholderText(), "Search country");
  EXPECT_EQ(screen->searchField()->actions().size(), 1) << "the search icon";

  const QStringList shown = entries();
  ASSERT_GE(shown.size(), 8);
  EXPECT_EQ(shown.mid(0, 8), (QStringList{"#Popular", "RU", "IR", "TR", "BY", "KZ", "UA", "#All countries"}));
  // One popular header, six popular tiles, one "All" header and 115 tiles in the full list.
  EXPECT_EQ(shown.size(), 1 + 6 + 1 + 115);
  EXPECT_EQ(shown.count("#Popular") + shown.count("#All countries"), 2);
  QStringList popularNames;
  for (const QString& code : CountryPickerScreen::popularCountries()) {
    popularNames << tiles(code).first()->findChild<QLabel*>("name")->text();
    // Two tiles per popular code: one in the popular section and one in the full list.
    EXPECT_EQ(tiles(code).size(), 2) << "listed again in the full list: " << code.toStdString();
  }
  EXPECT_EQ(popularNames, (QStringList{"Russia", "Iran", "Türkiye", "Belarus", "Kazakhstan", "Ukraine"}));
  EXPECT_EQ(tiles("DE").first()->findChild<QLabel*>("flag")->text(), "🇩🇪");

  // The account's country is marked in both places, no other.
  for (QWidget* tile : screen->findChildren<QWidget*>()) {
    if (!tile->objectName().startsWith("country-tile-")) continue;
    const bool chosen = tile->property("code").toString() == "TR";
    EXPECT_EQ(tile->property("selected").toBool(), chosen);
    EXPECT_EQ(tile->findChild<QLabel*>("check") != nullptr, chosen);
  }
  EXPECT_EQ(screen->selected(), "TR");
}

TEST_F(CountryPickerTest, SearchTrimsAndIgnoresCase) {
  open();
  type(" DE ");
  const QStringList spaced = entries();
  EXPECT_EQ(screen->query(), " DE ");
  type("de");
  EXPECT_EQ(entries(), spaced);
  EXPECT_FALSE(spaced.contains("#Popular"));
  EXPECT_TRUE(spaced.contains("DE"));
  EXPECT_TRUE(spaced.contains("BD")) << "Bangladesh";
  EXPECT_EQ(spaced.count("DE"), 1);
  type("zzz");
  EXPECT_TRUE(entries().isEmpty());
  type("");
  // An emptied search brings back the full page: 1 + 6 + 1 + 115 = 123 entries.
  EXPECT_EQ(entries().size(), 123);
}

TEST_F(CountryPickerTest, AChoiceIsStoredBeforeThePageClosesWithIt) {
  open();
  testing::click(tiles("DE").first());
  EXPECT_EQ(stored, QStringList{"DE"});
  // The store is still blocked on `gate`, so the route must not have closed yet.
  EXPECT_FALSE(result->isSettled()) << "still storing";
  testing::click(tiles("FR").first());
  // The second click comes while `_choosing` is set, so it is dropped before reaching the store.
  EXPECT_EQ(stored, QStringList{"DE"}) << "one choice at a time";
  // Completing the gate lets the store finish, and the page then closes with "DE".
  gate.complete(true);
  QCoreApplication::processEvents();
  const testing::Outcome outcome = testing::watch(*result);
  EXPECT_TRUE(outcome.settled);
  EXPECT_EQ(outcome.value.toString(), "DE");
  EXPECT_EQ(nav.stack(), QStringList{"settings"});
}

TEST_F(CountryPickerTest, LeavingWithoutAChoiceStoresNothing) {
  open();
  testing::click(screen->findChild<QWidget*>("country-picker-back"));
  const testing::Outcome outcome = testing::watch(*result);
  EXPECT_TRUE(outcome.settled);
  // Going back yields an invalid QVariant, which is distinct from any country code.
  EXPECT_FALSE(outcome.value.isValid());
  EXPECT_TRUE(stored.isEmpty());
}

}  // namespace
}  // namespace ostrel::ui
