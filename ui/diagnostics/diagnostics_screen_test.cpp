/*
 * Drives the diagnostics page through a test environment that opens it, lets each report
 * collection be completed or failed by hand, and records clipboard copies and diagnostic syncs.
 * SetUp shows the navigator and opens the page, so every test starts with the first collection
 * still pending. The tests check which of the spinner, the report card and the unavailable notice
 * is visible, and when Copy and Refresh are enabled. They also check that the last good report
 * survives a refresh or a failure, and that a collection ending after the page closed changes
 * nothing. The last test copies through the real clipboard helper.
 */
#include "ui/diagnostics/diagnostics_screen.h"

#include <QApplication>
#include <QClipboard>
#include <gtest/gtest.h>

#include "ui/diagnostics/testing/diagnostics_screen_env.h"
#include "ui/foundation/testing/input.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/theme/page_title_bar.h"
#include "ui/theme/pet_theme.h"
#include "ui/theme/testing/ink.h"

namespace ostrel::ui {
namespace {

using namespace std::chrono_literals;
using Env = testing::DiagnosticsScreenEnv;

// The collected text used by most tests; the report view and the copies are compared with it
// verbatim.
const QString kReport = "Ostrel diagnostics\ncaptured_utc: 2026-03-01T09:30:00.000Z\naccount_id: acc_42";

class DiagnosticsScreenTest : public testing::QtAppTest {
 protected:
  void SetUp() override {
    env.nav.navigator.show();
    env.open();
  }
  // Visibility is judged relative to the navigator, so a widget hidden itself or through a parent
  // counts as not shown; null counts as not shown too.
  bool shows(QWidget* w) { return w && w->isVisibleTo(&env.nav.navigator); }

  Env env;
};

TEST_F(DiagnosticsScreenTest, FirstLoadShowsTheSpinnerThenTheReport) {
  // gates gains one entry per collection started, which is how the refresh test below sees a
  // second one.
  ASSERT_EQ(env.gates.size(), 1);  // started with the page
  EXPECT_EQ(testing::findByKey<QLabel>(env.screen, "diagnostics-title")->text(), "Diagnostics");
  EXPECT_EQ(testing::findByKey<QLabel>(env.screen, "diagnostics-subtitle")->text(),
            "Copy a safe technical report for support.");
  EXPECT_TRUE(shows(env.spinner()));
  EXPECT_FALSE(shows(env.card()));
  EXPECT_FALSE(shows(env.unavailable()));
  EXPECT_FALSE(env.copyButton()->isEnabled());
  EXPECT_FALSE(env.refreshButton()->isEnabled());
  EXPECT_EQ(env.copyButton()->text(), "Copy report");
  EXPECT_EQ(env.refreshButton()->text(), "Refresh");

  // Completing the pending collection swaps the spinner for the card, enables both buttons and
  // triggers exactly one sync.
  env.completeCollection(kReport);
  EXPECT_FALSE(shows(env.spinner()));
  EXPECT_TRUE(shows(env.card()));
  EXPECT_EQ(env.reportView()->toPlainText(), kReport);
  EXPECT_TRUE(env.reportView()->isReadOnly());
  EXPECT_TRUE(env.copyButton()->isEnabled());
  EXPECT_TRUE(env.refreshButton()->isEnabled());
  EXPECT_EQ(env.syncs, 1);
}

TEST_F(DiagnosticsScreenTest, RefreshKeepsTheLastReportForTheCopyButton) {
  env.completeCollection(kReport);
  // Refresh starts a second collection; the spinner returns, but Copy stays enabled because the
  // earlier report is still held.
  testing::click(env.refreshButton());
  ASSERT_EQ(env.gates.size(), 2);
  EXPECT_TRUE(shows(env.spinner()));
  EXPECT_TRUE(env.copyButton()->isEnabled());
  EXPECT_FALSE(env.refreshButton()->isEnabled());
  testing::click(env.copyButton());
  EXPECT_EQ(env.copies, QStringList{kReport});

  // The failed refresh hides the card yet keeps the old report, so the next copy adds a second
  // identical entry.
  env.failCollection();
  EXPECT_FALSE(shows(env.spinner()));
  EXPECT_FALSE(shows(env.card()));
  EXPECT_TRUE(shows(env.unavailable()));
  EXPECT_EQ(env.unavailable()->text(), "Couldn't collect diagnostics.");
  EXPECT_TRUE(env.copyButton()->isEnabled());
  EXPECT_TRUE(env.refreshButton()->isEnabled());
  testing::click(env.copyButton());
  EXPECT_EQ(env.copies, (QStringList{kReport, kReport}));
  EXPECT_EQ(env.syncs, 1);  // only after a success
}

// While a collection runs, Refresh looks disabled: its label and its icon
// both lose the accent green.
TEST_F(DiagnosticsScreenTest, ADisabledRefreshGreysItsLabelAndIcon) {
  const QColor green = QColor::fromRgba(petColors::darkAccent);
  env.completeCollection(kReport);
  ASSERT_TRUE(env.refreshButton()->isEnabled());
  // The enabled button must have pixels of the accent green; once the click starts a collection it
  // must have none.
  EXPECT_FALSE(testing::inkOf(*env.refreshButton(), green, 12).isEmpty());
  testing::click(env.refreshButton());
  ASSERT_FALSE(env.refreshButton()->isEnabled());
  EXPECT_TRUE(testing::inkOf(*env.refreshButton(), green, 12).isEmpty());
}

TEST_F(DiagnosticsScreenTest, AFailedFirstLoadLeavesNothingToCopy) {
  env.failCollection();
  EXPECT_TRUE(shows(env.unavailable()));
  EXPECT_FALSE(env.copyButton()->isEnabled());
  EXPECT_TRUE(env.refreshButton()->isEnabled());
  (void)env.screen->state()._copy();
  EXPECT_TRUE(env.copies.isEmpty());
  EXPECT_EQ(env.syncs, 0);
}

TEST_F(DiagnosticsScreenTest, TheNoticeOnlyForACopyKnownToHaveWorked) {
  env.completeCollection(kReport);
  struct Case {
    Env::CopyAnswer answer;
    QString snack;
  };
  // notCopied and throws both leave the snack empty; only a confirmed copy shows the notice, while
  // every attempt is still recorded, giving three copies.
  const Case cases[] = {{Env::CopyAnswer::notCopied, ""}, {Env::CopyAnswer::throws, ""},
                        {Env::CopyAnswer::copied, "Diagnostic report copied"}};
  for (const Case& c : cases) {
    // The snack is hidden before each case so a notice left by the previous case cannot satisfy
    // the check.
    env.nav.navigator.snackHost()->hideSnack();
    env.copyAnswer = c.answer;
    testing::click(env.copyButton());
    EXPECT_EQ(env.snack(), c.snack) << int(c.answer);
    EXPECT_TRUE(env.copyButton()->isEnabled());  // left for another try
  }
  EXPECT_EQ(env.copies.size(), 3);
}

TEST_F(DiagnosticsScreenTest, ACollectionThatEndsAfterThePageClosedChangesNothing) {
  // The QPointer tells whether popping destroyed the screen; the raw state pointer is dereferenced
  // only while the screen still exists.
  QPointer<DiagnosticsScreen> screen(env.screen);
  DiagnosticsScreenState* state = &env.screen->state();
  env.nav.navigator.pop();
  // A collection finishing after the pop must neither store its report nor trigger a sync.
  env.completeCollection(kReport);
  if (screen) {
    EXPECT_FALSE(state->report().has_value());
    EXPECT_TRUE(state->loading());
  }
  EXPECT_EQ(env.syncs, 0);
}

TEST_F(DiagnosticsScreenTest, ReportTextIsNeverMarkup) {
  // HTML-like text and entities must come back literally from the plain-text view.
  env.completeCollection("device_tier: <b>pro</b> &amp;");
  EXPECT_EQ(env.reportView()->toPlainText(), "device_tier: <b>pro</b> &amp;");
}

TEST(DiagnosticsClipboardTest, CopyingSetsThePlainTextAndReadsItBack) {
  // The Qt application must exist before the system clipboard can be used.
  testing::qtApp();
  EXPECT_TRUE(testing::awaitTask(_copyToClipboard("Ostrel diagnostics\nline")));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "Ostrel diagnostics\nline");
}

}  // namespace
}  // namespace ostrel::ui
