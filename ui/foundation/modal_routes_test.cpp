// The navigator's modal routes beyond the plain dialog (dialog options, the
// full-screen dialog, the bottom sheet) and its overlay, in a 420 × 720 host.
#include <gtest/gtest.h>

#include <QImage>
#include <QPushButton>
#include <QScrollBar>
#include <QAbstractScrollArea>
#include <QVBoxLayout>

#include "ui/foundation/navigator.h"
#include "ui/foundation/testing/input.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/foundation/testing/test_navigator.h"

namespace ostrel::ui {
namespace {

using testing::Outcome;
using testing::watch;

// An opaque white page makes the barrier's dimming measurable as one exact grey.
QWidget* whitePage() {
  auto* page = new QWidget;
  page->setObjectName("page");
  page->setAutoFillBackground(true);
  QPalette palette = page->palette();
  palette.setColor(QPalette::Window, Qt::white);
  page->setPalette(palette);
  return page;
}

// Every channel within `tolerance` of `expected`.
::testing::AssertionResult near(QRgb actual, QRgb expected, int tolerance = 1) {
  // Only the colour channels tolerate drift; alpha must match exactly.
  const auto off = [&](int a, int b) { return std::abs(a - b) > tolerance; };
  if (off(qRed(actual), qRed(expected)) || off(qGreen(actual), qGreen(expected)) ||
      off(qBlue(actual), qBlue(expected)) || qAlpha(actual) != qAlpha(expected)) {
    return ::testing::AssertionFailure() << std::hex << actual << " is not " << expected;
  }
  return ::testing::AssertionSuccess();
}

class ModalRoutesTest : public testing::QtAppTest {
 protected:
  // Every test starts with one page route, so depth 1, in a 420×720 host.
  ModalRoutesTest() {
    navigator.resize(420, 720);
    navigator.push(whitePage());
    navigator.show();
  }
  // grab renders the navigator with all its children, so the sampled pixel includes barriers and
  // any routes above.
  QRgb pixel(QPoint at) { return navigator.grab().toImage().pixel(at); }
  // Shows a sheet and lets it rise to its place.
  PendingResult<QVariant> showSheet(QWidget* content, BottomSheetOptions options) {
    PendingResult<QVariant> shown = navigator.showModalBottomSheet(content, options);
    // Advancing the test clock by the whole rise duration leaves the sheet at rest before the test
    // acts on it.
    nav.time.advance(BottomSheetOptions::kRiseDuration);
    return shown;
  }
  // Sends a left-button drag on `widget` from `from` down by `dy`.
  static void drag(QWidget* widget, QPoint from, int dy) {
    // The pointer moves on the screen while the sheet follows it.
    const QPointF start = widget->mapToGlobal(QPointF(from));
    // Each point is computed from one fixed screen start and mapped back into the widget at send
    // time. That way the pointer follows a straight screen track even though the sheet moves under
    // it mid-drag.
    const auto send = [&](QEvent::Type type, int down, Qt::MouseButtons buttons) {
      const QPointF global = start + QPointF(0, down);
      QMouseEvent event(type, widget->mapFromGlobal(global), global, Qt::LeftButton, buttons, Qt::NoModifier);
      QApplication::sendEvent(widget, &event);
    };
    send(QEvent::MouseButtonPress, 0, Qt::LeftButton);
    // A single move to halfway, with the release carrying the full distance.
    send(QEvent::MouseMove, dy / 2, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, dy, Qt::NoButton);
  }

  testing::TestNavigator nav;
  Navigator& navigator = nav.navigator;
};

// A sheet's content that asks for `height` px.
QWidget* sheetContent(int height) {
  auto* content = new QWidget;
  content->setObjectName("sheetContent");
  content->setMinimumHeight(height);
  return content;
}

TEST_F(ModalRoutesTest, ABottomSheetIsWhiteWithRoundTopCornersAHandleAndAtMostItsShareOfTheHeight) {
  QWidget* content = sheetContent(2000);
  // 0.85 × 720 = 612 is the tallest the sheet may be, and content asking for 2000 gets exactly
  // that.
  PendingResult<QVariant> shown = navigator.showModalBottomSheet(content, {.topRadius = 24, .maxHeightFactor = 0.85});
  Route* route = Route::of(content);
  ASSERT_NE(route, nullptr);
  EXPECT_EQ(route->kind(), Route::Kind::bottomSheet);
  auto* sheet = route->findChild<QWidget*>("bottomSheet");
  ASSERT_NE(sheet, nullptr);
  // It rises from the bottom edge.
  EXPECT_EQ(sheet->geometry(), QRect(0, 720, 420, 612));
  nav.time.advance(BottomSheetOptions::kRiseDuration / 2);
  // Halfway through the rise it lies between its rest position, 720 − 612 = 108, and the bottom
  // edge.
  EXPECT_GT(sheet->y(), 108);
  EXPECT_LT(sheet->y(), 720);
  nav.time.advance(BottomSheetOptions::kRiseDuration / 2);
  EXPECT_EQ(sheet->geometry(), QRect(0, 720 - 612, 420, 612));
  EXPECT_TRUE(navigator.routes().front()->isVisible()) << "the page shows under the barrier";

  const QImage image = navigator.grab().toImage();
  EXPECT_TRUE(near(image.pixel(200, 400), 0xFFFFFFFF)) << "white";
  // The plain barrier leaves white at 255 × 0.46 ≈ 117, which is 0x75 in each channel.
  EXPECT_TRUE(near(image.pixel(200, 50), 0xFF757575)) << "the barrier";
  // The top left corner is cut on a circle of radius 24 around (24, 108 + 24).
  EXPECT_TRUE(near(image.pixel(2, 110), 0xFF757575)) << "outside the corner";
  // (2, 110) lies about 31 px from the corner centre (24, 132), beyond the radius of 24; (24, 110)
  // lies 22 px away, inside it.
  EXPECT_TRUE(near(image.pixel(24, 110), 0xFFFFFFFF)) << "inside the corner";
  // The right corner mirrors the left around the centre (396, 132); (417, 110) is about 30 px from
  // it.
  EXPECT_TRUE(near(image.pixel(417, 110), 0xFF757575)) << "outside the right corner";
  EXPECT_TRUE(near(image.pixel(2, 140), 0xFFFFFFFF)) << "below the corners the sheet is square";
  const QRgb handle = image.pixel(210, 108 + BottomSheetOptions::kHandleStripHeight / 2);
  EXPECT_LT(qGray(handle), 220) << "the drag handle in the middle of the top strip";
  // The handle is centred on x 210 and 32 px wide, so it spans 194 to 226; x 230 is already past
  // it.
  EXPECT_TRUE(near(image.pixel(210 + 20, 108 + 14), 0xFFFFFFFF)) << "32 px wide";

  // More than fits: the content scrolls inside the sheet.
  auto* scroll = route->findChild<QAbstractScrollArea*>("bottomSheetScroll");
  ASSERT_NE(scroll, nullptr);
  EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);

  // The list given to removeRoute becomes the value of the sheet's pending result.
  navigator.removeRoute(route, QVariantList{"select", "DE"});
  const Outcome outcome = watch(shown);
  ASSERT_TRUE(outcome.settled);
  EXPECT_EQ(outcome.value.toStringList(), (QStringList{"select", "DE"}));
}

TEST_F(ModalRoutesTest, ASmallSheetIsAsTallAsItsContent) {
  QWidget* content = sheetContent(150);
  showSheet(content, {.topRadius = 20, .maxHeightFactor = 0.85});
  auto* sheet = Route::of(content)->findChild<QWidget*>("bottomSheet");
  // 150 px of content plus the 28 px handle strip gives 178, so the top lies at 720 − 178 = 542.
  EXPECT_EQ(sheet->geometry(), QRect(0, 720 - 150 - 28, 420, 178));
  EXPECT_EQ(content->mapTo(sheet, QPoint(0, 0)), QPoint(0, 28)) << "the content below the handle's strip";

  // A content that grows while open takes the sheet with it, up to its share.
  content->setMinimumHeight(300);
  // Processing events lets the new minimum height reach the sheet's layout.
  QCoreApplication::processEvents();
  EXPECT_EQ(sheet->geometry(), QRect(0, 720 - 300 - 28, 420, 328));
  content->setMinimumHeight(900);
  QCoreApplication::processEvents();
  // 900 + 28 would exceed the cap, so the sheet stops at 612.
  EXPECT_EQ(sheet->height(), 612);
}

TEST_F(ModalRoutesTest, ASheetClosesWithNoResultOnTheBarrierTheBackActionOrADragPastHalfItsHeight) {
  struct Case {
    const char* how;
    std::function<void(Route*, QWidget* sheet)> act;
    bool closes;
  };
  // Half of 612 is 306: a handle drag of 307 closes the sheet, while exactly 306 does not. A drag
  // starting at y 100, below the 28 px strip, never closes it, whatever its length.
  const Case cases[] = {
      {"click on the barrier", [](Route* route, QWidget*) { testing::click(route, QPoint(210, 40)); }, true},
      {"the back action", [this](Route*, QWidget*) { navigator.maybePop(); }, true},
      {"Escape", [](Route* route, QWidget*) { testing::pressKey(route, Qt::Key_Escape); }, true},
      {"drag of the handle past half", [](Route*, QWidget* sheet) { drag(sheet, QPoint(210, 10), 307); }, true},
      {"drag of the handle to half", [](Route*, QWidget* sheet) { drag(sheet, QPoint(210, 10), 306); }, false},
      {"drag below the handle", [](Route*, QWidget* sheet) { drag(sheet, QPoint(210, 100), 400); }, false},
      {"click on the sheet", [](Route*, QWidget* sheet) { testing::click(sheet, QPoint(210, 300)); }, false},
  };
  for (const Case& c : cases) {
    QWidget* content = sheetContent(2000);
    PendingResult<QVariant> shown = showSheet(content, {.maxHeightFactor = 0.85});
    Route* route = Route::of(content);
    auto* sheet = route->findChild<QWidget*>("bottomSheet");
    c.act(route, sheet);
    const Outcome outcome = watch(shown);
    EXPECT_EQ(outcome.settled, c.closes) << c.how;
    // Dismissal by any of these ways gives no value, and neither does staying open.
    EXPECT_FALSE(outcome.value.isValid()) << c.how;
    if (!c.closes) {
      // A sheet that stays springs back to y 108.
      EXPECT_EQ(sheet->geometry(), QRect(0, 108, 420, 612)) << c.how << ": back in its place";
      // The sheet is removed by hand so that every case starts from the single page again.
      navigator.pop();
    }
    EXPECT_EQ(navigator.depth(), 1) << c.how;
  }
}

TEST_F(ModalRoutesTest, ASheetWithoutBarrierDismissOrBackStaysUntilItsContentClosesIt) {
  QWidget* content = sheetContent(100);
  PendingResult<QVariant> shown = showSheet(
      content, {.enableDrag = false, .barrierDismissible = false, .backDismissible = false});
  Route* route = Route::of(content);
  testing::click(route, QPoint(210, 40));
  // maybePop reports false when the top route refuses the back action.
  EXPECT_FALSE(navigator.maybePop());
  drag(route->findChild<QWidget*>("bottomSheet"), QPoint(210, 10), 300);
  EXPECT_FALSE(shown.isSettled());
  navigator.removeRoute(route, "done");
  EXPECT_EQ(watch(shown).value.toString(), "done");
}

// A dialog with a button that closes it with "ok".
QWidget* dialogWithButton() {
  auto* dialog = new QWidget;
  dialog->setObjectName("dialog");
  auto* layout = new QVBoxLayout(dialog);
  auto* button = new QPushButton("OK");
  button->setObjectName("ok");
  layout->addWidget(button);
  dialog->setMinimumSize(200, 120);
  // The route is looked up at click time along the parent chain, so the button closes whichever
  // route hosts the dialog.
  QObject::connect(button, &QPushButton::clicked, dialog, [dialog] {
    if (Route* route = Route::of(dialog)) route->navigator()->removeRoute(route, "ok");
  });
  return dialog;
}

TEST_F(ModalRoutesTest, ADialogKeepsToItsBarrierAndBackFlagsWhileItsOwnButtonCloses) {
  struct Case {
    bool barrierDismissible;
    bool backDismissible;
  };
  // Each case turns off at least one way out and tries exactly those ways; the dialog's own button
  // must still close it.
  for (const Case c : {Case{false, true}, Case{true, false}, Case{false, false}}) {
    QWidget* dialog = dialogWithButton();
    PendingResult<QVariant> shown = navigator.showDialog(
        dialog, {.barrierDismissible = c.barrierDismissible, .backDismissible = c.backDismissible});
    Route* route = Route::of(dialog);
    // (5, 5) lies outside the centred 200×120 dialog, so the press lands on the barrier.
    if (!c.barrierDismissible) testing::click(route, QPoint(5, 5));
    if (!c.backDismissible) {
      EXPECT_FALSE(navigator.maybePop());
      testing::pressKey(route, Qt::Key_Escape);
    }
    ASSERT_FALSE(shown.isSettled()) << c.barrierDismissible << c.backDismissible;
    testing::click(dialog->findChild<QPushButton*>("ok"));
    EXPECT_EQ(watch(shown).value.toString(), "ok");
    EXPECT_EQ(navigator.depth(), 1);
  }
}

TEST_F(ModalRoutesTest, APlainDialogDimsTheWhitePageToBlackAt54Percent) {
  navigator.showDialog(dialogWithButton());
  // Both far corners show the dimmed white.
  EXPECT_TRUE(near(pixel({3, 3}), 0xFF757575));
  EXPECT_TRUE(near(pixel({417, 717}), 0xFF757575));
}

TEST_F(ModalRoutesTest, AFullScreenDialogCoversTheHostInItsOpaqueColour) {
  auto* page = new QWidget;
  page->setObjectName("fullscreen");
  // The colour's alpha of 0x80 is forced to 255, so the pixels below read as the opaque colour.
  PendingResult<QVariant> shown = navigator.showFullScreenDialog(page, {.color = QColor(0x80F4F9FC)});
  Route* route = Route::of(page);
  EXPECT_EQ(route->kind(), Route::Kind::fullScreenDialog);
  EXPECT_EQ(page->geometry(), QRect(0, 0, 420, 720));
  // The route is opaque, so arranging the stack hides the page below it.
  EXPECT_FALSE(navigator.routes().front()->isVisible()) << "nothing below shows through";
  for (QPoint at : {QPoint(0, 0), QPoint(210, 360), QPoint(419, 719)}) EXPECT_EQ(pixel(at), 0xFFF4F9FC);
  EXPECT_TRUE(navigator.maybePop());
  EXPECT_TRUE(watch(shown).settled);
  EXPECT_TRUE(navigator.routes().front()->isVisible());

  QWidget* kept = new QWidget;
  // Only back dismissal is turned off here; Escape and maybePop must both be refused.
  PendingResult<QVariant> held = navigator.showFullScreenDialog(kept, {.backDismissible = false});
  testing::pressKey(Route::of(kept), Qt::Key_Escape);
  EXPECT_FALSE(navigator.maybePop());
  EXPECT_FALSE(held.isSettled());
}

TEST_F(ModalRoutesTest, AnOverlayEntryLiesAbovePageAndBelowModalRoutesWhileAPressHookSeesEveryPress) {
  Route* home = navigator.currentRoute();
  auto* button = new QPushButton("beneath", home->content());
  button->setGeometry(20, 20, 200, 60);
  button->show();
  int clicks = 0;
  QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
  std::vector<QPoint> presses;
  QObject::connect(&navigator, &Navigator::pointerPressed, &navigator, [&](QPoint at) { presses.push_back(at); });

  auto* bubble = new QWidget;
  bubble->setGeometry(100, 200, 210, 80);
  navigator.insertOverlay(bubble);
  EXPECT_TRUE(bubble->isVisible());
  // The entry sits above its route's page.
  EXPECT_EQ(navigator.childAt(150, 240), bubble) << "above the page";
  EXPECT_EQ(navigator.childAt(50, 50), button) << "not modal: the page takes presses elsewhere";

  testing::click(button, QPoint(10, 10));
  EXPECT_EQ(clicks, 1) << "the press still clicks the button";
  // The button at (20, 20) is pressed at its local (10, 10), which is (30, 30) in the navigator.
  EXPECT_EQ(presses, std::vector<QPoint>{QPoint(30, 30)}) << "seen once, in the navigator's coordinates";

  QWidget* dialog = dialogWithButton();
  navigator.showDialog(dialog, {.fillWidth = true});
  // The dialog's route is raised above the page and above that page's overlay entry.
  EXPECT_NE(navigator.childAt(150, 240), bubble) << "below a modal route";
  testing::click(Route::of(dialog), QPoint(5, 5));
  // A press on the barrier reaches the hook as well.
  EXPECT_EQ(presses.size(), 2u);

  // A page pushed over its route hides the entry; the entry goes with its route.
  QPointer<QWidget> entry(bubble);
  navigator.push(whitePage());
  // The new opaque page hides the route below it, and the entry follows its route's visibility.
  EXPECT_FALSE(bubble->isVisible());
  navigator.pop();
  EXPECT_TRUE(bubble->isVisible());
  navigator.pushAndRemoveAll(whitePage());
  // Running deferred deletions carries out the deleteLater the navigator issued for the entry.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(entry.isNull());
}

}  // namespace
}  // namespace ostrel::ui
