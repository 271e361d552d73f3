// Screenshots of what the cartoon onboarding shows below its clip, composed
// as the screen places it: the clip's poster at the top, then the slide
// layer or the panel layer with its frosted card.
#include <gtest/gtest.h>

#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "ui/foundation/platform_look.h"
#include "ui/foundation/testing/build_assets.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/foundation/testing/screenshot.h"
#include "ui/l10n/app_localizations.h"
#include "ui/onboarding_toon/onboarding_network_line.h"
#include "ui/onboarding_toon/testing/fake_toon_loop.h"
#include "ui/onboarding_toon/toon_clip_stage.h"
#include "ui/onboarding_toon/toon_connecting_panel.h"
#include "ui/onboarding_toon/toon_from_panel.h"
#include "ui/onboarding_toon/toon_net_line.h"
#include "ui/onboarding_toon/toon_panel_hosts.h"
#include "ui/onboarding_toon/toon_panel_layer.h"
#include "ui/onboarding_toon/toon_slide_gags.h"
#include "ui/onboarding_toon/toon_slide_layer.h"
#include "ui/settings/testing/scoped_app_language.h"
#include "ui/theme/toon_buttons.h"

namespace ostrel::ui {
namespace {

using namespace std::chrono_literals;
using S = OnboardingToonStep;

// The English catalogue, picked by language code alone.
const AppLocalizations& english() { return lookupAppLocalizations({"en", {}, {}}); }

// The page: its background, and the fade that melts the clip's foot into it.
class Page final : public QWidget {
 public:
  // Themes the page with the palette before any child is added.
  explicit Page(ToonPalette palette) : _palette(palette) { applyToonTheme(this, palette); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), _palette.page());
  }

 private:
  ToonPalette _palette;
};

class Fade final : public QWidget {
 public:
  Fade(ToonPalette palette, double clipHeight, double k, QWidget* parent)
      : QWidget(parent), _palette(palette), _clip(clipHeight), _k(k) {
    // Lets mouse events pass through to the clip and the layers beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // The fade starts 100·k above the clip's foot and runs for 61·k: with a clip height of 300 and
    // k of 1 it goes from clear at 200 to opaque at 261. The start is clamped at 0 for short
    // clips.
    const double top = std::max(0.0, _clip - 100 * _k);
    QLinearGradient gradient(0, top, 0, top + 61 * _k);
    QColor clear = _palette.page();
    clear.setAlpha(0);
    gradient.setColorAt(0, clear);
    gradient.setColorAt(1, _palette.page());
    painter.fillRect(QRectF(0, top, width(), 61 * _k), gradient);
    // Solid page colour from the end of the gradient downward hides the rest of the clip.
    painter.fillRect(QRectF(0, top + 61 * _k, width(), height()), _palette.page());
  }

 private:
  ToonPalette _palette;
  double _clip, _k;
};

class ToonContentScreenshotTest : public testing::QtAppTest {
 protected:
  void SetUp() override { testing::useBuildAssetFolder(); }
  // Refreshes the platform look when the fixture is destroyed.
  ~ToonContentScreenshotTest() override { PlatformLook::refresh(); }

  // A page with the clip of `step` (its poster) above a fade.
  std::unique_ptr<Page> page(ToonPalette palette, const ToonMetrics& m, S step) {
    auto result = std::make_unique<Page>(palette);
    // With reduced motion and no upcoming clips, the stage holds a still poster; the fake loop
    // factory supplies the clip.
    auto* stage = new ToonClipStage({.clip = toonClipFor(step), .upcoming = {}, .dark = palette.dark(), .reducedMotion = true},
                                    time, loops.factory(), result.get());
    // The stage gets only the clip's height at the top, while the fade covers the full 420×720
    // page.
    stage->setGeometry(0, 0, 420, qRound(m.clipHeight()));
    (new Fade(palette, m.clipHeight(), m.k(), result.get()))->setGeometry(0, 0, 420, 720);
    return result;
  }

  void slide(ToonPalette palette, S step, const QString& name, bool leaving = false) {
    // The slide list for "RU"; the step passed in must be one of these four.
    const QList<S> four = slides(QString("RU"));
    ToonSlideRoom room;
    const ToonMetrics base(QSizeF(420, 720));
    // Slide room is measured over all four slides in English, so every shot in the set uses the
    // same layout.
    const ToonMetrics m = base.withSlideRoom(room.measure(english(), four, base, Qt::LeftToRight));
    auto shown = page(palette, m, step);
    // The step before this one; the first slide has none, so it serves as its own previous.
    const S previous = step == S::slideVpn ? S::slideVpn : four[four.indexOf(step) - 1];
    auto* layer = new ToonSlideLayer(english(), {.palette = palette, .metrics = m, .slides = four,
                                                 .step = leaving ? previous : step, .onNext = [] {}},
                                     time, shown.get());
    layer->setGeometry(0, 0, 420, 720);
    // A leaving shot starts on the previous slide, switches to step, then freezes the offset at
    // 120 ms and the opacity at 80 ms to capture the transition midway.
    if (leaving) {
      layer->setStep(step, previous);
      layer->offsetAnimation()->setCurrentTime(120);
      layer->opacityAnimation()->setCurrentTime(80);
    }
    // English stays the app language for the page until the screenshot is taken.
    testing::ScopedAppLanguage language(shown.get(), {"en", {}, {}});
    EXPECT_TRUE(testing::takeScreenshot(*shown, name));
  }

  void panel(ToonPalette palette, S step, QWidget* content, const QString& name) {
    const ToonMetrics m(QSizeF(420, 720));
    auto shown = page(palette, m, step);
    // The panel id is derived from the step, and the layer places the given content on its card.
    auto* layer = new ToonPanelLayer({.palette = palette, .metrics = m}, toonPanelId(step), content, shown.get());
    layer->setGeometry(0, 0, 420, 720);
    testing::ScopedAppLanguage language(shown.get(), {"en", {}, {}});
    EXPECT_TRUE(testing::takeScreenshot(*shown, name));
  }

  QWidget* fromWithLine(ToonPalette palette, const std::optional<CheckupSummary>& summary, bool running) {
    // Builds the line's state, then its widget with English text at scale 1.0, and puts it into a
    // From panel for DE, signed in.
    const OnboardingNetworkLine line(running, summary);
    auto* net = new ToonNetLine(line, netText(english(), line, summary), palette, 1.0, time);
    return new ToonFromPanel(english(), {.palette = palette, .networkLine = net, .country = "DE", .signedIn = true,
                                         .onPick = [] {}, .onContinue = [] {}});
  }

  VirtualTime time;
  testing::FakeToonLoops loops;
};

TEST_F(ToonContentScreenshotTest, Slides) {
  const std::pair<S, const char*> shots[] = {{S::slideVpn, "toon-slide-1"},
                                             {S::slideHub, "toon-slide-2"},
                                             {S::slideSplit, "toon-slide-3"},
                                             {S::slideWifi, "toon-slide-4"}};
  // Each slide in the light palette, then one dark slide and one mid-transition shot.
  for (const auto& [step, name] : shots) slide(ToonPalette(false), step, name);
  slide(ToonPalette(true), S::slideVpn, "toon-slide-1-dark");
  slide(ToonPalette(false), S::slideHub, "toon-slide-swap-leaving", true);
}

TEST_F(ToonContentScreenshotTest, Panels) {
  const ToonPalette light(false), dark(true);
  const ToonMetrics m(QSizeF(420, 720));
  panel(light, S::signIn,
        toonSignInPanel(english(), light, m,
                        [](QWidget* parent, const ToonMetrics& metrics) {
                          // Stands in for the sign-in screen's panel form.
                          auto* form = new QWidget(parent);
                          auto* column = new QVBoxLayout(form);
                          column->setContentsMargins(0, 0, 0, 0);
                          column->addWidget(new ToonMintButton({.label = english().continueTelegram(),
                                                                .action = [] {}, .fontSize = metrics.panelButton(),
                                                                .minHeight = metrics.kk(1.1) * 64}));
                          column->addWidget(new ToonOutlineButton(
                              {.label = english().loginEmail(), .action = [] {}, .palette = ToonPalette(false)}));
                          return form;
                        }),
        "toon-panel-signin");
  panel(light, S::connecting,
        new ToonConnectingPanel(english(), {.palette = light, .metrics = m, .stage = 1, .progress = 0.55,
                                            .onLater = [] {}}),
        "toon-panel-connecting-stage-1");
  panel(dark, S::connecting,
        new ToonConnectingPanel(english(), {.palette = dark, .metrics = m, .stage = 1, .progress = 0.55,
                                            .onLater = [] {}}),
        "toon-panel-connecting-stage-1-dark");
  // No summary and still running: the network line shows the checking state.
  panel(light, S::from, fromWithLine(light, std::nullopt, true), "toon-network-checking");
  // An open Wi-Fi network and an unexpected HTTPS issuer, summarized with fixed durations and a
  // fixed wall-clock time, so the alarm shots come out the same on every run.
  const std::optional<CheckupSummary> open = CheckupSummary(CheckupReport::summarize(
      {CheckResult(CheckId::network, CheckStatus::ok, CheckReason::networkWifi),
       CheckResult(CheckId::wifi, CheckStatus::risk, CheckReason::wifiOpen, {{"ssid", "Cafe"}}),
       CheckResult(CheckId::https, CheckStatus::risk, CheckReason::httpsUnexpectedIssuer)},
      8s, WallClock::time_point(1'000'000s), false));
  // Not running, with a risky summary, gives the alarm state, shot in light and then in dark.
  panel(light, S::from, fromWithLine(light, open, false), "toon-network-alarm");
  panel(dark, S::from, fromWithLine(dark, open, false), "toon-network-alarm-dark");
}

}  // namespace
}  // namespace ostrel::ui
