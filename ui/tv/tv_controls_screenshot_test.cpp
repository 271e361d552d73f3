// The TV controls at a TV's 1280 × 720: the three button styles focused and
// not, a busy button and a focused list row.
#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

#include "ui/foundation/testing/build_assets.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/foundation/testing/run_loop_until.h"
#include "ui/foundation/testing/screenshot.h"
#include "ui/foundation/testing/test_navigator.h"
#include "ui/tv/tv_button.h"
#include "ui/tv/tv_dialog.h"
#include "ui/tv/tv_list_tile.h"
#include "ui/tv/tv_scaffold.h"
#include "ui/settings/testing/scoped_app_language.h"

namespace ostrel::ui {
namespace {

class TvControlsScreenshotTest : public testing::QtAppTest {
 protected:
  void SetUp() override { testing::useBuildAssetFolder(); }
};

// The page of controls; `lit` gets the three right-hand buttons and the second row.
std::unique_ptr<TvScaffold> controlsPage(QList<TvFocusable*>& lit) {
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setSpacing(0);
  for (TvButtonStyle style : {TvButtonStyle::primary, TvButtonStyle::secondary, TvButtonStyle::danger}) {
    auto* row = new QHBoxLayout;
    row->addWidget(new TvButton(toString(style), [] {}, {.style = style}));
    auto* focusable = new TvButton(toString(style) + " (focused)", [] {}, {.icon = Icon::power, .style = style});
    lit << focusable;
    row->addWidget(focusable);
    row->addStretch(1);
    column->addLayout(row);
  }
  auto* row = new QHBoxLayout;
  row->addWidget(new TvButton("Connecting", [] {}, {.busy = true, .height = 80}));
  row->addStretch(1);
  column->addLayout(row);
  column->addWidget(new TvListTile("Living room TV", "Added today", Icon::settings, [] {}));
  auto* tile = new TvListTile("Work laptop", "", Icon::refresh, [] {});
  lit << tile;
  column->addWidget(tile);
  column->addStretch(1);
  return std::make_unique<TvScaffold>("TV controls", body);
}

TEST_F(TvControlsScreenshotTest, Controls) {
  // One control has the focus at a time: a picture for each focused button,
  // then the main one with the focused row; each on a fresh window, since a
  // window shown again is not made active again here.
  const QStringList names{"tv-controls-primary", "tv-controls-secondary", "tv-controls-danger", "tv-controls"};
  for (int i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i].toStdString());
    QList<TvFocusable*> lit;
    auto page = controlsPage(lit);
    testing::ScopedAppLanguage language(page.get(), {"en", {}, {}});
    page->resize(1280, 720);
    page->show();
    page->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
    lit[i]->setFocus();
    ASSERT_TRUE(testing::runLoopUntil([&] { return lit[i]->focusProgress() == 1; }));
    EXPECT_TRUE(testing::takeScreenshot(*page, names[i], {1280, 720}));
  }
}

TEST_F(TvControlsScreenshotTest, DangerDialog) {
  testing::TestNavigator nav;
  testing::ScopedAppLanguage language(&nav.navigator, {"en", {}, {}});
  QList<TvFocusable*> lit;
  (void)nav.navigator.push(controlsPage(lit).release());
  nav.navigator.resize(1280, 720);
  nav.navigator.show();
  nav.navigator.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&nav.navigator));
  auto ask = showTvDialog(nav.navigator.currentRoute()->content(), "Remove this device?",
                          "Work laptop will be signed out of Ostrel and will need to sign in again to connect.",
                          "Remove", QStringLiteral("Cancel"), true);
  auto* cancel = nav.navigator.findChild<TvFocusable*>("tv-dialog-cancel");
  ASSERT_NE(cancel, nullptr);
  ASSERT_TRUE(testing::runLoopUntil([&] { return cancel->focusProgress() == 1; }));
  EXPECT_TRUE(testing::takeScreenshot(nav.navigator, "tv-dialog-danger", {1280, 720}));
}

// In Arabic, and in a window too narrow for the two buttons side by side:
// the row wraps, from the right.
TEST_F(TvControlsScreenshotTest, DialogInArabicWrapped) {
  testing::TestNavigator nav;
  testing::ScopedAppLanguage language(&nav.navigator, {"ar", {}, {}});
  QList<TvFocusable*> lit;
  (void)nav.navigator.push(controlsPage(lit).release());
  nav.navigator.resize(560, 720);
  nav.navigator.show();
  nav.navigator.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&nav.navigator));
  const AppLocalizations& t = language.texts();
  auto ask = showTvDialog(nav.navigator.currentRoute()->content(), t.deviceRemoveTitle(), t.deviceRemoveBody(),
                          t.remove(), t.cancel(), true);
  auto* cancel = nav.navigator.findChild<TvFocusable*>("tv-dialog-cancel");
  ASSERT_NE(cancel, nullptr);
  ASSERT_TRUE(testing::runLoopUntil([&] { return cancel->focusProgress() == 1; }));
  EXPECT_TRUE(testing::takeScreenshot(nav.navigator, "tv-dialog-danger-wrapped-ar", {560, 720}));
}

}  // namespace
}  // namespace ostrel::ui
