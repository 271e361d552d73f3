/*
 * Tests the TV snack on a 1280 × 720 test navigator whose time source is advanced by hand. They
 * check where it floats, how long it lasts, how a second snack replaces the first, and that
 * nothing shows without a navigator.
 */
#include "ui/tv/tv_snack.h"

#include <gtest/gtest.h>

#include <QLabel>

#include "ui/foundation/testing/test_navigator.h"

namespace ostrel::ui {
namespace {

class TvSnackTest : public testing::QtAppTest {
 protected:
  void SetUp() override {
    // With this size the expected geometry follows: x 48, width 1280 − 96 = 1184, bottom edge at
    // 720 − 27 = 693.
    nav.navigator.resize(1280, 720);
    page = new QWidget;
    (void)nav.navigator.push(page);
    nav.navigator.show();
    QCoreApplication::processEvents();
  }
  QString shownText() {
    auto* label = qobject_cast<QLabel*>(tvSnackShown(page));
    return label ? label->text() : QString();
  }

  testing::TestNavigator nav;
  QWidget* page = nullptr;
};

TEST_F(TvSnackTest, FloatsAboveTheBottomForFiveSeconds) {
  showTvSnack(page, "Device removed");
  QWidget* snack = tvSnackShown(page);
  ASSERT_NE(snack, nullptr);
  EXPECT_EQ(shownText(), "Device removed");
  EXPECT_EQ(snack->x(), 48);
  EXPECT_EQ(snack->width(), 1280 - 2 * 48);
  // QRect::bottom() is inclusive, hence the +1.
  EXPECT_EQ(snack->geometry().bottom() + 1, 720 - 27);
  nav.time.advance(std::chrono::milliseconds(4999));
  QCoreApplication::processEvents();
  EXPECT_EQ(shownText(), "Device removed");
  nav.time.advance(std::chrono::milliseconds(1));
  QCoreApplication::processEvents();
  // At 5000 ms the timer asks for deletion. Only sending the deferred deletes actually removes the
  // snack.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(tvSnackShown(page), nullptr);
}

TEST_F(TvSnackTest, ASecondSnackReplacesTheFirstAtOnce) {
  showTvSnack(page, "First");
  nav.time.advance(std::chrono::milliseconds(3000));
  showTvSnack(page, "Second");
  EXPECT_EQ(shownText(), "Second");
  // The first snack is hidden and loses its name at once, so only one child still carries the
  // name, even before its deletion has run.
  EXPECT_EQ(nav.navigator.findChildren<QLabel*>("tv-snack").size(), 1);
  nav.time.advance(std::chrono::milliseconds(3000));
  QCoreApplication::processEvents();
  // The second snack started at 3000 ms, so at 6000 ms it has run only 3000 of its own 5000 ms.
  EXPECT_EQ(shownText(), "Second") << "its own five seconds";
}

TEST_F(TvSnackTest, NothingShowsWithoutAHost) {
  QWidget alone;
  // A widget outside any navigator gets no label beneath it.
  showTvSnack(&alone, "Nobody sees this");
  EXPECT_EQ(tvSnackShown(&alone), nullptr);
  EXPECT_TRUE(alone.findChildren<QLabel*>().isEmpty());
}

}  // namespace
}  // namespace ostrel::ui
