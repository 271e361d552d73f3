// Screenshots of the screen toolkit, for review: a page with its title bar,
// the switches and a persistent snack with its action; a sheet with a QR
// code; the alert dialog with a red action; the pull-down spinner.
#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ui/foundation/navigator.h"
#include "ui/foundation/qr_code_view.h"
#include "ui/foundation/snack_host.h"
#include "ui/foundation/testing/build_assets.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/foundation/testing/test_navigator.h"
#include "ui/foundation/testing/screenshot.h"
#include "ui/theme/alert_dialog.h"
#include "ui/theme/asset_picture.h"
#include "ui/theme/page_title_bar.h"
#include "ui/theme/pet_theme.h"
#include "ui/theme/pull_to_refresh.h"

namespace ostrel::ui {
namespace {

using namespace std::chrono_literals;

// A card row with a label and a PetSwitch. `on` sets the switch's value and `enabled` its enabled
// state, so the three rows below show on, off and disabled.
QWidget* switchRow(const QString& text, bool on, bool enabled, QWidget* parent) {
  auto* row = new QFrame(parent);
  setPetRole(row, PetRole::card);
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(16, 12, 16, 12);
  auto* label = new QLabel(text, row);
  label->setStyleSheet("color:#22364A;font-size:15px;background:transparent;");
  line->addWidget(label, 1);
  auto* control = new PetSwitch(row);
  control->setValue(on);
  control->setEnabled(enabled);
  line->addWidget(control);
  return row;
}

// A settings-like page under a title bar.
QWidget* settingsPage() {
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(new PageTitleBar("Settings", "settings"));
  auto* body = new QVBoxLayout;
  body->setContentsMargins(16, 8, 16, 16);
  body->addWidget(switchRow("Kill switch (on)", true, true, page));
  body->addWidget(switchRow("Allow LAN (off)", false, true, page));
  body->addWidget(switchRow("Launch at log-on (disabled)", true, false, page));
  // Two pictures, one from an asset file and one whose path names a missing file, each given its
  // own icon and colour, so the shot shows what AssetPicture draws in either case.
  auto* picture = new AssetPicture("assets/pet/e_joy.png", 140, Icon::check, 48, QColor::fromRgba(petColors::accent));
  body->addWidget(picture, 0, Qt::AlignHCenter);
  auto* missing = new AssetPicture("assets/pet/missing.png", 140, Icon::settings, 48, QColor::fromRgba(petColors::muted));
  body->addWidget(missing, 0, Qt::AlignHCenter);
  body->addStretch(1);
  column->addLayout(body, 1);
  return page;
}

// A page with nothing but a centred title bar. SetUp pushes it first, so each case's own page is
// pushed on top of it.
QWidget* plainPage(const QString& title) {
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(new PageTitleBar(title, "home", {.centred = true}));
  column->addStretch(1);
  return page;
}

class ToolkitScreenshotTest : public testing::QtAppTest {
 protected:
  // Each case points asset lookups at the build folder and themes the navigator before any page
  // exists, so every page below is built under the theme.
  void SetUp() override {
    testing::useBuildAssetFolder();
    applyPetTheme(&navigator);
    navigator.push(plainPage("Ostrel"));
  }
  // EXPECT rather than ASSERT: a failed capture marks the case as failed, but the rest of the case
  // still runs.
  void shoot(const QString& name) { EXPECT_TRUE(testing::takeScreenshot(navigator, name)); }

  testing::TestNavigator nav;
  // A reference into `nav`. It is declared after `nav`, so it binds only once `nav` has been
  // built.
  Navigator& navigator = nav.navigator;
};

TEST_F(ToolkitScreenshotTest, TitleBarSwitchesAndAPersistentSnack) {
  // Every case sizes the window to the shared screenshot size before it builds or shows its
  // content.
  navigator.resize(testing::kScreenshotWindowSize);
  navigator.push(settingsPage());
  // A persistent snack stays up until the shot is taken. Its Undo action does nothing here.
  navigator.snackHost()->showSnack("Device “Living-room TV” was removed from your account",
                                   {.persistent = true, .action = SnackAction{"Undo", [] {}}});
  shoot("toolkit_title_bar_switches_snack");
}

TEST_F(ToolkitScreenshotTest, SheetWithAQrCode) {
  navigator.resize(testing::kScreenshotWindowSize);
  auto* sheet = new QWidget;
  auto* column = new QVBoxLayout(sheet);
  column->setContentsMargins(24, 0, 24, 24);
  auto* title = new QLabel("Scan with your phone");
  setPetRole(title, PetRole::dialogTitle);
  column->addWidget(title, 0, Qt::AlignHCenter);
  const QString url = "https://ostrel.example/tv?n=abcdefghijklmnop";
  // The URL is encoded at a side of 200; the last argument carries the same URL behind a prefix.
  column->addWidget(new QrCodeView(url, 200, "Sign-in code", "desktop-qr:" + url), 0, Qt::AlignHCenter);
  auto* hint = new QLabel("Open Ostrel on your phone, go to Devices and scan this code.", sheet);
  // Plain text, so the hint is never read as rich text.
  hint->setTextFormat(Qt::PlainText);
  hint->setStyleSheet("color:#3E5A72;font-size:14px;background:transparent;");
  hint->setWordWrap(true);
  hint->setAlignment(Qt::AlignHCenter);
  column->addWidget(hint);
  navigator.showModalBottomSheet(sheet);
  // Moves the test clock by the sheet's rise duration, so the sheet stands fully risen when shot
  // without any real waiting.
  nav.time.advance(BottomSheetOptions::kRiseDuration);
  shoot("toolkit_qr_sheet");
}

TEST_F(ToolkitScreenshotTest, AlertDialogWithARedAction) {
  navigator.resize(testing::kScreenshotWindowSize);
  // The returned flow is kept in a local until the case ends, while the dialog is shot.
  auto flow = showAlertDialog(navigator.currentRoute()->content(),
                              {.title = "Remove this device?",
                               .body = "“Living-room TV” will be signed out and needs a new sign-in to connect again.",
                               .actions = {{"Cancel", false}, {"Remove", true, AlertActionStyle::danger}}});
  shoot("toolkit_alert_dialog");
  navigator.pop();
}

TEST_F(ToolkitScreenshotTest, PullDownSpinner) {
  navigator.resize(testing::kScreenshotWindowSize);
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(new PageTitleBar("Devices", "devices"));
  auto* scroll = new QScrollArea(page);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  // Without its own fill, the viewport lets the themed page show behind the cards.
  scroll->viewport()->setAutoFillBackground(false);
  auto* list = new QWidget;
  auto* rows = new QVBoxLayout(list);
  // A top margin of 56 leaves room above the first card, where the pulled-down spinner shows.
  rows->setContentsMargins(16, 56, 16, 16);
  for (const char* name : {"This computer", "Pixel 8", "Living-room TV", "Work laptop"}) {
    auto* card = new QFrame;
    setPetRole(card, PetRole::card);
    auto* inside = new QVBoxLayout(card);
    auto* label = new QLabel(name);
    label->setStyleSheet("color:#22364A;font-size:15px;background:transparent;");
    inside->addWidget(label);
    card->setMinimumHeight(64);
    rows->addWidget(card);
  }
  rows->addStretch(1);
  scroll->setWidget(list);
  column->addWidget(scroll, 1);
  navigator.push(page);
  // The refresh waits an hour of test time, which never passes during the case, so the refresh is
  // still running and the spinner still shows when shot.
  PullToRefresh refresh(scroll, [this]() -> QCoro::Task<void> { co_await nav.time.delay(1h); });
  // A pull of 80 px from the top of the list.
  QWidget* viewport = scroll->viewport();
  for (auto [type, y, buttons] : {std::tuple{QEvent::MouseButtonPress, 20, Qt::LeftButton},
                                 std::tuple{QEvent::MouseMove, 100, Qt::LeftButton},
                                 std::tuple{QEvent::MouseButtonRelease, 100, Qt::NoButton}}) {
    // Each event is built at x 100 with its global position mapped from the viewport. sendEvent
    // delivers it at once, so the pull is over before the assertion below.
    QMouseEvent event(type, QPointF(100, y), viewport->mapToGlobal(QPointF(100, y)), Qt::LeftButton, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(viewport, &event);
  }
  // The shot is only meaningful when the pull has started a refresh, so the case stops here
  // otherwise.
  ASSERT_TRUE(refresh.isRefreshing());
  shoot("toolkit_pull_spinner");
}

}  // namespace
}  // namespace ostrel::ui
