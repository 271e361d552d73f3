/*
 * Checks the cartoon style's layout measures, palettes, theme and heading label against fixed
 * numbers. The measures are traced from screen size, bottom inset, text scale and slide room to
 * each value. A 1000 × 800 screen, for example, has a shortest side of 800, so its design width is
 * 560 and k is 560 / 440. The palette tests set the platform brightness and compare equality,
 * hashing and every colour of both variants. The theme tests follow the palette into a QPalette, a
 * style sheet and a widget.
 */
#include "ui/theme/toon_style.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QLabel>
#include <QSet>
#include <QWidget>

#include "ui/foundation/platform_look.h"
#include "ui/foundation/testing/qt_app.h"

namespace ostrel::ui {
namespace {

class ToonStyleTest : public testing::QtAppTest {
 protected:
  // The tests below set the platform's text scale and brightness, so the look is refreshed after
  // each test and the next one does not start from these values.
  ~ToonStyleTest() override { PlatformLook::refresh(); }
};

TEST_F(ToonStyleTest, MetricsScaleWithTheDesignWidthAndTextScale) {
  struct Case {
    const char* name;
    QSizeF screen;
    double bottom, t, slideRoom;
    // A plain function pointer, which each captureless lambda in the table converts to.
    double (*getter)(const ToonMetrics&);
    double expected;
  };
  // Traced examples: buttonHeight 70.4 is 64 × 1.1, not 64 × 560/440, and the phone's 390-wide
  // screen gives 64 × 390/440. The bubble uses 16 × k held between 0.9 and 1.1, so width 300 (k ≈
  // 0.68) gives 14.4. The clip height lies between 0.4 × 800 = 320 and 0.628 × 800 = 502.4, and
  // within those bounds slide room 400 decides. Width 0 still gives k = 1/440, not 0.
  const Case cases[] = {
      {"wide screen: w", {1000, 800}, 0, 1, 0, [](const ToonMetrics& m) { return m.designWidth(); }, 560},
      {"wide screen: k", {1000, 800}, 0, 1, 0, [](const ToonMetrics& m) { return m.k(); }, 560.0 / 440},
      {"buttonHeight", {1000, 800}, 0, 1, 0, [](const ToonMetrics& m) { return m.buttonHeight(); }, 70.4},
      {"panelButton", {1000, 800}, 0, 1, 0, [](const ToonMetrics& m) { return m.panelButton(); }, 22},
      {"button", {1000, 800}, 0, 1, 0, [](const ToonMetrics& m) { return m.button(); }, 23.1},
      {"panelBody", {1000, 800}, 0, 1, 0, [](const ToonMetrics& m) { return m.panelBody(); }, 19.8},
      {"panelTitle(30)", {1000, 800}, 0, 1, 0, [](const ToonMetrics& m) { return m.panelTitle(30); }, 33},
      {"title", {1000, 800}, 0, 1, 0, [](const ToonMetrics& m) { return m.title(); }, 50.6},
      {"slideNextHeight", {1000, 800}, 0, 1, 0, [](const ToonMetrics& m) { return m.slideNextHeight(); }, 72.6},
      {"slideBottomGap, no inset", {1000, 800}, 0, 1, 0, [](const ToonMetrics& m) { return m.slideBottomGap(); }, 32},
      {"slideBottomGap, inset 5", {1000, 800}, 5, 1, 0, [](const ToonMetrics& m) { return m.slideBottomGap(); }, 32},
      {"slideBottomGap, inset 34", {1000, 800}, 34, 1, 0, [](const ToonMetrics& m) { return m.slideBottomGap(); }, 54},
      {"phone: w", {390, 844}, 0, 1, 0, [](const ToonMetrics& m) { return m.designWidth(); }, 390},
      {"phone: buttonHeight", {390, 844}, 0, 1, 0, [](const ToonMetrics& m) { return m.buttonHeight(); }, 390.0 / 440 * 64},
      {"width 0: k", {0, 800}, 0, 1, 0, [](const ToonMetrics& m) { return m.k(); }, 1.0 / 440},
      {"t 1.5: panelButton capped", {1000, 800}, 0, 1.5, 0, [](const ToonMetrics& m) { return m.panelButton(); }, 28},
      {"t 1.5: clip 0.4 H", {1000, 800}, 0, 1.5, 400, [](const ToonMetrics& m) { return m.clipHeight(); }, 320},
      {"t 1.35: room decides", {1000, 800}, 0, 1.35, 400, [](const ToonMetrics& m) { return m.clipHeight(); }, 400},
      {"room 0: 0.628 H", {1000, 800}, 0, 1, 0, [](const ToonMetrics& m) { return m.clipHeight(); }, 502.4},
      {"room 400", {1000, 800}, 0, 1, 400, [](const ToonMetrics& m) { return m.clipHeight(); }, 400},
      {"room 600: at least 0.4 H", {1000, 800}, 0, 1, 600, [](const ToonMetrics& m) { return m.clipHeight(); }, 320},
      {"room 100: at most 0.628 H", {1000, 800}, 0, 1, 100, [](const ToonMetrics& m) { return m.clipHeight(); }, 502.4},
      {"bubble clamps k to 1.1", {1000, 800}, 0, 1, 0, [](const ToonMetrics& m) { return m.bubble(); }, 17.6},
      {"bubble clamps k to 0.9", {300, 800}, 0, 1, 0, [](const ToonMetrics& m) { return m.bubble(); }, 14.4},
      {"legal capped at 21", {390, 844}, 0, 2, 0, [](const ToonMetrics& m) { return m.legal(); }, 21},
      {"slideChrome", {440, 800}, 0, 1, 0, [](const ToonMetrics& m) { return m.slideChrome(); }, 66 + 32 - 14},
  };
  for (const Case& c : cases) {
    // Only the bottom inset varies; the slide room is added afterwards, as a layout does once it
    // knows the room.
    const ToonMetrics m = ToonMetrics({c.screen}, QMarginsF(0, 0, 0, c.bottom), c.t).withSlideRoom(c.slideRoom);
    // The expected values come from double arithmetic (560.0 / 440, 0.628 × 800), so they are
    // compared within 1e-9 rather than exactly.
    EXPECT_NEAR(c.getter(m), c.expected, 1e-9) << c.name;
  }
}

TEST_F(ToonStyleTest, MetricsOfAViewReadTheTextScaleAndViewPadding) {
  PlatformLook::textScale().setValue(1.5);
  QWidget host;
  // The padding is set on the host and read through the inner widget, so `of` must find it on the
  // nearest ancestor that sets it.
  host.setProperty("toonViewPadding", QVariant::fromValue(QMarginsF(0, 20, 0, 34)));
  QWidget inner(&host);
  const ToonMetrics m = ToonMetrics::of(&inner, QSizeF(420, 720));
  EXPECT_EQ(m.textScale(), 1.5);
  EXPECT_EQ(m.viewPadding().bottom(), 34);
  EXPECT_EQ(m.slideRoom(), 0);
  EXPECT_EQ(m.withSlideRoom(300).slideRoom(), 300);
  // With no context there is no ancestor, and the padding is empty.
  EXPECT_EQ(ToonMetrics::of(nullptr, QSizeF(420, 720)).viewPadding(), QMarginsF());
}

TEST_F(ToonStyleTest, PalettesOfOneBrightnessAreEqual) {
  PlatformLook::brightness().setValue(PlatformBrightness::dark);
  const ToonPalette a = ToonPalette::of(nullptr), b = ToonPalette::of(nullptr);
  EXPECT_TRUE(a.dark());
  EXPECT_EQ(a, b);
  // Equal palettes must hash equally, or a QSet below could hold both.
  EXPECT_EQ(qHash(a), qHash(b));
  PlatformLook::brightness().setValue(PlatformBrightness::light);
  const ToonPalette light = ToonPalette::of(nullptr);
  EXPECT_FALSE(light.dark());
  EXPECT_NE(light, a);
  // The two dark palettes are one entry, and the light one is the second.
  EXPECT_EQ(QSet<ToonPalette>({a, b, light}).size(), 2);
}

TEST_F(ToonStyleTest, ColoursOfEachVariant) {
  struct Case {
    const char* role;
    // A pointer to a const member function, so one table row calls the same colour on both
    // variants.
    QColor (ToonPalette::*colour)() const;
    QRgb light, dark;
  };
  const Case cases[] = {
      {"accent", &ToonPalette::accent, 0xFF3FD1C4, 0xFF3FD1C4},
      {"ink", &ToonPalette::ink, 0xFF1C2237, 0xFF1C2237},
      {"primary", &ToonPalette::primary, 0xFF0F6E67, 0xFF3FD1C4},
      {"onPrimary", &ToonPalette::onPrimary, 0xFFFFFFFF, 0xFF1C2237},
      {"page", &ToonPalette::page, 0xFFFFF7EC, 0xFF141A2E},
      {"surface", &ToonPalette::surface, 0xFFFFFAF3, 0xFF161B30},
      {"strong", &ToonPalette::strong, 0xFF14181F, 0xFFFFFFFF},
      {"body", &ToonPalette::body, 0xFF2F3542, 0xFFD5DAEC},
      {"muted", &ToonPalette::muted, 0xFF555C70, 0xFFAAB1CA},
      {"error", &ToonPalette::error, 0xFFB33E27, 0xFFF07A60},
  };
  for (const Case& c : cases) {
    // The whole ARGB value is compared, alpha included.
    EXPECT_EQ((ToonPalette(false).*c.colour)().rgba(), c.light) << c.role;
    EXPECT_EQ((ToonPalette(true).*c.colour)().rgba(), c.dark) << c.role;
  }
}

TEST_F(ToonStyleTest, ThemeCarriesThePaletteToTheStockControls) {
  for (const bool dark : {false, true}) {
    const ToonPalette palette(dark);
    const ToonTheme theme = toonThemeData(palette);
    EXPECT_EQ(theme.palette.color(QPalette::Window), palette.page()) << dark;
    EXPECT_EQ(theme.palette.color(QPalette::Text), palette.strong()) << dark;
    EXPECT_EQ(theme.palette.color(QPalette::Highlight), palette.primary()) << dark;
    // The style sheet must write colours in the same "#AARRGGBB" form that name(HexArgb) gives.
    EXPECT_TRUE(theme.styleSheet.contains(palette.accent().name(QColor::HexArgb))) << dark;
    EXPECT_TRUE(theme.styleSheet.contains(palette.surface().name(QColor::HexArgb))) << dark;
    // Any '%' left over would be an unreplaced argument.
    EXPECT_FALSE(theme.styleSheet.contains(u'%')) << "every placeholder is replaced";
  }
  QWidget root;
  applyToonTheme(&root, ToonPalette(true));
  EXPECT_EQ(root.palette().color(QPalette::Window).rgba(), 0xFF141A2Eu);
  // Without an auto-filled background the root would not paint the page colour it was given.
  EXPECT_TRUE(root.autoFillBackground());
}

TEST_F(ToonStyleTest, MarkedTitlesAreHeadingsForScreenReaders) {
  QWidget root;
  // Parented to root, so it is deleted with it.
  auto* title = new ToonHeading(&root);
  title->setText("What we collect");
  auto* plain = new QLabel("Body text", &root);
  EXPECT_EQ(title->textFormat(), Qt::PlainText);
  QAccessibleInterface* heading = QAccessible::queryAccessibleInterface(title);
  // Stops the test here, so that the lines below do not call through a null interface.
  ASSERT_NE(heading, nullptr);
  EXPECT_EQ(heading->role(), QAccessible::Heading);
  EXPECT_EQ(heading->text(QAccessible::Name), "What we collect");
  // A stock QLabel keeps its static-text role, so the heading role comes from ToonHeading alone.
  EXPECT_EQ(QAccessible::queryAccessibleInterface(plain)->role(), QAccessible::StaticText);
}

}  // namespace
}  // namespace ostrel::ui
