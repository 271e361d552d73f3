/*
 * Checks the banner's free helpers against tables of inputs, then builds real banners in a 380 by
 * 120 window driven by a VirtualTime. show places one banner from forMessage in a fresh horizontal
 * layout on the window and processes events, so geometry is settled before the checks. The layout
 * tests find children by object name, sample pixels from a grab, send mouse clicks and advance the
 * virtual clock to step the countdown timer.
 */
#include "ui/pet/promo_banner.h"

#include <gtest/gtest.h>

#include <limits>

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>

#include "ui/foundation/testing/build_assets.h"
#include "ui/messages/testing/message_test_env.h"

namespace ostrel::ui {
namespace {

using testing::messageOf;

qint64 nowOf(const VirtualTime& time) { return time.nowSeconds(); }

TEST(PromoBannerTest, ColorFromHex) {
  const QColor fallback = QColor::fromRgba(0xFF010203);
  // The fallback is an odd colour so each row expecting 0xFF010203 proves the fallback came back;
  // "##19B895" still holds a '#' after one is removed, while "0x19B895" and "+1FF0000" are 8
  // characters that fail the digit check.
  const std::pair<const char*, QRgb> rows[] = {
      {"80FF0000", 0x80FF0000}, {"#19B895", 0xFF19B895}, {" 19b895 ", 0xFF19B895}, {"#FF22D08A", 0xFF22D08A},
      {"19#B895", 0xFF19B895},  {"red", 0xFF010203},     {"12345", 0xFF010203},    {"", 0xFF010203},
      {"##19B895", 0xFF010203}, {"0x19B895", 0xFF010203}, {"GG0000", 0xFF010203},  {"+1FF0000", 0xFF010203},
  };
  for (const auto& [text, rgba] : rows) {
    EXPECT_EQ(PromoBanner::colorFromHex(QString::fromUtf8(text), fallback).rgba(), rgba) << text;
  }
}

TEST(PromoBannerTest, CountdownsOfBannerAndDialog) {
  struct Row {
    qint64 left;
    QString banner, dialog;
  };
  const Row rows[] = {
      {90061, "через 1д 1ч", "осталось 1д 1ч"},   {86400, "через 1д 0ч", "осталось 1д 0ч"},
      {7500, "через 2ч 5мин", "осталось 2ч 5мин"}, {3661, "через 1ч 1мин", "осталось 1ч 1мин"},
      {3600, "через 1ч 0мин", "осталось 1ч 0мин"}, {61, "через 1мин 1сек", "осталось 1мин 1сек"},
      {1, "через 0мин 1сек", "осталось 0мин 1сек"}, {0, "", ""}, {-5, "", ""},
  };
  for (const Row& row : rows) {
    // Both times are offsets from a fixed now of 1000000: left 90061 is one day, hour, minute and
    // second but shows only days and hours, and 0 and -5 leave no whole second.
    EXPECT_EQ(messageCountdown(1000000 + row.left, 1000000, kBannerCountdownPrefix), row.banner) << row.left;
    EXPECT_EQ(messageCountdown(1000000 + row.left, 1000000, kDialogCountdownPrefix), row.dialog) << row.left;
  }
  // An end whose distance from now overflows 64 bits shows no countdown.
  constexpr qint64 lowest = std::numeric_limits<qint64>::min(), highest = std::numeric_limits<qint64>::max();
  // lowest minus 1000000 and highest minus -1000000 both leave the qint64 range, so the overflow
  // branch returns empty text.
  EXPECT_EQ(messageCountdown(lowest, 1000000, kBannerCountdownPrefix), "");
  EXPECT_EQ(messageCountdown(highest, -1000000, kBannerCountdownPrefix), "");
}

TEST(PromoBannerTest, IconsByName) {
  EXPECT_EQ(messageIcon("fire"), Icon::flame);
  EXPECT_EQ(messageIcon("timer"), Icon::stopwatch);
  EXPECT_EQ(messageIcon("badge"), Icon::medal);
  EXPECT_EQ(messageIcon(""), Icon::medal);
  // Matching is case-sensitive: "Fire" is not "fire" and gets the medal.
  EXPECT_EQ(messageIcon("Fire"), Icon::medal);
}

class PromoBannerLayoutTest : public testing::QtAppTest {
 protected:
  void SetUp() override { testing::useBuildAssetFolder(); }

  VirtualTime time;
  std::unique_ptr<QWidget> window = std::make_unique<QWidget>();

  PromoBanner* show(const AppMessage& message, std::function<void()> onTap = {}) {
    // The layout is installed on the shared window, so each test shows one banner through this
    // helper.
    auto* box = new QHBoxLayout(window.get());
    box->setContentsMargins(0, 0, 0, 0);
    auto* banner = PromoBanner::forMessage(message, std::move(onTap), time);
    box->addWidget(banner);
    window->resize(380, 120);
    window->show();
    // Runs the queued layout and show events, so the geometry read right after is final.
    QCoreApplication::processEvents();
    return banner;
  }
};

TEST_F(PromoBannerLayoutTest, BuiltFromAMessage) {
  int taps = 0;
  // The third gradient entry is never read, and "0000FF" parses without a '#'.
  PromoBanner* banner = show(messageOf(R"({"id":"b","title":"Sale","body":"Half price","cta_label":"Get",
      "icon":"fire","gradient":["#FF0000","0000FF","00FF00"]})"),
                             [&] { ++taps; });
  const auto& c = banner->content();
  EXPECT_EQ(c.icon, Icon::flame);
  EXPECT_EQ(c.from.rgba(), 0xFFFF0000);
  EXPECT_EQ(c.to.rgba(), 0xFF0000FF);
  EXPECT_EQ(c.ctaColor.rgba(), 0xFF1A1A2E);
  // The message has no expires_at, so no timer was made.
  EXPECT_FALSE(banner->ticking());

  // The gradient runs from the top-left to the bottom-right corner, within
  // rounded corners of 16.
  const QImage image = banner->grab().toImage();
  // Each sample sits just inside a corner arc of radius 16 at one end of the diagonal, while (0,0)
  // and (2,2) lie outside the arc and must stay transparent.
  const QColor topLeft = image.pixelColor(16, 6), bottomRight = image.pixelColor(image.width() - 17, image.height() - 7);
  EXPECT_GT(topLeft.red(), 200);
  EXPECT_LT(topLeft.blue(), 60);
  EXPECT_GT(bottomRight.blue(), 200);
  EXPECT_LT(bottomRight.red(), 60);
  EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
  EXPECT_EQ(image.pixelColor(2, 2).alpha(), 0);

  auto* icon = banner->findChild<QLabel*>("promo-icon");
  auto* title = banner->findChild<QLabel*>("promo-title");
  auto* subtitle = banner->findChild<QLabel*>("promo-subtitle");
  auto* cta = banner->findChild<PillLabel*>("promo-cta");
  EXPECT_EQ(icon->geometry().topLeft().x(), 16);
  EXPECT_EQ(icon->size(), QSize(32, 32));
  // 16 padding + 32 icon + 14 spacing.
  EXPECT_EQ(title->x(), 16 + 32 + 14);
  EXPECT_EQ(title->text(), "Sale");
  EXPECT_EQ(subtitle->text(), "Half price");
  EXPECT_EQ(subtitle->y() - (title->y() + title->height()), 2);
  EXPECT_EQ(cta->x() + cta->width(), banner->width() - 16);
  // 10 px between the column and the pill; the subtitle sits 2 px below the title.
  EXPECT_EQ(cta->x() - (title->x() + title->width()), 10);
  EXPECT_EQ(cta->text(), "Get");
  EXPECT_EQ(cta->fill(), QColor(Qt::white));
  EXPECT_EQ(cta->radius(), 20);
  EXPECT_EQ(cta->contentsMargins(), QMargins(14, 8, 14, 8));
  EXPECT_DOUBLE_EQ(testing::stylePixelSize(title), 16);
  EXPECT_EQ(title->font().weight(), QFont::Bold);
  EXPECT_NEAR(testing::stylePixelSize(subtitle), 12.5, 0.01);
  EXPECT_DOUBLE_EQ(testing::stylePixelSize(cta), 13);
  EXPECT_EQ(cta->palette().color(QPalette::WindowText).rgba(), 0xFF1A1A2E);
  EXPECT_EQ(title->palette().color(QPalette::WindowText), QColor(Qt::white));
  // The icon is drawn in white.
  const QImage drawn = icon->pixmap().toImage();
  bool white = false;
  for (int y = 0; y < drawn.height() && !white; ++y) {
    // The scan stops at the first pure white pixel.
    for (int x = 0; x < drawn.width() && !white; ++x) white = drawn.pixelColor(x, y).rgba() == 0xFFFFFFFF;
  }
  EXPECT_TRUE(white);

  // A click anywhere, the pill and the labels included.
  QTest::mouseClick(banner, Qt::LeftButton, {}, QPoint(banner->width() / 2, 4));
  QTest::mouseClick(title, Qt::LeftButton);
  QTest::mouseClick(cta, Qt::LeftButton);
  EXPECT_EQ(taps, 3);
}

TEST_F(PromoBannerLayoutTest, AHugeMessageShowsAFewLines) {
  // About 200,000 title characters and 1,200,000 body characters, all ASCII, so no surrogate pair
  // shortens the cut and the lengths match the caps exactly.
  const QString title = QStringLiteral("Sale now ").repeated(200'000 / 9);
  const QString body = QStringLiteral("Half price for you ").repeated(1'200'000 / 19);
  PromoBanner* banner = show(AppMessage::fromJson(Json{{"id", "big"}, {"title", title.toStdString()},
                                                       {"body", body.toStdString()}, {"cta_label", "Get"}}));
  auto* shownTitle = banner->findChild<QLabel*>("promo-title");
  auto* shownBody = banner->findChild<QLabel*>("promo-subtitle");
  EXPECT_EQ(shownTitle->text().size(), PromoBanner::kTitleMaxChars);
  EXPECT_EQ(shownBody->text().size(), PromoBanner::kSecondLineMaxChars);
  EXPECT_TRUE(shownBody->text().endsWith(QChar(0x2026)));
  // The capped text wraps to a bounded height at the window's width.
  EXPECT_LT(banner->heightForWidth(380), 400);
}

TEST_F(PromoBannerLayoutTest, DefaultColoursWithFewerThanTwoEntriesAndAnEmptyPill) {
  PromoBanner* banner = show(messageOf(R"({"id":"b","gradient":["#FF0000"],"icon":"timer"})"));
  EXPECT_EQ(banner->content().from.rgba(), 0xFF7B61FF);
  EXPECT_EQ(banner->content().to.rgba(), 0xFF22D08A);
  EXPECT_EQ(banner->content().icon, Icon::stopwatch);
  auto* cta = banner->findChild<PillLabel*>("promo-cta");
  EXPECT_TRUE(cta->text().isEmpty());
  EXPECT_TRUE(cta->isVisible());
  // 28 is the pill's left and right contents margins, 14 each, with no text between them.
  EXPECT_GE(cta->width(), 28);
  // This banner has no parent, so it is deleted by hand at the end.
  const auto bad = PromoBanner::forMessage(messageOf(R"({"id":"c","gradient":["nope","#00FF00"]})"), {}, time);
  EXPECT_EQ(bad->content().from.rgba(), 0xFF7B61FF);
  EXPECT_EQ(bad->content().to.rgba(), 0xFF00FF00);
  delete bad;
}

TEST_F(PromoBannerLayoutTest, CountdownTicksUntilTheBodyReturnsAndStopsWithTheBanner) {
  const qint64 now = nowOf(time);
  const auto message = AppMessage::fromJson(
      Json{{"id", "t"}, {"body", "Ends soon"}, {"data", {{"expires_at", now + 62}}}});
  PromoBanner* banner = show(message);
  auto* subtitle = banner->findChild<QLabel*>("promo-subtitle");
  EXPECT_TRUE(banner->ticking());
  EXPECT_EQ(subtitle->text(), "через 1мин 2сек");
  // Each advance fires the one-second timer: 61 s left, then 1 s after 60 more, then the body once
  // no whole second is left.
  time.advance(std::chrono::seconds(1));
  EXPECT_EQ(subtitle->text(), "через 1мин 1сек");
  time.advance(std::chrono::seconds(60));
  EXPECT_EQ(subtitle->text(), "через 0мин 1сек");
  time.advance(std::chrono::seconds(1));
  EXPECT_EQ(subtitle->text(), "Ends soon");
  const int wakeUps = time.pendingWakeUps();
  delete banner;
  // Deleting the banner must remove exactly one wake-up, the timer's.
  EXPECT_EQ(time.pendingWakeUps(), wakeUps - 1);
}

}  // namespace
}  // namespace ostrel::ui
