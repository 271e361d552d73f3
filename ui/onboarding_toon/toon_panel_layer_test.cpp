/*
 * Exercises the panel layer and its helper functions through public accessors only: the step-to-id
 * mapping, the padding and safe-bottom arithmetic, where the card sits and how tall it grows, the
 * scroll-bar choice after the card grows, how far the backdrop blur reaches, and the cross-fade
 * timings. The tests drive both animations by setting their current time directly, so each checked
 * value follows from a known `t` rather than from a running clock. One test turns reduced motion
 * on, which is why the fixture refreshes PlatformLook after every test.
 */
#include "ui/onboarding_toon/toon_panel_layer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "ui/foundation/platform_look.h"
#include "ui/foundation/testing/build_assets.h"
#include "ui/foundation/testing/find_by_key.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/l10n/app_localizations.h"
#include "ui/onboarding_toon/toon_panel_hosts.h"

namespace ostrel::ui {
namespace {

using S = OnboardingToonStep;
using testing::findByKey;

const AppLocalizations& english() { return lookupAppLocalizations({"en", {}, {}}); }

// A bare widget with only a minimum height: it has no layout and no height-for-width, so the
// layer's measure of it, the largest of size hint, minimum size hint and minimum height, is
// `height` at any width.
QWidget* block(int height, const QString& name = "block") {
  auto* widget = new QWidget;
  widget->setObjectName(name);
  widget->setMinimumHeight(height);
  return widget;
}

class ToonPanelLayerTest : public testing::QtAppTest {
 protected:
  void SetUp() override { testing::useBuildAssetFolder(); }
  // Runs after every test, including NewIdCrossFades, which sets reduced motion to true; later
  // tests must not start with it on.
  ~ToonPanelLayerTest() override { PlatformLook::refresh(); }
};

TEST_F(ToonPanelLayerTest, PanelIdOfEachStep) {
  // Steps with no case of their own in toonPanelId (protected_, done, slideVpn) fall to its
  // default and share "protected"; connecting shares "connect".
  const std::pair<S, const char*> cases[] = {
      {S::consent, "consent"},  {S::from, "from"},          {S::signIn, "signIn"},      {S::connect, "connect"},
      {S::connecting, "connect"}, {S::email, "email"},     {S::protected_, "protected"}, {S::done, "protected"},
      {S::slideVpn, "protected"},
  };
  // storedForm names the failing step in the message.
  for (const auto& [step, id] : cases) EXPECT_EQ(toonPanelId(step), id) << storedForm(step).toStdString();
}

// Traced through toonPanelPadding: "large text" has scale 1.5 > 1.35, so top = 24 + 60 = 84;
// "keyboard" has safe bottom max(20, 14) = 20, so bottom = max(12, 300 − 20 + 8) = 288 and top =
// 24 + 12 = 36; "small keyboard" gives 10 − 20 + 8 = −2, raised to 12, while the top stays 36
// because any inset above zero counts as a keyboard.
TEST_F(ToonPanelLayerTest, PaddingLeavesTheClipItsRoom) {
  const struct {
    const char* name;
    ToonMetrics metrics;
    double keyboard;
    QMarginsF padding;
  } cases[] = {
      {"phone", ToonMetrics(QSizeF(420, 720), QMarginsF(0, 24, 0, 0)), 0,
       QMarginsF(12, 0.45 * ToonMetrics(QSizeF(420, 720), QMarginsF(0, 24, 0, 0)).clipHeight(), 12, 12)},
      {"large text", ToonMetrics(QSizeF(420, 720), QMarginsF(0, 24, 0, 0), 1.5), 0, QMarginsF(12, 84, 12, 12)},
      {"keyboard", ToonMetrics(QSizeF(420, 720), QMarginsF(0, 24, 0, 20)), 300, QMarginsF(12, 36, 12, 288)},
      {"small keyboard", ToonMetrics(QSizeF(420, 720), QMarginsF(0, 24, 0, 20)), 10, QMarginsF(12, 36, 12, 12)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(toonPanelPadding(c.metrics, c.keyboard), c.padding) << c.name;
  }
  // A bottom view padding under 14 is raised to 14, so 14 + 4 = 18; a padding of 30 gives 30 + 4 =
  // 34.
  EXPECT_DOUBLE_EQ(toonPanelSafeBottom(ToonMetrics(QSizeF(420, 720))), 18);
  EXPECT_DOUBLE_EQ(toonPanelSafeBottom(ToonMetrics(QSizeF(420, 720), QMarginsF(0, 0, 0, 30))), 34);
}

TEST_F(ToonPanelLayerTest, CardSitsAtTheBottomAndGrowsWithItsContent) {
  const ToonMetrics m(QSizeF(420, 720));
  ToonPanelLayer layer({.metrics = m}, "consent", block(200));
  layer.resize(420, 720);
  layer.show();
  QWidget* card = layer.card();
  EXPECT_EQ(card->objectName(), "toon-panel-card");
  // QRect's bottom is inclusive, hence + 1; the card ends 12 above the layer's bottom and is 420 −
  // 2 × 12 = 396 wide.
  EXPECT_EQ(card->geometry().bottom() + 1, 720 - 12);
  EXPECT_EQ(card->geometry().left(), 12);
  EXPECT_EQ(card->width(), 420 - 24);
  // kInner 20 above the content, 200 of content, safe bottom 18 below it: 238, which is less than
  // the room, so the room does not cap it.
  EXPECT_NEAR(card->height(), 20 + 200 + 18, 1);
  ASSERT_NE(findByKey<QScrollArea>(&layer, "toon-panel-consent"), nullptr);

  // Taller content than the room: the card stops at the top padding and the content scrolls.
  layer.setContent("consent", block(2000));
  // Same id, so the content is only replaced and the height animates; jumping to the end puts the
  // card at min(room, 20 + 2000 + 18) = room, so its top meets the top padding.
  layer.heightAnimation()->setCurrentTime(ToonPanelLayer::kHeightMs);
  EXPECT_EQ(layer.heightAnimation()->duration(), 320);
  EXPECT_NEAR(card->geometry().top(), 0.45 * m.clipHeight(), 1);
}

// Text that takes one line more when narrowed by a scroll bar's width.
class WrapsWhenNarrowed final : public QWidget {
 public:
  // At `fullWidth` or wider it asks for 300, narrower for 330, like a line of text that wraps once
  // more when a bar takes width.
  explicit WrapsWhenNarrowed(int fullWidth) : _fullWidth(fullWidth) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return width >= _fullWidth ? 300 : 330; }
  QSize sizeHint() const override { return {_fullWidth, 300}; }

 private:
  int _fullWidth;
};

// Shown short first (a bar comes), then with room for all of it: the bar
// goes, the content keeps the card's full width and shows whole.
TEST_F(ToonPanelLayerTest, ContentThatFitsShowsWholeAfterTheCardGrew) {
  const ToonMetrics m(QSizeF(420, 720));
  // The width inside the card: 420 − 2 × 12 padding − 2 × kInner 20 = 356.
  const int inner = 420 - 24 - 2 * static_cast<int>(ToonPanelLayer::kInner);
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(new WrapsWhenNarrowed(inner));
  column->addWidget(block(60, "last"));
  ToonPanelLayer layer({.metrics = m}, "consent", body);
  layer.resize(420, 560);
  layer.show();
  auto* scroll = findByKey<QScrollArea>(&layer, "toon-panel-consent");
  ASSERT_NE(scroll, nullptr);
  // At height 560 the content does not fit under the top padding, so the bar policy is as-needed
  // and Qt shows the bar.
  ASSERT_TRUE(scroll->verticalScrollBar()->isVisible()) << "short: it scrolls";
  layer.resize(420, 1000);
  // Ends any height animation so the card stands at its final height, and processEvents delivers
  // the layout and bar updates the resize posted.
  layer.heightAnimation()->setCurrentTime(ToonPanelLayer::kHeightMs);
  QCoreApplication::processEvents();
  EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
  // A viewport as wide as 356 means no bar takes room, so the text is back to its 300-high form.
  EXPECT_EQ(scroll->viewport()->width(), inner);
  QWidget* last = findByKey<QWidget>(&layer, "last");
  // The last block's rectangle in viewport coordinates, to compare with the visible area.
  const QRect shown = QRect(last->mapTo(scroll->viewport(), QPoint()), last->size());
  EXPECT_TRUE(scroll->viewport()->rect().contains(shown)) << "the last one whole, not cut at the card's bottom";
}

// The card blurs only the part of the backdrop that lies under it, in its
// place: a backdrop wholly above the card leaves the card plain, and one that
// reaches into its top leaves the card's bottom plain.
TEST_F(ToonPanelLayerTest, CardBlursOnlyTheBackdropUnderIt) {
  // Builds a 420 × 720 window with a red backdrop of the given height at the top and a full-size
  // layer, and returns the colours 20 px inside the card's top and bottom at its centre column.
  const auto cardPixels = [](int backdropHeight, bool withBackdrop) {
    QWidget window;
    window.resize(420, 720);
    auto* backdrop = new QWidget(&window);
    backdrop->setAutoFillBackground(true);
    QPalette red = backdrop->palette();
    red.setColor(QPalette::Window, Qt::red);
    backdrop->setPalette(red);
    backdrop->setGeometry(0, 0, 420, backdropHeight);
    auto* layer = new ToonPanelLayer({.metrics = ToonMetrics(QSizeF(420, 720))}, "consent", block(200), &window);
    layer->setGeometry(window.rect());
    if (withBackdrop) layer->setBackdrop(backdrop);
    window.show();
    // The layer fills the window from its origin, so the card's geometry is also in window
    // coordinates.
    const QRect card = layer->card()->geometry();
    const QImage picture = window.grab().toImage();
    return std::pair(picture.pixelColor(card.center().x(), card.top() + 20),
                     picture.pixelColor(card.center().x(), card.bottom() - 20));
  };
  const auto [plainTop, plainBottom] = cardPixels(300, false);
  const auto [aboveTop, aboveBottom] = cardPixels(300, true);
  EXPECT_EQ(aboveTop, plainTop) << "nothing under the card, nothing blurred in";
  EXPECT_EQ(aboveBottom, plainBottom);
  // The card's top is 720 − 12 − 238 = 470; a backdrop 530 high covers its top 60 px, so the
  // sample at top + 20 falls on it and the one at bottom − 20 does not.
  const auto [reachingTop, reachingBottom] = cardPixels(720 - 12 - 238 + 60, true);
  EXPECT_NE(reachingTop, plainTop) << "the backdrop under the card's top shows through";
  EXPECT_EQ(reachingBottom, plainBottom) << "and only there";
}

TEST_F(ToonPanelLayerTest, NewIdCrossFades) {
  ToonPanelLayer layer({}, "consent", block(100, "old"));
  layer.resize(420, 720);
  layer.show();
  // A new id, so the old content becomes leaving and the switch starts with duration kSwitchMs.
  layer.setContent("from", block(100, "new"));
  QVariantAnimation* fade = layer.switchAnimation();
  EXPECT_EQ(fade->duration(), 320);
  ASSERT_NE(findByKey<QScrollArea>(&layer, "toon-panel-from"), nullptr);
  ASSERT_NE(layer.leaving(), nullptr);
  EXPECT_EQ(layer.leaving()->objectName(), "toon-panel-consent");
  const struct {
    int ms;
    double in, out;
  } moments[] = {{0, 0, 1}, {96, 0, 0.25}, {128, -1, 0}};
  for (const auto& at : moments) {
    fade->setCurrentTime(at.ms);
    if (at.in >= 0) {
      EXPECT_NEAR(layer.incomingOpacity(), at.in, 1e-6) << at.ms;
    }
    EXPECT_NEAR(layer.outgoingOpacity(), at.out, 1e-6) << at.ms;
  }
  fade->setCurrentTime(96);
  // At 0.25 opacity the shift is 0.08 × height × 0.75 = 0.06 × height.
  EXPECT_GT(layer.outgoingShift(), 0) << "slides by up to 8 % of its height";
  EXPECT_LE(layer.outgoingShift(), 0.08 * layer.leaving()->height() + 1e-9);
  // Reaching the end finishes the animation, which clears leaving and schedules its deletion;
  // processEvents runs that deferred delete.
  fade->setCurrentTime(320);
  EXPECT_DOUBLE_EQ(layer.incomingOpacity(), 1);
  QCoreApplication::processEvents();
  EXPECT_EQ(layer.leaving(), nullptr) << "the old content goes once faded";

  // With reduced motion the switch takes kSwitchReducedMs and the incoming content never slides.
  PlatformLook::reducedMotion().setValue(true);
  layer.setContent("connect", block(100));
  EXPECT_EQ(layer.switchAnimation()->duration(), 300);
  layer.switchAnimation()->setCurrentTime(100);
  EXPECT_DOUBLE_EQ(layer.incomingShift(), 0);
}

TEST_F(ToonPanelLayerTest, SignInPanelTitlesTheHostsForm) {
  ToonMetrics seen(QSizeF(1, 1));
  QWidget* panel = toonSignInPanel(english(), ToonPalette(), ToonMetrics(QSizeF(420, 720)),
                                   [&](QWidget* parent, const ToonMetrics& m) {
                                     seen = m;
                                     auto* form = new QLabel("fake form", parent);
                                     form->setObjectName("fake-sign-in");
                                     return form;
                                   });
  // The panel has no parent here; the unique_ptr deletes it at the end.
  std::unique_ptr<QWidget> owner(panel);
  EXPECT_EQ(findByKey<QLabel>(panel, "toon-title")->text(), "Sign in and connect");
  EXPECT_EQ(findByKey<QLabel>(panel, "toon-body")->text(), "Your plan and settings on all your devices.");
  EXPECT_NE(findByKey<QLabel>(panel, "fake-sign-in"), nullptr);
  // The metrics reach the form factory with the design width they were built with.
  EXPECT_DOUBLE_EQ(seen.designWidth(), 420);
}

TEST_F(ToonPanelLayerTest, DecisionsBecomeJson) {
  // The expected object lists its keys in a different order than the input, so the check compares
  // JSON values, not key order.
  EXPECT_EQ(toonEventJson({{"action", "accepted"}, {"known", true}, {"count", 2}, {"share", 0.5}}),
            Json::parse(R"({"action":"accepted","count":2,"known":true,"share":0.5})"));
}

}  // namespace
}  // namespace ostrel::ui
