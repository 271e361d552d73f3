// Screenshots of the cartoon style's buttons on the page colour, light and
// dark: each button enabled, disabled and busy.
#include <gtest/gtest.h>

#include <QLabel>
#include <QVBoxLayout>

#include "ui/foundation/platform_look.h"
#include "ui/foundation/testing/build_assets.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/foundation/testing/screenshot.h"
#include "ui/theme/toon_buttons.h"
#include "ui/theme/toon_style.h"
#include "ui/theme/widget_looks.h"

namespace ostrel::ui {
namespace {

class ToonScreenshotTest : public testing::QtAppTest {
 protected:
  // SetUp points asset loading at the build folder. TearDown refreshes the shared PlatformLook.
  void SetUp() override { testing::useBuildAssetFolder(); }
  void TearDown() override { PlatformLook::refresh(); }
};

// Every button in its three states, on the palette's page.
void shootButtons(bool dark, const QString& name) {
  const ToonPalette palette(dark);
  // On a 420 × 720 screen the shorter side is below 600, so the width used is 420 and k = 420/440
  // ≈ 0.955. The mint height is therefore about 0.955·64 ≈ 61.1, and the outline minimum height
  // about 0.955·52 ≈ 49.6.
  const ToonMetrics m(QSizeF(420, 720));
  QWidget page;
  // The theme gives the page its palette colour as a filled background, so the shot shows each
  // button on its real page colour.
  applyToonTheme(&page, palette);
  auto* column = new QVBoxLayout(&page);
  column->setContentsMargins(20, 16, 20, 16);
  column->setSpacing(6);
  auto caption = [&](const QString& text) {
    auto* label = plainLabel(&page, "caption", QStringLiteral("color:%1;").arg(cssColor(palette.muted())));
    label->setFont(toonFont(m.legal(), QFont::Bold));
    label->setText(text);
    column->addWidget(label);
  };
  // Buttons with `act` are enabled; those given an empty action are disabled.
  const auto act = [] {};
  caption("Mint: enabled, disabled, busy");
  column->addWidget(new ToonMintButton({.label = "Start protection", .action = act, .fontSize = m.panelButton(),
                                        .minHeight = m.buttonHeight(), .radius = 20}));
  column->addWidget(new ToonMintButton({.label = "Start protection", .action = {}, .fontSize = m.panelButton(),
                                        .minHeight = m.buttonHeight(), .radius = 20}));
  // The busy rows also lack an action, so they show the spinner on a disabled button.
  column->addWidget(new ToonMintButton({.label = "Connecting", .action = {}, .fontSize = m.panelButton(),
                                        .minHeight = m.buttonHeight(), .radius = 20, .busy = true}));
  caption("Outline: enabled with an icon, disabled, busy");
  // The outline label size is the small text size scaled by 16/14, following small() under any
  // text scale.
  column->addWidget(new ToonOutlineButton({.label = "Sign in by e-mail", .action = act, .palette = palette,
                                           .fontSize = m.small() * 16 / 14, .icon = Icon::mail,
                                           .minHeight = m.kk(1.1) * 52}));
  column->addWidget(new ToonOutlineButton({.label = "Sign in by e-mail", .action = {}, .palette = palette,
                                           .fontSize = m.small() * 16 / 14, .icon = Icon::mail,
                                           .minHeight = m.kk(1.1) * 52}));
  column->addWidget(new ToonOutlineButton({.label = "Opening Telegram", .action = {}, .palette = palette,
                                           .fontSize = m.small() * 16 / 14, .minHeight = m.kk(1.1) * 52,
                                           .busy = true}));
  caption("Ghost: enabled, disabled");
  auto* ghosts = new QHBoxLayout;
  ghosts->addWidget(new ToonGhostButton({.label = "Not now", .action = act, .colour = palette.body(), .fontSize = m.ghost()}));
  ghosts->addWidget(new ToonGhostButton({.label = "Not now", .action = {}, .colour = palette.body(), .fontSize = m.ghost()}));
  ghosts->addStretch(1);
  column->addLayout(ghosts);
  caption("Fitting text, one line");
  // A 22 px Black title limited to one line in a fixed width of 260 is shown shrunk toward its 0.6
  // floor, or cut with an ellipsis if it still does not fit.
  auto* fit = new FitText("A title far too long for a single line of this width", toonFont(22, QFont::Black), 22,
                          palette.strong(), 1);
  fit->setFixedWidth(260);
  column->addWidget(fit);
  column->addStretch(1);
  // takeScreenshot reports success as a bool, and the test expects true.
  EXPECT_TRUE(testing::takeScreenshot(page, name));
}

TEST_F(ToonScreenshotTest, ButtonsLight) { shootButtons(false, "toon-buttons-light"); }
TEST_F(ToonScreenshotTest, ButtonsDark) { shootButtons(true, "toon-buttons-dark"); }

}  // namespace
}  // namespace ostrel::ui
