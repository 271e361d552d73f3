/*
 * Tests the home page's location behaviour in a fixture environment. `set` arranges a fake
 * controller, `settle` runs pending work, and a fake navigator, time source, frame scheduler,
 * preference store and analytics sink stand in for the rest. `log` records the controller and
 * support calls the page makes, and `opened` records the links handed to the launcher. The tests
 * cover each row kind and its tap, the picker sheet and its view, the ring's states and animation,
 * the switch-limit sheet with diagnostics and support, and the coach's one-time showing,
 * placement, hiding and the room it keeps. Several tests repeat under Arabic and Persian, where
 * the layout mirrors.
 */
#include "ui/pet/pet_home_location_ui.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmapCache>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocument>

#include "ui/foundation/snack_host.h"
#include "ui/pet/location_picker_list.h"
#include "ui/pet/location_picker_sheet.h"
#include "ui/pet/server_switch_ring.h"
#include "ui/theme/pet_theme.h"
#include "ui/pet/switch_coach.h"
#include "ui/pet/testing/animation_clock.h"
#include "ui/pet/testing/location_home_env.h"
#include "ui/settings/testing/scoped_app_language.h"
#include "ui/theme/bootstrap_frame.h"
#include "ui/theme/testing/right_to_left.h"

namespace ostrel::ui {
namespace {

using P = VudEdePhase;
using S = ExitCountryStatus;
using testing::geo;
using testing::offered;

class HomeLocationTest : public testing::LocationHomeEnv {
 protected:
  LocationCard* card() const { return page->location().card(); }
  // Found by the object name the constructor gives the ring.
  ServerSwitchRing* ring() const { return find<ServerSwitchRing>("pet-server-switch"); }
  bool rowShown(const char* key) const {
    auto* row = find(key);
    return row && row->isVisibleTo(page);
  }
  // Taps the panel's row and answers whether a picker sheet opened.
  bool tapRowOpensPicker() {
    // A sheet that opened is popped, so the next case starts on the home page alone.
    testing::click(card());
    settle();
    const bool opened = sheetContent() && sheetContent()->objectName() == "location-picker-sheet";
    if (opened) nav.navigator.pop();
    settle();
    return opened;
  }
  // A new screen on an installation that never showed the coach, connected
  // and arrived.
  void connectAfresh() {
    // Closing first makes the next page a new instance whose `_coachTried` is false. The
    // preference is reset before `restartSettings` so that Settings reads "not seen".
    close();
    (void)prefs->Write("serverSwitchCoachSeen", false);
    restartSettings();
    open();
    connectAndArrive();
  }
  // Connected and arrived: the coach is offered and, after the frame, shown.
  void connectAndArrive() {
    pet(false, true);
    set([](auto& c) {
      c.phaseNow = P::connected;
      c.exit = geo("Berlin", "Germany", "DE");
    });
    // Lets the coach offer run through its stored setting until it asks for a frame callback.
    QCoreApplication::processEvents();
  }
};

// Right to left the ring stands at the row's left end: the coach hangs below
// it mirrored, inside the window, its diamond over the ring.
TEST_F(HomeLocationTest, CoachHangsMirroredBelowTheRingRightToLeft) {
  applyPetTheme(&nav.navigator);
  for (const char* language : {"ar", "fa"}) {
    // 418 and 380 pixels wide: the bubble must stay inside the window at both widths.
    for (const QSize size : {QSize(418, 700), QSize(380, 600)}) {
      SCOPED_TRACE(std::string(language) + " at " + std::to_string(size.width()));
      testing::ScopedAppLanguage shown(&nav.navigator, {language, {}, {}});
      nav.navigator.resize(size);
      connectAfresh();
      // The coach waits for the next frame; `endFrame` runs that callback, which shows it.
      ASSERT_TRUE(testing::runLoopUntil([&] { return !frames.callbacks.empty(); }));
      frames.endFrame();
      SwitchCoach* coach = page->location().coach();
      ASSERT_NE(coach, nullptr);
      const QRect bubble(coach->mapTo(&nav.navigator, coach->bubbleRect().topLeft()), coach->bubbleRect().size());
      const QRect anchor(ring()->mapTo(&nav.navigator, QPoint(0, 0)), ring()->size());
      EXPECT_LT(anchor.center().x(), size.width() / 2) << "the ring at the row's left end";
      // Mirrors the left-to-right placement: the bubble's edge stands 4 px beyond the ring's, and
      // the bubble hangs 8 px below it.
      EXPECT_EQ(bubble.x(), anchor.x() - 4);
      EXPECT_EQ(bubble.y(), anchor.y() + anchor.height() + 8);
      EXPECT_GE(bubble.left(), 0);
      EXPECT_LT(bubble.right(), size.width());
      // The diamond's upper half, above the bubble, stands over the ring's centre.
      const QImage look = coach->grab().toImage();
      // The ring's centre in the coach's own coordinates; the pixel checked sits inside the
      // diamond's upper half.
      const int tipX = anchor.center().x() - coach->mapTo(&nav.navigator, QPoint(0, 0)).x();
      EXPECT_EQ(look.pixelColor(tipX, SwitchCoach::kDiamondRise / 2 + 1), QColor::fromRgba(SwitchCoach::kColor));
    }
  }
}

TEST_F(HomeLocationTest, PanelRows) {
  open();
  set([](auto& c) { c.pickerAvailable = false; });
  EXPECT_FALSE(rowShown("pet-location-pick-row"));
  EXPECT_FALSE(page->findChild<QWidget*>("pet-location-slot")->isVisibleTo(page));

  struct Case {
    const char* name;
    std::function<void(testing::FakeHomeController&)> arrange;
    QString key, flag, title, subtitle;
    bool badge, chevron, ring, opens;
  };
  // Each case arranges a fresh fake state. "DE, disconnecting" sets only the phase and still
  // expects Auto. Rows that are connecting, disconnecting or switching refuse the tap; connected
  // rows show the ring instead of the chevron.
  const Case cases[] = {
      {"auto, disconnected", [](auto&) {}, "pet-location-pick-row", "⚡", "Auto", "The most reliable connection", false,
       true, false, true},
      {"DE, disconnected", [](auto& c) { c.exitCountryNow = "DE"; }, "pet-location-pick-row", "🇩🇪", "Germany",
       "choose country", false, true, false, true},
      {"DE, connecting", [](auto& c) { c.exitCountryNow = "DE", c.phaseNow = P::connecting; }, "pet-location-pick-row",
       "🇩🇪", "Germany", "choose country", false, true, false, false},
      {"DE, disconnecting", [](auto& c) { c.phaseNow = P::disconnecting; }, "pet-location-pick-row", "⚡", "Auto",
       "The most reliable connection", false, true, false, false},
      {"DE chosen, NL served",
       [](auto& c) {
         c.phaseNow = P::connected, c.exitCountryNow = "DE", c.fallbackActive = true, c.fallbackServed = "NL";
       },
       "pet-location-row", "🇩🇪", "Germany", "temporarily via 🇳🇱 Netherlands · choose country", false, false, true, true},
      {"auto in Berlin", [](auto& c) { c.phaseNow = P::connected, c.exit = geo("Berlin", "Germany", "DE"); },
       "pet-location-row", "🇩🇪", "Germany", "Berlin · choose country", true, false, true, true},
      {"switching",
       [](auto& c) { c.phaseNow = P::connecting, c.switchingNow = true, c.exit = geo("Berlin", "Germany", "DE"); },
       "pet-location-row", "🇩🇪", "Germany", "… · choose country", true, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set(c.arrange);
    ASSERT_TRUE(rowShown(c.key.toUtf8().constData()));
    EXPECT_EQ(card()->objectName(), c.key);
    EXPECT_EQ(text(card(), "flag"), c.flag);
    EXPECT_EQ(text(card(), "title"), c.title);
    EXPECT_EQ(text(card(), "subtitle"), c.subtitle);
    EXPECT_EQ(text(card(), "badge") != "<none>", c.badge);
    EXPECT_EQ(card()->findChild<QWidget*>("chevron")->isVisibleTo(card()), c.chevron);
    EXPECT_EQ(ring()->isVisibleTo(card()), c.ring);
    EXPECT_EQ(tapRowOpensPicker(), c.opens);
  }
  // The pet in the air keeps the picker shut.
  set([](auto&) {});
  // With the pet in the air the tap opens nothing.
  pet(true, false);
  EXPECT_FALSE(tapRowOpensPicker());
}

// A subtitle that wraps ("temporarily via … · choose country" at 420 px) makes
// the card taller: its last line is not cut and it stays below the title.
TEST_F(HomeLocationTest, AWrappedSubtitleGetsItsLines) {
  applyPetTheme(&nav.navigator);  // the theme's font, as the application draws
  nav.navigator.resize(420, 720);
  nav.navigator.show();
  open();
  // One line first: the card grows when its text does.
  set([](auto& c) { c.phaseNow = P::connected, c.exit = geo("Berlin", "Germany", "DE"); });
  settle();
  set([](auto& c) {
    c.phaseNow = P::connected, c.exitCountryNow = "DE", c.fallbackActive = true, c.fallbackServed = "NL";
    c.exit = geo("Amsterdam", "Netherlands", "NL");
  });
  settle();
  auto* subtitle = card()->findChild<QLabel*>("subtitle");
  auto* title = card()->findChild<QLabel*>("title");
  ASSERT_TRUE(subtitle && title);
  const int oneLine = subtitle->fontMetrics().height();
  // More than one and a half lines means the subtitle really wraps at this width.
  ASSERT_GT(subtitle->heightForWidth(subtitle->width()), oneLine + oneLine / 2) << "the subtitle should wrap here";
  EXPECT_GE(subtitle->height(), subtitle->heightForWidth(subtitle->width()));
  // The wrapped subtitle starts below the title and ends inside the card.
  EXPECT_GE(subtitle->y(), title->geometry().bottom());
  EXPECT_LE(subtitle->geometry().bottom(), card()->height());
}

// Right to left a subtitle that opens with a Latin name ("Berlin · …" in
// Arabic) still reads from the right, the name first, as the picker's rows do.
TEST_F(HomeLocationTest, AMixedSubtitleReadsRightToLeftInArabic) {
  applyPetTheme(&nav.navigator);
  testing::showInArabic(&nav.navigator);
  nav.navigator.resize(420, 720);
  nav.navigator.show();
  open();
  set([](auto& c) { c.phaseNow = P::connected, c.exit = geo("Berlin", "Germany", "DE"); });
  settle();
  auto* subtitle = card()->findChild<QLabel*>("subtitle");
  ASSERT_NE(subtitle, nullptr);
  QTextDocument shown;
  shown.setHtml(subtitle->text());
  const QString words = shown.toPlainText();
  ASSERT_TRUE(words.contains(QStringLiteral("Berlin"))) << words.toStdString();
  EXPECT_TRUE(words.isRightToLeft()) << "a right-to-left paragraph whatever its first word";
  // Its ink ends at the reading side.
  subtitle->setStyleSheet(QStringLiteral("color:#000000;background:#ffffff;"));
  const QImage picture = subtitle->grab().toImage();
  int right = -1;
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      if (qGray(picture.pixel(x, y)) < 128) right = std::max(right, x);
    }
  }
  // The rightmost ink lies within 6 px of the label's right edge, so the text is aligned to the
  // reading side.
  EXPECT_GT(right, subtitle->width() - 6);
}

TEST_F(HomeLocationTest, PickerOpensSelectsAndFollowsTheController) {
  open();
  set([](auto& c) { c.exitCountryNow = "FR"; });
  QList<ExitCountry> many;
  // 28 countries, more than the sheet can show, so it takes its maximum height.
  for (const char* code : {"AT", "BE", "BG", "CA", "CH", "CZ", "DE", "DK", "EE", "ES", "FI", "FR", "GB", "GR", "HU",
                           "IE", "IT", "JP", "LT", "LV", "NL", "NO", "PL", "PT", "RO", "SE", "SG", "US"}) {
    many << offered(code);
  }
  offer(many);
  log.clear();
  (void)page->_openLocationPicker();
  settle();
  ASSERT_NE(sheetContent(), nullptr);
  // Opening refreshes the locations and records exactly one analytics event.
  EXPECT_EQ(log, QStringList{"refreshExitLocations"});
  EXPECT_EQ(analytics.events.size(), 1u);
  EXPECT_EQ(analytics.events.front().first, "location_picker_open");
  QWidget* sheet = nav.navigator.currentRoute()->findChild<QWidget*>("bottomSheet");
  // 720 × 0.85 = 612.
  EXPECT_EQ(sheet->height(), 612) << "85 % of 720 for a list that does not fit";
  // Pinned to the window's bottom row, 719 in a window 720 pixels high.
  EXPECT_EQ(sheet->geometry().bottom(), 719);

  // A change of the controller or of the offered countries shows at once.
  auto* picker = static_cast<LocationPickerSheet*>(sheetContent());
  const int rebuilds = picker->rebuilds();
  set([](auto& c) { c.exitCountryNow = "FR", c.phaseNow = P::connected; });
  // A controller change rebuilds the open sheet once, and a change of the offered list rebuilds it
  // once more.
  EXPECT_EQ(picker->rebuilds(), rebuilds + 1);
  EXPECT_NE(picker->findChild<QWidget*>("location-sheet-switch"), nullptr);
  offer({offered("DE"), offered("FR")});
  EXPECT_EQ(picker->rebuilds(), rebuilds + 2);

  // A row tap closes the sheet with ("select", "DE"), which reaches `selectExitCountry`.
  testing::click(picker->list()->viewport(), picker->list()->rowRect("location-row-DE").center());
  settle();
  EXPECT_EQ(sheetContent(), nullptr) << "the sheet closed";
  EXPECT_EQ(log.last(), "selectExitCountry(DE)");

  // Closed any other way, nothing changes.
  log.clear();
  (void)page->_openLocationPicker();
  settle();
  // Dismissed without a choice: only the refresh made on opening is logged.
  nav.navigator.maybePop();
  settle();
  EXPECT_EQ(log, QStringList{"refreshExitLocations"});

  // The ring of the selected row asks for another server.
  (void)page->_openLocationPicker();
  settle();
  // The switch button closes the sheet with ("switch", ""), which goes through `onSwitchServer`.
  testing::click(sheetContent()->findChild<QWidget*>("location-sheet-switch"));
  settle();
  EXPECT_EQ(sheetContent(), nullptr);
  EXPECT_EQ(log.last(), "switchServer");
}

TEST_F(HomeLocationTest, TheOfferedFlagsAreDrawnBeforeThePickerOpens) {
  // Clearing the pixmap cache means that no flag drawn by an earlier test counts.
  QPixmapCache::clear();
  applyPetTheme(&nav.navigator);  // the window's own font, which the picker's sheet does not take
  open();
  set([](auto&) {});  // the row that opens the picker shows
  QList<ExitCountry> many;
  for (const char* code : {"AT", "BE", "BG", "CA", "CH", "CZ", "DE", "DK", "EE", "ES", "FI", "FR", "GB", "GR", "HU"}) {
    many << offered(code);
  }
  offer(many);
  while (page->location().glyphsAhead().busy()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  const int drawn = LocationRowDelegate::glyphsDrawn();
  (void)page->_openLocationPicker();
  settle();
  nav.navigator.grab();
  auto* picker = static_cast<LocationPickerSheet*>(sheetContent());
  ASSERT_NE(picker, nullptr);
  // More than five row pictures were made, yet the global count of drawn glyphs did not move, so
  // the rows reused the prepared flags.
  EXPECT_GT(static_cast<const LocationRowDelegate*>(picker->list()->itemDelegate())->picturesMade(), 5);
  EXPECT_EQ(LocationRowDelegate::glyphsDrawn(), drawn) << "the picker drew no flag of its own";
}

TEST_F(HomeLocationTest, PickerView) {
  open();
  offer({offered("DE"), offered("NL")});
  // Choosing NL puts it in the recents, which every case below expects.
  testing::awaitTask(Settings::setExitCountry("NL"));
  struct Case {
    const char* name;
    std::function<void(testing::FakeHomeController&)> arrange;
    bool inAir;
    QString selected, currentLabel, currentCity, fallbackVia;
    bool switchEnabled, switching, live;
  };
  // "DE, connected there": the exit's "de" upper-cased matches DE, so the city shows. "pet in the
  // air": connected but with no exit, so there is no label, and the switch is off. "disconnected":
  // an exit exists but the phase is not connected, so there is no label and the view is not live.
  const Case cases[] = {
      {"auto, connected in Berlin", [](auto& c) { c.phaseNow = P::connected, c.exit = geo("Berlin", "Germany", "DE"); },
       false, "", "🇩🇪 Germany, Berlin", "", "", true, false, true},
      {"auto, the city is the country",
       [](auto& c) { c.phaseNow = P::connected, c.exit = geo("Singapore", "Singapore", "SG"); }, false, "",
       "🇸🇬 Singapore", "", "", true, false, true},
      {"DE, connected there",
       [](auto& c) { c.phaseNow = P::connected, c.exitCountryNow = "DE", c.exit = geo("Berlin", "Germany", "de"); },
       false, "DE", "🇩🇪 Germany, Berlin", "Berlin", "", true, false, true},
      {"DE, served from NL",
       [](auto& c) {
         c.phaseNow = P::connected, c.exitCountryNow = "DE", c.exit = geo("Amsterdam", "Netherlands", "NL"),
         c.fallbackActive = true;
       },
       false, "DE", "🇳🇱 Netherlands, Amsterdam", "", "🇳🇱 Netherlands", true, false, true},
      {"switching", [](auto& c) { c.phaseNow = P::connecting, c.switchingNow = true, c.exit = geo("Berlin", "", "DE"); },
       false, "", "", "", "", false, true, true},
      {"pet in the air", [](auto& c) { c.phaseNow = P::connected; }, true, "", "", "", "", false, false, true},
      {"cooling down", [](auto& c) { c.phaseNow = P::connected, c.coolingDown = true; }, false, "", "", "", "", false,
       false, true},
      {"disconnected", [](auto& c) { c.exit = geo("Berlin", "Germany", "DE"); }, false, "", "", "", "", false, false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pet(c.inAir, false);
    set(c.arrange);
    const LocationPickerView v = page->location().pickerView();
    EXPECT_EQ(v.selected, c.selected);
    EXPECT_EQ(v.currentLabel, c.currentLabel);
    EXPECT_EQ(v.currentCity, c.currentCity);
    EXPECT_EQ(v.fallbackVia, c.fallbackVia);
    EXPECT_EQ(v.switchEnabled, c.switchEnabled);
    EXPECT_EQ(v.switching, c.switching);
    EXPECT_EQ(v.live, c.live);
    EXPECT_EQ(v.recents, QStringList{"NL"});
    EXPECT_EQ(v.locations.countries.size(), 2);
  }
}

TEST_F(HomeLocationTest, SwitchRing) {
  open();
  testing::AnimationClock clock(nav.time);
  set([](auto& c) { c.phaseNow = P::connected; });
  // 250 ms outlasts the ring's 200 ms fade, so it starts fully shown.
  clock.advance(std::chrono::milliseconds(250));
  ServerSwitchRing* r = ring();
  EXPECT_EQ(r->size(), QSize(40, 40));
  EXPECT_TRUE(r->isEnabled());
  EXPECT_DOUBLE_EQ(r->lookAmount(), 1.0);
  EXPECT_FALSE(r->busy());

  struct Case {
    const char* name;
    std::function<void(testing::FakeHomeController&)> arrange;
    bool inAir, enabled, busy;
  };
  const Case cases[] = {
      {"cooling down after a switch", [](auto& c) { c.phaseNow = P::connected, c.coolingDown = true; }, false, false,
       false},
      {"switching", [](auto& c) { c.phaseNow = P::connecting, c.switchingNow = true; }, false, false, true},
      {"pet in the air", [](auto& c) { c.phaseNow = P::connected; }, true, false, false},
      {"connected", [](auto& c) { c.phaseNow = P::connected; }, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pet(c.inAir, false);
    const double before = r->lookAmount();
    set(c.arrange);
    EXPECT_EQ(r->isEnabled(), c.enabled);
    EXPECT_EQ(r->spinner()->isVisibleTo(r), c.busy);
    clock.advance(std::chrono::milliseconds(100));
    // The halfway check applies only when the look actually has to change from its previous value.
    if (before != (c.enabled ? 1.0 : 0.0)) {
      EXPECT_GT(r->lookAmount(), 0.0);
      EXPECT_LT(r->lookAmount(), 1.0) << "halfway through its 200 ms";
    }
    // 100 + 150 = 250 ms, past the 200 ms fade.
    clock.advance(std::chrono::milliseconds(150));
    EXPECT_DOUBLE_EQ(r->lookAmount(), c.enabled ? 1.0 : 0.0);
    log.clear();
    // A tap on the ring must not reach the card below it, whatever the ring's state.
    testing::click(r);
    EXPECT_EQ(log, c.enabled ? QStringList{"switchServer"} : QStringList{}) << "a disabled ring takes no tap";
    EXPECT_EQ(sheetContent(), nullptr) << "nor does the row under it";
  }
  EXPECT_EQ(ServerSwitchRing::enabledLook().fill, QColor::fromRgba(0xFFE3F6F0));

  // A refused switch opens the tips.
  controller->switchOutcome = ServerSwitchOutcome::limitReached;
  testing::click(r);
  settle();
  ASSERT_NE(sheetContent(), nullptr);
  EXPECT_EQ(sheetContent()->objectName(), "pet-switch-limit-sheet");
}

TEST_F(HomeLocationTest, OtherOutcomesOpenNothing) {
  open();
  for (auto outcome : {ServerSwitchOutcome::ignored, ServerSwitchOutcome::switched, ServerSwitchOutcome::stayed,
                       ServerSwitchOutcome::failed}) {
    set([outcome](auto& c) { c.phaseNow = P::connected, c.switchOutcome = outcome; });
    (void)page->_onSwitchServer();
    settle();
    // Depth 1 means no sheet or page was pushed over home.
    EXPECT_EQ(nav.navigator.depth(), 1);
  }
  log.clear();
  set([](auto& c) { c.phaseNow = P::disconnecting; });
  (void)page->_onSwitchServer();
  EXPECT_TRUE(log.isEmpty()) << "no switch while disconnecting";
}

TEST_F(HomeLocationTest, SwitchLimitSheet) {
  open();
  set([](auto& c) { c.phaseNow = P::connected, c.switchOutcome = ServerSwitchOutcome::limitReached; });
  (void)page->_onSwitchServer();
  settle();
  QWidget* sheet = sheetContent();
  ASSERT_NE(sheet, nullptr);
  QStringList texts;
  for (auto* label : sheet->findChildren<QLabel*>()) texts << label->text();
  EXPECT_EQ(texts, (QStringList{"Tried 3 servers — no luck", "It's probably your network. Try this:", "📶",
                                QString::fromUtf8("Switch from Wi\u2011Fi to mobile data, or the other way round"),
                                "✈️", "Turn airplane mode on for 10 seconds, then off"}));
  auto* check = sheet->findChild<QPushButton*>("pet-switch-limit-diagnostics");
  auto* support = sheet->findChild<QPushButton*>("pet-switch-limit-support");
  EXPECT_EQ(check->text(), "Check connection");
  EXPECT_EQ(check->property("petRole").toString(), "filled");
  EXPECT_EQ(support->text(), "Contact support");
  EXPECT_EQ(support->property("petRole").toString(), "text");

  // "Check connection": the diagnostics page with its three operations, waited for.
  check->click();
  settle();
  // The fixture's page factory keeps the operations it received in `diagnostics`, so the test can
  // run each one.
  EXPECT_EQ(nav.stack(), (QStringList{"home", "diagnostics"}));
  ASSERT_TRUE(diagnostics.has_value());
  EXPECT_EQ(testing::awaitTask(diagnostics->collect()), "report");
  testing::awaitTask(diagnostics->refresh());
  diagnostics->copy("copied report");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "copied report");
  nav.navigator.pop();

  // "Contact support": the mail link with the two texts, opened outside.
  (void)page->_onSwitchServer();
  settle();
  sheetContent()->findChild<QPushButton*>("pet-switch-limit-support")->click();
  ASSERT_TRUE(testing::runLoopUntil([&] { return !opened.isEmpty(); }));
  // The log joins the prompt and the heading with " | "; the link is then handed to the launcher.
  EXPECT_TRUE(log.contains("supportEmailUri(Describe the problem above this line. | --- Technical details (please "
                           "keep) ---)"));
  EXPECT_EQ(opened.value(0), "mailto:support@ostrel.app?subject=Ostrel%20support");
  // A link that opened needs no fallback snack.
  EXPECT_FALSE(nav.navigator.snackHost()->isShowing());
}

TEST_F(HomeLocationTest, SupportFallsBackToTheAddress) {
  open();
  struct Case {
    const char* name;
    bool launches;
    QUrl link;
    bool opensLauncher;
  };
  // In the first case the launcher reports failure. In the second the link never reaches the
  // launcher, so `opened` stays empty. Both end with the fallback snack.
  const Case cases[] = {
      {"the mail program fails", false, QUrl("mailto:support@ostrel.app"), true},
      {"a link the opener refuses", true, QUrl("file:///etc/passwd"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    launchSucceeds = c.launches;
    supportLink = c.link;
    opened.clear();
    nav.navigator.snackHost()->hideSnack();
    (void)page->location().contactSupport();
    ASSERT_TRUE(testing::runLoopUntil([&] { return nav.navigator.snackHost()->isShowing(); }));
    EXPECT_EQ(nav.navigator.snackHost()->text(), "Support: support@ostrel.app");
    EXPECT_EQ(!opened.isEmpty(), c.opensLauncher);
  }
}

TEST_F(HomeLocationTest, CoachShowsOnceAfterArrivalAndHangsBelowTheRing) {
  open();
  pet(false, false);
  set([](auto& c) { c.phaseNow = P::connected; });
  // Connected but not yet arrived: no coach offer yet.
  EXPECT_FALSE(page->location().coachTried()) << "not before the pet arrived";
  connectAndArrive();
  EXPECT_TRUE(page->location().coachTried());
  ASSERT_TRUE(testing::runLoopUntil([&] { return prefs->Stored().contains("serverSwitchCoachSeen"); }));
  // The preference is written before the frame callback, so it already holds true.
  EXPECT_EQ(std::get<bool>(prefs->Stored().at("serverSwitchCoachSeen")), true) << "stored before it shows";
  ASSERT_TRUE(testing::runLoopUntil([&] { return !frames.callbacks.empty(); }));
  EXPECT_EQ(page->location().coach(), nullptr) << "only after the next frame";
  frames.endFrame();
  SwitchCoach* coach = page->location().coach();
  ASSERT_NE(coach, nullptr);
  EXPECT_TRUE(coach->isVisible());

  const QRect bubble(coach->mapTo(&nav.navigator, coach->bubbleRect().topLeft()), coach->bubbleRect().size());
  const QRect anchor(ring()->mapTo(&nav.navigator, QPoint(0, 0)), ring()->size());
  EXPECT_EQ(bubble.width(), 210);
  // In left-to-right the bubble's right edge stands 4 px beyond the ring's right edge.
  EXPECT_EQ(bubble.x() + bubble.width(), anchor.x() + anchor.width() + 4);
  EXPECT_EQ(bubble.y(), anchor.y() + anchor.height() + 8);
  const QImage look = coach->grab().toImage();
  EXPECT_EQ(look.pixelColor(4, coach->bubbleRect().center().y()), QColor::fromRgba(0xFF22364A));
  EXPECT_EQ(coach->label()->text(),
            "<span style=\"color:#FFFFFF;\">Slow loading? Tap <span style=\"color:#5cf2c0;font-weight:800;\">↻</span> "
            "and we'll find another server</span>");

  // It follows the ring when the page scrolls.
  page->scrollArea()->verticalScrollBar()->setValue(40);
  const QRect moved(ring()->mapTo(&nav.navigator, QPoint(0, 0)), ring()->size());
  EXPECT_EQ(coach->mapTo(&nav.navigator, coach->bubbleRect().topLeft()).y(), moved.bottom() + 1 + 8);

  // Gone after 6 s.
  nav.time.advance(std::chrono::milliseconds(5999));
  EXPECT_NE(page->location().coach(), nullptr);
  nav.time.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(page->location().coach(), nullptr);

  // Never again on this screen.
  controller->notify();
  EXPECT_TRUE(frames.callbacks.empty());
}

TEST_F(HomeLocationTest, CoachGoesOnAnyPressThePickerAndASwitch) {
  struct Case {
    const char* name;
    std::function<void(HomeLocationTest&)> hide;
    QString logged;
  };
  // The logged call shows the press still reached its target. A tap on the bubble reaches nothing.
  // Opening the picker and switching each hide the coach first.
  const Case cases[] = {
      {"a press anywhere, which still works",
       [](HomeLocationTest& t) { testing::click(t.page->findChild<QWidget*>("pet-vpn-toggle")); }, "toggle"},
      {"a tap on the bubble", [](HomeLocationTest& t) { testing::click(t.page->location().coach()); }, ""},
      {"the picker opening", [](HomeLocationTest& t) { (void)t.page->_openLocationPicker(); }, "refreshExitLocations"},
      {"a switch", [](HomeLocationTest& t) { (void)t.page->_onSwitchServer(); }, "switchServer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    connectAfresh();
    ASSERT_TRUE(testing::runLoopUntil([&] { return !frames.callbacks.empty(); }));
    frames.endFrame();
    ASSERT_NE(page->location().coach(), nullptr);
    log.clear();
    c.hide(*this);
    EXPECT_EQ(page->location().coach(), nullptr);
    EXPECT_EQ(log.value(0), c.logged);
    // Seven seconds lets any pending timer run out before the next case.
    nav.time.advance(std::chrono::seconds(7));
    settle();
    while (nav.navigator.depth() > 1) nav.navigator.pop();
  }
}

// A pointer aimed at the row, or at the figures, finds them where they were
// when the coach goes: the room the bubble took stays until the row changes
// or the window does.
TEST_F(HomeLocationTest, TheRowStaysWhereItWasWhenTheCoachGoes) {
  applyPetTheme(&nav.navigator);
  // A window short enough that the spare height caps the room the coach may take.
  nav.navigator.resize(418, 689);
  struct Case {
    const char* name;
    std::function<void(HomeLocationTest&)> hide;
    std::function<void(HomeLocationTest&)> relayout;
  };
  const Case cases[] = {
      {"after 6 s", [](HomeLocationTest& t) { t.nav.time.advance(std::chrono::seconds(6)); },
       [](HomeLocationTest& t) { t.set([](auto& c) { c.phaseNow = P::disconnected; }); }},
      {"on a press on the status",
       [](HomeLocationTest& t) { testing::click(t.page->findChild<QWidget*>("pet-status-title")); },
       [](HomeLocationTest& t) { t.nav.navigator.resize(420, 720); }},
  };
  const auto at = [this](const char* key) {
    QWidget* w = key ? page->findChild<QWidget*>(key) : card();
    return QRect(w->mapTo(&nav.navigator, QPoint(0, 0)), w->size());
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    connectAfresh();
    settle();
    // The gap between the row and the figures before any coach shows.
    const int rowGap = at("pet-stat-rate").top() - at(nullptr).bottom();
    ASSERT_TRUE(testing::runLoopUntil([&] { return !frames.callbacks.empty(); }));
    frames.endFrame();
    ASSERT_NE(page->location().coach(), nullptr);
    settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const QRect row = at(nullptr), rate = at("pet-stat-rate"), session = at("pet-stat-session");
    // The clamp on the spare height keeps the figures in the window while the bubble shows.
    EXPECT_LE(session.bottom(), nav.navigator.height() - 1) << "the figures in view with the coach";

    c.hide(*this);
    EXPECT_EQ(page->location().coach(), nullptr);
    settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // After the coach goes, the row and the figures do not move; the room stays.
    EXPECT_EQ(at(nullptr), row);
    EXPECT_EQ(at("pet-stat-rate"), rate);
    EXPECT_EQ(at("pet-stat-session"), session);

    // Laid out anew for another reason, the row gives the room back.
    c.relayout(*this);
    settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_EQ(at("pet-stat-rate").top() - at(nullptr).bottom(), rowGap);
    // Back to the short window for the next case.
    nav.navigator.resize(418, 689);
  }
}

TEST_F(HomeLocationTest, CoachNeverShowsWhenSeenCoveredOrUnreadable) {
  struct Case {
    const char* name;
    std::function<void(HomeLocationTest&)> arrange;
  };
  // An unreadable store answers "seen", so it never shows. Covering returns before anything is
  // tried.
  const Case cases[] = {
      {"seen before a restart", [](HomeLocationTest& t) { (void)t.prefs->Write("serverSwitchCoachSeen", true); }},
      {"the store cannot be read", [](HomeLocationTest& t) { t.prefs->FailOpen("io"); }},
      {"the onboarding covers the screen", [](HomeLocationTest& t) { t.covering.setValue(true); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    close();
    // Clears any read failure left by an earlier case before resetting the preference.
    prefs->FailOpen(std::nullopt);
    (void)prefs->Write("serverSwitchCoachSeen", false);
    covering.setValue(false);
    c.arrange(*this);
    restartSettings();
    open();
    connectAndArrive();
    // No case queues a frame callback.
    EXPECT_TRUE(frames.callbacks.empty());
    frames.endFrame();
    EXPECT_EQ(page->location().coach(), nullptr);
    // Only the first case stored true beforehand. The others keep the false written above, because
    // no path reached the write.
    EXPECT_EQ(std::get<bool>(prefs->Stored().at("serverSwitchCoachSeen")), c.name == std::string("seen before a restart"))
        << "nothing stored";
  }
}

}  // namespace
}  // namespace ostrel::ui
