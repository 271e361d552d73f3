/*
 * Drives the picker through a test navigator: opening it with a current code, reading what the
 * list shows, searching, and closing it by row, cancel, barrier and back. SetUp puts an English
 * LocalizationScope on the navigator and pushes a plain page for the sheet to open from. open()
 * advances the test clock past the sheet's rise before showing the navigator, and result() runs
 * pending events and then awaits the stored task.
 */
#include "ui/onboarding_toon/toon_country_picker.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>

#include "ui/foundation/testing/build_assets.h"
#include "ui/foundation/testing/find_by_key.h"
#include "ui/foundation/testing/input.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/foundation/testing/test_navigator.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/localization_scope.h"

namespace ostrel::ui {
namespace {

using testing::findByKey;

class ToonCountryPickerTest : public testing::QtAppTest {
 protected:
  void SetUp() override {
    testing::useBuildAssetFolder();
    // Parented to the navigator; this is the scope the picker looks up for its texts.
    new LocalizationScope(&navigator, lookupAppLocalizations({"en", {}, {}}));
    navigator.resize(420, 720);
    navigator.push(new QWidget);
  }

  // Opens the picker with `current`; answers the picker once it has risen.
  ToonCountryPicker* open(const QString& current) {
    answer.emplace(showToonCountryPicker(navigator.currentRoute()->content(), ToonPalette(false), current));
    nav.time.advance(BottomSheetOptions::kRiseDuration);
    navigator.show();
    QCoreApplication::processEvents();
    // Null if the current route holds no picker.
    return navigator.currentRoute()->findChild<ToonCountryPicker*>();
  }
  std::optional<QString> result() {
    QCoreApplication::processEvents();
    // Moves the task out of answer, so each open() is followed by at most one result().
    return testing::awaitTask(std::move(*answer));
  }
  // The texts of the headers and the rows' keys, top to bottom.
  QStringList shown(ToonCountryPicker* picker) {
    QStringList seen;
    // Relies on findChildren returning the rows in the order they were added.
    for (QWidget* w : picker->findChildren<QWidget*>()) {
      if (!w->isVisibleTo(picker)) continue;
      if (w->objectName() == "toon-country-header") seen << static_cast<QLabel*>(w)->text();
      // Row keys are "toon-country-" (13 characters) plus a two-letter code, 15 in all; longer
      // keys such as "toon-country-search" are skipped.
      if (w->objectName().startsWith("toon-country-") && w->objectName().size() == 15) seen << w->objectName().mid(13);
    }
    return seen;
  }

  testing::TestNavigator nav;
  Navigator& navigator = nav.navigator;
  std::optional<QCoro::Task<std::optional<QString>>> answer;
};

TEST_F(ToonCountryPickerTest, CurrentCountryOnTopThenAllCountries) {
  ToonCountryPicker* picker = open("DE");
  ASSERT_NE(picker, nullptr);
  const QStringList seen = shown(picker);
  // The "SELECTED" header, Germany's row, the "ALL COUNTRIES" header, and then all 115 rows.
  ASSERT_EQ(seen.size(), 2 + 1 + 115);
  EXPECT_EQ(seen[0], "SELECTED");
  EXPECT_EQ(seen[1], "DE");
  EXPECT_EQ(seen[2], "ALL COUNTRIES");
  // Afghanistan comes first in the alphabetical English list.
  EXPECT_EQ(seen[3], "AF");
  // Germany appears twice: in the selected block and in the full list.
  EXPECT_EQ(picker->findChildren<QAbstractButton*>("toon-country-DE").size(), 2);
  for (QAbstractButton* row : picker->findChildren<QAbstractButton*>("toon-country-DE")) {
    EXPECT_TRUE(row->isChecked()) << "Germany is selected in both places";
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(row);
    EXPECT_EQ(face->text(QAccessible::Name), "Germany");
    EXPECT_TRUE(face->state().checked);
  }
  EXPECT_FALSE(findByKey<QAbstractButton>(picker, "toon-country-FR")->isChecked());
  EXPECT_GE(findByKey<QAbstractButton>(picker, "toon-country-FR")->height(), 56);
  EXPECT_EQ(findByKey<QLineEdit>(picker, "toon-country-search")->placeholderText(), "Search countries");

  // A blank search keeps the same list.
  findByKey<QLineEdit>(picker, "toon-country-search")->setText("   ");
  EXPECT_EQ(shown(picker), seen);
}

TEST_F(ToonCountryPickerTest, UnknownCurrentCodeShowsNoSelectedPart) {
  ToonCountryPicker* picker = open("XX");
  const QStringList seen = shown(picker);
  // No selected block: one header and the 115 rows.
  ASSERT_EQ(seen.size(), 1 + 115);
  EXPECT_EQ(seen[0], "ALL COUNTRIES");
  for (QAbstractButton* row : picker->findChildren<QAbstractButton*>()) EXPECT_FALSE(row->isChecked()) << row->objectName().toStdString();
}

TEST_F(ToonCountryPickerTest, SearchFiltersWithoutHeadersAndShowsTheEmptyGlass) {
  ToonCountryPicker* picker = open("DE");
  auto* search = findByKey<QLineEdit>(picker, "toon-country-search");
  search->setText("us");
  QCoreApplication::processEvents();
  // "us" is found inside names such as Australia and Belarus, and the results keep the list's
  // alphabetical order.
  EXPECT_EQ(shown(picker), (QStringList{"AU", "AT", "BY", "CY", "RU", "US"}));
  search->setText("zzz");
  QCoreApplication::processEvents();
  // No rows and no headers when a search has no match.
  EXPECT_TRUE(shown(picker).isEmpty());
  auto* none = findByKey<QLabel>(picker, "toon-country-none");
  ASSERT_NE(none, nullptr);
  // The empty-state icon is 44 × 44 logical pixels whatever the device pixel ratio.
  EXPECT_EQ(none->pixmap().deviceIndependentSize().toSize(), QSize(44, 44));
  testing::click(findByKey<QWidget>(navigator.currentRoute(), "toon-country-cancel"));
  // Cancel answers none.
  EXPECT_EQ(result(), std::nullopt);
}

TEST_F(ToonCountryPickerTest, ARowAnswersItsCodeAndDismissalsAnswerNone) {
  ToonCountryPicker* picker = open("DE");
  EXPECT_EQ(navigator.currentRoute()->kind(), Route::Kind::bottomSheet);
  const int sheetHeight = navigator.currentRoute()->findChild<QWidget*>("bottomSheet")->height();
  // 720 × 0.94 = 676.8, which truncates to 676.
  EXPECT_EQ(sheetHeight, static_cast<int>(720 * 0.94)) << "the sheet takes 94 % of the height";
  testing::click(findByKey<QWidget>(picker, "toon-country-FR"));
  EXPECT_EQ(result(), QString("FR"));

  open("DE");
  // The sheet leaves about 44 px free at the top, so a tap at y = 10 hits the barrier.
  testing::click(navigator.currentRoute(), QPoint(210, 10));  // the barrier
  EXPECT_EQ(result(), std::nullopt);

  open("DE");
  // A pop of the route also answers none.
  navigator.maybePop();
  EXPECT_EQ(result(), std::nullopt);
}

}  // namespace
}  // namespace ostrel::ui
