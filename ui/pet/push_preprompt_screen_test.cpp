/*
 * Tests the notification pre-prompt page against a counting preferences store and a test navigator
 * that already holds a home page. SetUp swaps the push-permission request for a counter, applies
 * the pet theme and English texts, and sizes the navigator to 420 by 720. TearDown resets the
 * static test hooks so no test inherits another's push assumption. The tests cover when maybeShow
 * pushes the page, how the glow scales with height, the texts and button drawing, that Allow acts
 * once, and that Skip shows the disabled sheet before closing.
 */
#include "ui/pet/push_preprompt_screen.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QPushButton>
#include <atomic>

#include "platform/prefs/fake_backend.h"
#include "ui/account/consent.h"
#include "ui/foundation/navigator.h"
#include "ui/foundation/preferences.h"
#include "ui/foundation/testing/build_assets.h"
#include "ui/foundation/testing/input.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/foundation/testing/run_loop_until.h"
#include "ui/foundation/testing/test_navigator.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/localization_scope.h"
#include "ui/theme/pet_theme.h"

namespace ostrel::ui {
namespace {

using testing::awaitTask;
using testing::runLoopUntil;

// The fake store, counting the writes of "pushAsked".
class CountingBackend final : public platform::prefs::Backend {
 public:
  platform::prefs::FakeBackend store;
  // Only writes whose key is "pushAsked" are counted; an answered page must write it exactly once,
  // however often its buttons are pressed.
  std::atomic<int> pushAskedWrites = 0;

  platform::prefs::Result<platform::prefs::Values> Open() override { return store.Open(); }
  platform::prefs::Result<void> Write(const QString& key, const platform::prefs::Value& value) override {
    if (key == "pushAsked") ++pushAskedWrites;
    return store.Write(key, value);
  }
  platform::prefs::Result<void> Remove(const QString& key) override { return store.Remove(key); }
};

const AppLocalizations& english() { return lookupAppLocalizations(LocaleCode::fromName(u"en")); }

// Red, green and blue are compared separately, each within `tolerance`, and alpha is ignored; e.g.
// 0xFFCDEAF6 is near 0xFFCDEAF5 with tolerance 1.
bool near(QRgb actual, QRgb expected, int tolerance) {
  return std::abs(qRed(actual) - qRed(expected)) <= tolerance &&
         std::abs(qGreen(actual) - qGreen(expected)) <= tolerance &&
         std::abs(qBlue(actual) - qBlue(expected)) <= tolerance;
}

// The pixel size of a font, fractions kept.
qreal pixels(const QWidget* widget) {
  const QFont font = widget->font();
  // A point is 1/72 inch, so a point size converts as points × dpi / 72; e.g. 12 pt at 96 dpi
  // gives 16 px.
  return font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * widget->logicalDpiY() / 72.0;
}

class PushPrepromptTest : public testing::QtAppTest {
 protected:
  void SetUp() override {
    testing::useBuildAssetFolder();
    // The fresh counting store is installed before Consent::init is awaited, so each test starts
    // with nothing stored.
    Preferences::useBackend(backend);
    awaitTask(Consent::init());
    // Allow then bumps a counter instead of reaching a push service; capturing `this` holds only
    // because TearDown clears the hook.
    PushPrepromptScreen::requestPushPermission = [this]() -> QCoro::Task<void> {
      ++pushRequests;
      co_return;
    };
    applyPetTheme(&navigator);
    new LocalizationScope(&navigator, english());
    navigator.resize(420, 720);
    auto* home = new QWidget;
    home->setObjectName("home");
    // The home page makes depth 1, the baseline the tests compare against to see the page close.
    navigator.push(home);
    navigator.show();
  }
  void TearDown() override {
    // These are statics: without the reset, later tests would still see push assumed and the
    // counting hook.
    PushPrepromptScreen::assumePushForTests = false;
    PushPrepromptScreen::requestPushPermission = nullptr;
    Preferences::useBackend(nullptr);
  }

  // maybeShow with push assumed; the page it pushed.
  PushPrepromptScreen* show(std::optional<QCoro::Task<void>>& task) {
    PushPrepromptScreen::assumePushForTests = true;
    task.emplace(PushPrepromptScreen::maybeShow(&navigator));
    // The page is read straight after the call, so it must already be the current route while the
    // task is still pending.
    return qobject_cast<PushPrepromptScreen*>(navigator.currentRoute()->content());
  }
  bool storedPushAsked() const {
    const auto values = backend->store.Stored();
    auto it = values.find("pushAsked");
    // Only a stored boolean true counts; a missing key or any other value reads as not asked.
    return it != values.end() && it->second == platform::prefs::Value(true);
  }

  std::shared_ptr<CountingBackend> backend = std::make_shared<CountingBackend>();
  testing::TestNavigator nav;
  Navigator& navigator = nav.navigator;
  int pushRequests = 0;
};

TEST_F(PushPrepromptTest, MaybeShowPushesThePageOnlyWithPushAndBeforeTheQuestionWasAsked) {
  // Push is not assumed yet, so the task completes at once and nothing is pushed.
  auto withoutPush = PushPrepromptScreen::maybeShow(&navigator);
  EXPECT_TRUE(withoutPush.isReady()) << "this build has no push messages";
  EXPECT_EQ(navigator.depth(), 1);

  std::optional<QCoro::Task<void>> shown;
  PushPrepromptScreen* page = show(shown);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(navigator.currentRoute()->kind(), Route::Kind::fullScreenDialog);
  EXPECT_EQ(page->geometry(), QRect(0, 0, 420, 720));
  EXPECT_FALSE(shown->isReady()) << "waits for the page";
  // The back action closes the page without either button, so the task ends but "pushAsked" stays
  // unset.
  navigator.maybePop();
  awaitTask(std::move(*shown));
  EXPECT_FALSE(storedPushAsked()) << "closed by the back action: not answered";

  awaitTask(Consent::markPushAsked());
  // Push is still assumed from show(), so only the stored "pushAsked" keeps the page from being
  // pushed here.
  auto asked = PushPrepromptScreen::maybeShow(&navigator);
  EXPECT_TRUE(asked.isReady());
  EXPECT_EQ(navigator.depth(), 1);
}

TEST_F(PushPrepromptTest, TheGlowFollowsTheViewHeightAndCarriesThePictureOrTheIcon) {
  struct Case {
    int height;
    int glow;
    qreal picture;
  };
  // The glow is clamped to kMinGlow 96 and kMaxGlow 210, and the picture is 0.78 of it: 210 × 0.78
  // = 163.8, 160 × 0.78 = 124.8, 96 × 0.78 = 74.88; heights 720 and 900 both hit the cap.
  for (const Case c : {Case{720, 210, 163.8}, Case{560, 160, 124.8}, Case{450, 96, 74.88}, Case{900, 210, 163.8}}) {
    PushPrepromptScreen page(english());
    page.resize(420, c.height);
    page.show();
    EXPECT_EQ(page.glow()->size(), QSize(c.glow, c.glow)) << c.height;
    EXPECT_TRUE(page.showsPicture());
    EXPECT_NEAR(page.pictureWidth(), c.picture, 1e-9) << c.height;
    auto* scroll = page.findChild<QScrollArea*>();
    EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0) << c.height << ": the column fits";
  }

  PushPrepromptScreen low(english());
  low.resize(420, 300);
  low.show();
  // At 300 px the column no longer fits, so the scroll area gains a range instead of clipping.
  EXPECT_GT(low.findChild<QScrollArea*>()->verticalScrollBar()->maximum(), 0) << "too low: the column scrolls";

  PushPrepromptScreen page(english());
  page.resize(420, 720);
  page.show();
  const QImage image = page.grab().toImage();
  EXPECT_TRUE(near(image.pixel(3, 0), 0xFFCDEAF5, 1)) << "the gradient's top";
  // The gradient runs from kGradientTop in row 0 to the page colour in the last row, 719.
  EXPECT_TRUE(near(image.pixel(3, 719), 0xFFF4F9FC, 1)) << "the gradient's bottom, the page colour";

  PushPrepromptScreen missing(english(), "assets/pet/no_such_picture.png");
  missing.resize(420, 720);
  missing.show();
  EXPECT_FALSE(missing.showsPicture());
  const QImage glow = missing.glow()->grab().toImage();
  QRect accent;
  // Every pixel near kAccent is folded into one bounding box, so a stray pixel anywhere in the
  // glow would widen it.
  for (int y = 0; y < glow.height(); ++y) {
    for (int x = 0; x < glow.width(); ++x) {
      if (near(glow.pixel(x, y), PushPrepromptScreen::kAccent, 2)) accent |= QRect(x, y, 1, 1);
    }
  }
  ASSERT_FALSE(accent.isEmpty()) << "the notifications icon in the accent colour";
  // At height 720 the glow is 210 px; (210 − 96) / 2 = 57 places the 96 px icon centred.
  const QRect iconBox(57, 57, 96, 96);
  EXPECT_TRUE(iconBox.contains(accent)) << "within the 96 px icon, centred";
  // Requiring a box over 70 px tall shows a drawn icon, not a few accent-coloured pixels.
  EXPECT_GT(accent.height(), 70);
}

TEST_F(PushPrepromptTest, ThePageShowsItsTextsAndTheGradientButton) {
  PushPrepromptScreen page(english());
  applyPetTheme(&page);
  page.resize(420, 720);
  page.show();
  auto* badge = page.findChild<QLabel*>("pushBadge");
  auto* title = page.findChild<QLabel*>("pushTitle");
  auto* body = page.findChild<QLabel*>("pushBody");
  ASSERT_TRUE(badge && title && body);
  EXPECT_EQ(badge->text(), "Recommended");
  EXPECT_EQ(title->text(), "Get alerted if something needs your attention");
  EXPECT_EQ(pixels(title), 25);
  EXPECT_EQ(title->font().weight(), 800);
  EXPECT_TRUE(title->alignment() & Qt::AlignHCenter);
  EXPECT_EQ(body->text(),
            "Allow notifications so we can keep you posted about your VPN status, security, and anything important.");
  // 15.5 px is fractional, which is why pixels() keeps fractions instead of rounding.
  EXPECT_NEAR(pixels(body), 15.5, 1e-6);
  EXPECT_TRUE(body->alignment() & Qt::AlignHCenter);

  QPushButton* allow = page.allowButton();
  EXPECT_EQ(allow->text(), "Allow notifications");
  EXPECT_EQ(allow->height(), 54);
  EXPECT_EQ(page.laterButton()->text(), "Skip for now");
  EXPECT_GT(page.laterButton()->geometry().top(), allow->geometry().bottom());

  const QImage image = page.grab().toImage();
  const QPoint origin = allow->mapTo(&page, QPoint(0, 0));
  // 27 is half the 54 px button height, so the samples lie on the vertical middle of the gradient.
  const int middle = origin.y() + 27;
  EXPECT_TRUE(near(image.pixel(origin.x() + 1, middle), PushPrepromptScreen::kAccent, 3)) << "the gradient's start";
  EXPECT_TRUE(near(image.pixel(origin.x() + allow->width() - 2, middle), PushPrepromptScreen::kAccentLight, 3))
      << "the gradient's end";
  // The corner circle of radius 16 is centred at (16, 16): (1, 1) lies 21.2 px from it, outside;
  // (6, 6) lies 14.1 px from it, inside.
  EXPECT_FALSE(near(image.pixel(origin.x() + 1, origin.y() + 1), PushPrepromptScreen::kAccent, 40))
      << "a rounded corner";
  EXPECT_TRUE(near(image.pixel(origin.x() + 6, origin.y() + 6), PushPrepromptScreen::kAccent, 6))
      << "inside the radius of 16";
}

TEST_F(PushPrepromptTest, AllowPressedTwiceActsOnceAndClosesThePage) {
  std::optional<QCoro::Task<void>> shown;
  PushPrepromptScreen* page = show(shown);
  testing::click(page->allowButton());
  // The second click must do nothing; the page's acted flag lets only the first one through.
  testing::click(page->allowButton());
  awaitTask(std::move(*shown));
  EXPECT_EQ(navigator.depth(), 1) << "the page closed";
  EXPECT_EQ(pushRequests, 1);
  EXPECT_EQ(backend->pushAskedWrites, 1);
  EXPECT_TRUE(storedPushAsked());
}

TEST_F(PushPrepromptTest, SkipMarksTheQuestionShowsTheDisabledSheetAndClosesThePageAfterIt) {
  std::optional<QCoro::Task<void>> shown;
  PushPrepromptScreen* page = show(shown);
  testing::click(page->laterButton());
  // The sheet appears only after an asynchronous step, so the loop runs until it becomes the
  // current route.
  ASSERT_TRUE(runLoopUntil([&] { return navigator.currentRoute()->kind() == Route::Kind::bottomSheet; }));
  // Virtual time is advanced by the rise duration so the sheet has reached its final place before
  // its geometry is read.
  nav.time.advance(BottomSheetOptions::kRiseDuration);
  EXPECT_TRUE(storedPushAsked());
  // These clicks land after the page has acted, so neither may push, ask or close anything.
  testing::click(page->allowButton());
  testing::click(page->laterButton());
  EXPECT_EQ(navigator.depth(), 3) << "the page and one sheet over the home page";

  Route* sheetRoute = navigator.currentRoute();
  auto* sheet = sheetRoute->findChild<QWidget*>("bottomSheet");
  ASSERT_NE(sheet, nullptr);
  // 719 is the last row of the 720 px navigator: the sheet sits on the bottom edge.
  EXPECT_EQ(sheet->geometry().bottom(), 719);
  auto* title = sheetRoute->findChild<QLabel*>("pushDisabledTitle");
  auto* body = sheetRoute->findChild<QLabel*>("pushDisabledBody");
  auto* gotIt = sheetRoute->findChild<QPushButton*>("pushDisabledGotIt");
  auto* icon = sheetRoute->findChild<QLabel*>("pushDisabledIcon");
  ASSERT_TRUE(title && body && gotIt && icon);
  EXPECT_EQ(title->text(), "Push notifications are disabled");
  EXPECT_EQ(body->text(),
            "Without notifications we can't alert you about VPN status, security or important updates. You can turn "
            "them on later in Settings.");
  EXPECT_EQ(gotIt->text(), "Got it");
  EXPECT_GE(gotIt->height(), 50);
  // 420 − 48 leaves a 24 px margin on each side of the 420 px sheet.
  EXPECT_EQ(gotIt->width(), 420 - 48) << "the sheet's full width inside its margins";
  EXPECT_EQ(icon->size(), QSize(40, 40));
  const QImage drawn = icon->pixmap().toImage();
  int orange = 0;
  for (int y = 0; y < drawn.height(); ++y) {
    for (int x = 0; x < drawn.width(); ++x) orange += near(drawn.pixel(x, y), PushPrepromptScreen::kWarning, 2) ? 1 : 0;
  }
  EXPECT_GT(orange, 40) << "the notifications-off icon in orange";

  // Top corners of radius 20: the barrier shows outside the corner's circle.
  const QImage image = navigator.grab().toImage();
  const int top = sheet->geometry().top();
  // The corner circle is centred at (20, top + 20): (1, top + 1) lies about 26.9 px away, so the
  // grey barrier shows; (20, top + 1) lies 19 px away, inside the white sheet.
  EXPECT_TRUE(near(image.pixel(1, top + 1), 0xFF757575, 12)) << "outside the corner";
  EXPECT_TRUE(near(image.pixel(20, top + 1), 0xFFFFFFFF, 1)) << "inside the corner";
  EXPECT_TRUE(near(image.pixel(1, top + 21), 0xFFFFFFFF, 1)) << "below the corner";

  // The task stays pending while the sheet is up; it completes only once the sheet and then the
  // page have closed.
  EXPECT_FALSE(shown->isReady());
  testing::click(gotIt);
  awaitTask(std::move(*shown));
  EXPECT_EQ(navigator.depth(), 1) << "the sheet, then the page, closed";
  EXPECT_EQ(backend->pushAskedWrites, 1);
  EXPECT_EQ(pushRequests, 0);
}

}  // namespace
}  // namespace ostrel::ui
