// Screenshots of the modal routes and the notification pre-prompt, one per
// state, for review.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/prefs/fake_backend.h"
#include "ui/account/consent.h"
#include "ui/foundation/navigator.h"
#include "ui/foundation/preferences.h"
#include "ui/foundation/testing/build_assets.h"
#include "ui/foundation/testing/input.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/foundation/testing/run_loop_until.h"
#include "ui/foundation/testing/screenshot.h"
#include "ui/settings/testing/scoped_app_language.h"
#include "ui/foundation/testing/test_navigator.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/localization_scope.h"
#include "ui/pet/push_preprompt_screen.h"
#include "ui/theme/pet_dialog.h"
#include "ui/theme/pet_theme.h"

namespace ostrel::ui {
namespace {

using testing::awaitTask;


// A home-like page: a title and a few cards on the page colour.
QWidget* homePage() {
  // A parentless page that the fixture pushes as the bottom route, so each dialog and sheet is
  // drawn over it.
  auto* page = new QWidget;
  page->setObjectName("home");
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(20, 24, 20, 24);
  auto* title = new QLabel("Ostrel");
  setPetRole(title, PetRole::appBarTitle);
  column->addWidget(title);
  for (const char* text : {"Connected · Germany", "Where to go online", "Today: 1.2 GB"}) {
    auto* card = new QFrame;
    setPetRole(card, PetRole::card);
    auto* inside = new QVBoxLayout(card);
    inside->addWidget(new QLabel(text));
    card->setMinimumHeight(72);
    column->addWidget(card);
  }
  // The stretch keeps the cards at the top of a tall window.
  column->addStretch();
  return page;
}

// A long list in a sheet, as the location picker has one.
QWidget* longList() {
  auto* list = new QWidget;
  auto* column = new QVBoxLayout(list);
  column->setContentsMargins(20, 0, 20, 20);
  auto* title = new QLabel("Where to go online");
  setPetRole(title, PetRole::dialogTitle);
  column->addWidget(title);
  // 24 rows of at least 44 px come to 1056 px, more than the 612 px that a height factor of 0.85
  // allows in the 720 px window of the sheet test.
  for (int i = 1; i <= 24; ++i) {
    auto* row = new QLabel(QStringLiteral("Country %1").arg(i));
    row->setMinimumHeight(44);
    column->addWidget(row);
  }
  return list;
}

class PromptsScreenshotTest : public testing::QtAppTest {
 protected:
  void SetUp() override {
    testing::useBuildAssetFolder();
    // Preferences use a fake backend, so Consent::init and any marks the prompts make are written
    // there.
    Preferences::useBackend(std::make_shared<platform::prefs::FakeBackend>());
    awaitTask(Consent::init());
    // The permission request becomes a coroutine that finishes at once, so Allow never waits on
    // the platform.
    PushPrepromptScreen::requestPushPermission = []() -> QCoro::Task<void> { co_return; };
    applyPetTheme(&navigator);
    language.emplace(&navigator, LocaleCode{"en", {}, {}});
    navigator.push(homePage());
  }
  void TearDown() override {
    // Resets the static hooks that SetUp and the tests change, then detaches the prefs backend.
    PushPrepromptScreen::assumePushForTests = false;
    PushPrepromptScreen::requestPushPermission = nullptr;
    Preferences::useBackend(nullptr);
  }
  void shoot(const QString& name, QSize size = testing::kScreenshotWindowSize) {
    EXPECT_TRUE(testing::takeScreenshot(navigator, name, size));
  }

  testing::TestNavigator nav;
  Navigator& navigator = nav.navigator;
  std::optional<testing::ScopedAppLanguage> language;  // ends before its window
};

TEST_F(PromptsScreenshotTest, BottomSheet) {
  navigator.resize(420, 720);
  navigator.showModalBottomSheet(longList(), {.topRadius = 24, .maxHeightFactor = 0.85});
  // Advancing the test clock by the rise duration shows the sheet fully risen.
  nav.time.advance(BottomSheetOptions::kRiseDuration);
  shoot("modal_bottom_sheet");
}

TEST_F(PromptsScreenshotTest, PlainDialogOverAPage) {
  // The returned value is held in ask for the rest of the test.
  auto ask = showPetDialog(navigator.currentRoute()->content(), "assets/pet/e_sit.png",
                           "Your device limit is reached. Free a slot to connect here.", "Manage devices",
                           "Too many devices", QStringLiteral("Not now"));
  shoot("plain_dialog");
}

TEST_F(PromptsScreenshotTest, FullScreenDialog) {
  auto* card = new QWidget;
  auto* column = new QVBoxLayout(card);
  column->addStretch();
  auto* text = new QLabel("A full-screen offer on the page colour");
  text->setAlignment(Qt::AlignCenter);
  column->addWidget(text);
  column->addStretch();
  navigator.showFullScreenDialog(card, {.color = QColor::fromRgba(petColors::page), .backDismissible = false});
  shoot("full_screen_dialog");
}

TEST_F(PromptsScreenshotTest, PushPrepromptPage) {
  PushPrepromptScreen::assumePushForTests = true;
  // Shot at two heights; the glow is sized from height minus 400, 320 and 160 before clamping.
  for (int height : {720, 560}) {
    navigator.resize(420, height);
    auto shown = PushPrepromptScreen::maybeShow(navigator.currentRoute()->content());
    shoot(QStringLiteral("push_preprompt_%1").arg(height), QSize(420, height));
    navigator.maybePop();
    // Popping first, then awaiting, lets maybeShow finish before the next height is shown.
    awaitTask(std::move(shown));
  }
}

TEST_F(PromptsScreenshotTest, PushPrepromptDisabledSheet) {
  PushPrepromptScreen::assumePushForTests = true;
  navigator.resize(420, 720);
  auto shown = PushPrepromptScreen::maybeShow(navigator.currentRoute()->content());
  auto* page = qobject_cast<PushPrepromptScreen*>(navigator.currentRoute()->content());
  ASSERT_NE(page, nullptr);
  // Later marks the prompt as asked and only then opens the sheet, so the loop below waits until
  // the sheet's route is current.
  testing::click(page->laterButton());
  ASSERT_TRUE(testing::runLoopUntil([&] { return navigator.currentRoute()->kind() == Route::Kind::bottomSheet; }));
  nav.time.advance(BottomSheetOptions::kRiseDuration);
  shoot("push_preprompt_disabled_sheet");
}

}  // namespace
}  // namespace ostrel::ui
