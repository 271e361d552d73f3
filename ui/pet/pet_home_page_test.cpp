/*
 * Drives PetHomePage through a FakeHomeController, FakeFrames, a TestNavigator and a StreakModel
 * on the navigator's clock, with every seam bound to a lambda in the fixture. Controller calls and
 * neighbour calls are appended to one shared log, so a test can compare their order as a list of
 * strings. Tests set fields on the controller and call notify to move the page. They then read
 * back its status, scene inputs, route facts and child widgets, found by object name. The fixture
 * deletes the page before its own members, so the page's teardown calls still reach live objects.
 */
#include "ui/pet/pet_home_page.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPixmapCache>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "ui/foundation/testing/build_assets.h"
#include "ui/foundation/testing/fake_frames.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/foundation/testing/test_navigator.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/localization_scope.h"
#include "ui/pet/pet_connect_button.h"
#include "ui/pet/pet_pictures.h"
#include "ui/pet/streak_model.h"
#include "ui/pet/testing/home_test_deps.h"
#include "ui/theme/pet_dialog.h"

namespace ostrel::ui {
namespace {

using testing::FakeHomeController;
using P = VudEdePhase;

// Fills only the city and the code; the second and fourth fields stay empty, so a test that needs
// a country name sets it afterwards, as the server-line test does.
GeoLocation place(QString city, QString code) { return {city, QString(), code, QString()}; }

// Base classes are built in declaration order, so listing this after ::testing::Test but before
// the fixture's members creates the Qt application before the navigator, frames and widgets that
// need it.
struct QtFirst {
  QtFirst() { (void)testing::qtApp(); }
};

struct HomeFixture : ::testing::Test, QtFirst {
  testing::TestNavigator nav;
  testing::FakeFrames frames;
  StreakModel streak{nav.time};
  QStringList log;  // the controller's and the neighbours' calls, in order
  // Handed by reference to fakeHomeDeps; attachHome checks that the page hands the shell this same
  // object.
  FakeHomeController* controller = nullptr;
  bool deviceBlocked = false;
  qint64 streakDays = 4, todaySec = 0;
  bool resumed = true;
  // The callback the page registered through onLifecycleChange; tests call it by hand after
  // flipping resumed, standing in for the application going to the background and back.
  std::function<void()> lifecycleChanged;
  QStringList preloaded;
  // Reads null once a test or the navigator has deleted the page, and the destructor's delete then
  // does nothing.
  QPointer<PetHomePage> page;
  int devicesPages = 0;

  HomeFixture() { testing::showEnglishHome(nav); }

  ~HomeFixture() override { delete page; }  // before the fakes it uses

  // Starts from fakeHomeDeps and overrides the seams these tests inspect; each lambda reads a
  // fixture field when it is called, so a test can change deviceBlocked, streakDays or todaySec
  // after the page is built.
  PetHomeDeps deps() {
    PetHomeDeps d = testing::fakeHomeDeps(nav, frames, streak, controller, &log);
    d.refreshRuAppPreset = [this]() -> QCoro::Task<void> {
      log << "RuAppPreset.refresh";
      co_return;
    };
    d.deviceBlocked = [this] { return deviceBlocked; };
    d.deviceLimit = [] { return qint64(3); };
    d.streakDays = [this] { return streakDays; };
    d.todaySec = [this] { return todaySec; };
    d.preload = [this](const QString& asset) { preloaded << asset; };
    auto& n = d.neighbours;
    // Also keeps the connect action in tray, so a tap can go through the shell's path as well as
    // through the page.
    n.attachHome = [this](PetHomeController& c, std::function<void()> connect) {
      EXPECT_EQ(&c, controller);
      log << "attachHome";
      tray = std::move(connect);
    };
    n.detachHome = [this](PetHomeController&) { log << "detachHome"; };
    n.devicesPage = [this] {
      ++devicesPages;
      auto* w = new QWidget;
      w->setObjectName("devices");
      return w;
    };
    n.isResumed = [this] { return resumed; };
    // Keeps only the latest subscription; the context argument is not used.
    n.onLifecycleChange = [this](QObject*, std::function<void()> changed) { lifecycleChanged = std::move(changed); };
    n.onHomeConnected = [this](QWidget*) { log << "onHomeConnected"; };
    return d;
  }
  std::function<void()> tray;  // the connect action the shell got

  // One event turn settles the layout and first geometry; the first frame is not ended, so start
  // and the preset refresh wait until a test calls frames.endFrame.
  PetHomePage& open() {
    page = new PetHomePage(deps());
    page->setObjectName("home");
    (void)nav.navigator.push(page);
    QCoreApplication::processEvents();
    return *page;
  }
  // Every phase change goes through notify, so the page re-reads the controller as it would on a
  // real change.
  void set(P phase) {
    controller->phaseNow = phase;
    controller->notify();
  }
  QLabel* labelNamed(const char* name) { return page->findChild<QLabel*>(name); }
  QString cardValue(const char* card) {
    return page->findChild<QWidget*>(card)->findChild<QLabel*>("value")->text();
  }
  PetConnectButton* cta() { return page->findChild<PetConnectButton*>("pet-vpn-toggle"); }
  // Null when the stack is empty or the top route holds no dialog.
  PetDialog* dialog() {
    Route* top = nav.navigator.currentRoute();
    return top ? top->findChild<PetDialog*>() : nullptr;
  }
  // Counts across the whole stack, so a second device-limit dialog pushed anywhere shows as two.
  int dialogs() {
    int n = 0;
    for (Route* r : nav.navigator.routes()) n += r->findChild<PetDialog*>() ? 1 : 0;
    return n;
  }
};

TEST_F(HomeFixture, GeometryOfHeaderButtonAndPanel) {
  PetHomePage& home = open();
  // The widget rounds the expanded height of 302.4 down to 302.
  EXPECT_NEAR(home.expandedHeaderHeight(), 302.4, 1e-9);
  EXPECT_EQ(home.header()->geometry(), QRect(0, 0, 420, 302));
  EXPECT_EQ(home.header()->palette().color(QPalette::Window), QColor::fromRgba(0xFFA9D5E8));
  EXPECT_EQ(home.header()->parentWidget()->palette().color(QPalette::Window), QColor::fromRgba(0xFFF9FCFE));
  EXPECT_DOUBLE_EQ(home.sceneInputs().collapse, 0.0);

  PetConnectButton* button = cta();
  ASSERT_NE(button, nullptr);
  const QRect box(button->mapTo(&home, QPoint(0, 0)), button->size());
  EXPECT_EQ(box.size(), QSize(164, 164));
  // The 164-wide button is centred in the 420-wide page: (420 − 164) / 2 = 128.
  EXPECT_EQ(box.x(), 128);
  QWidget* panel = home.findChild<QWidget*>("pet-home-panel");
  const QRect title(labelNamed("pet-status-title")->mapTo(&home, QPoint(0, 0)), labelNamed("pet-status-title")->size());
  EXPECT_EQ(title.left(), 20);
  EXPECT_EQ(title.right(), 420 - 20 - 1);
  EXPECT_GE(panel->mapTo(&home, QPoint(0, 0)).y(), 302);

  // Scrolled down the header stays pinned at its collapsed height.
  QScrollBar* bar = home.scrollArea()->verticalScrollBar();
  // At a scroll of 85 the header is 302.4 − 85 = 217.4, shown as 217.
  bar->setValue(85);
  EXPECT_EQ(home.header()->height(), 217);
  // Collapse is measured between the collapsed 132 and the expanded 302.4: 1 − 85.4 / 170.4 ≈
  // 0.499.
  EXPECT_NEAR(home.sceneInputs().collapse, 1 - (217.4 - 132) / (302.4 - 132), 1e-9);
  bar->setValue(bar->maximum());
  // The header reaches 132 only at a scroll of 302.4 − 132 = 170.4, so the column must scroll at
  // least 171.
  EXPECT_GE(bar->maximum(), 171);
  EXPECT_EQ(home.header()->height(), 132);
  EXPECT_DOUBLE_EQ(home.sceneInputs().collapse, 1.0);
  bar->setValue(0);
  EXPECT_EQ(home.header()->height(), 302);
}

// Every visible text of the panel gets the height its text needs at its width,
// and no two of them overlap, in every state, at the runner's size and at its
// smallest height: what does not fit scrolls.
TEST_F(HomeFixture, NothingIsSqueezedOrOverlapsAtTheWindowSizes) {
  open();
  struct State {
    const char* name;
    std::function<void(FakeHomeController&)> arrange;
  };
  const State states[] = {
      {"off", [](auto& c) { c.detected = place("Riga", "LV"); }},
      {"connecting", [](auto& c) { c.phaseNow = P::connecting; }},
      {"braked", [](auto& c) { c.phaseNow = P::connected, c.braked = true, c.rate = 125000; }},
      {"on", [](auto& c) { c.phaseNow = P::connected, c.exit = place("Berlin", "DE"); }},
      {"blocked", [](auto& c) { c.phaseNow = P::blocked; }},
  };
  // Both heights run every state, with the window resized before the states are applied.
  for (const int height : {720, 600}) {
    nav.navigator.resize(420, height);
    for (const State& state : states) {
      SCOPED_TRACE(std::string(state.name) + " at 420 x " + std::to_string(height));
      // Each state is arranged from a reset controller, so no field of the previous state carries
      // into the next.
      controller->reset();
      state.arrange(*controller);
      controller->notify();
      QCoreApplication::processEvents();
      QWidget* panel = page->findChild<QWidget*>("pet-home-panel");
      ASSERT_NE(panel, nullptr);
      QList<QRect> texts;
      for (QLabel* label : panel->findChildren<QLabel*>()) {
        if (!label->isVisibleTo(panel) || label->text().isEmpty()) continue;
        // Word-wrapped labels report the height their width needs; the others fall back to their
        // minimum size hint.
        const int needed = label->hasHeightForWidth() ? label->heightForWidth(label->width())
                                                      : label->minimumSizeHint().height();
        EXPECT_GE(label->height(), needed) << label->objectName().toStdString() << ": " << label->text().toStdString();
        const QRect rect(label->mapTo(panel, QPoint(0, 0)), label->size());
        // Each visible text is checked against every earlier one, so any overlapping pair fails.
        for (const QRect& other : texts)
          EXPECT_FALSE(rect.intersects(other)) << label->text().toStdString();
        texts << rect;
      }
      // The column holds the whole panel: scrolled to the end, its last line shows.
      auto* scroll = page->findChild<QScrollArea*>();
      QWidget* column = scroll->widget();
      const QRect inColumn(panel->mapTo(column, QPoint(0, 0)), panel->size());
      EXPECT_LE(inColumn.bottom(), column->height());
      // Allows the panel one pixel less than its layout asks for at its width.
      EXPECT_GE(panel->height(), panel->layout()->totalHeightForWidth(panel->width()) - 1);
    }
  }
}

TEST_F(HomeFixture, StatusLineOfEveryState) {
  PetHomePage& home = open();
  struct Row {
    const char* name;
    std::function<void(FakeHomeController&)> arrange;
    QString title, subtitle, tail;
    QRgb color;
    bool tryNow;
  };
  // Switching is the connecting phase with switchingNow set, and its row expects the server-change
  // text, not the plain connecting text. An unknown exit gives the tail "another country" and an
  // undetected place gives "detecting…".
  const Row rows[] = {
      {"switching", [](auto& c) { c.phaseNow = P::connecting, c.switchingNow = true; }, "Changing server",
       "Moki is digging a tunnel to another server", "", 0xFF8A6D3B, false},
      {"blocked", [](auto& c) { c.phaseNow = P::blocked; }, "Internet blocked by kill switch",
       "VPN stopped. Disconnect to restore internet access.", "", 0xFFD95D43, false},
      {"connecting", [](auto& c) { c.phaseNow = P::connecting; }, "Connecting…", "Moki is digging an encrypted tunnel",
       "", 0xFF8A6D3B, false},
      {"braked", [](auto& c) { c.phaseNow = P::connected, c.braked = true; }, "Reconnecting",
       "The connection to servers is unstable right now. We keep trying automatically", "", 0xFF8A6D3B, true},
      {"saved route", [](auto& c) { c.phaseNow = P::connected, c.savedRoute = true; }, "Protected",
       "Using a saved route · updating quietly", "", 0xFF0E8F73, false},
      {"connected", [](auto& c) { c.phaseNow = P::connected, c.exit = place("Berlin", "de"); }, "Protected",
       "IP hidden · traffic routed through ", "Berlin", 0xFF0E8F73, false},
      {"connected, exit unknown", [](auto& c) { c.phaseNow = P::connected; }, "Protected",
       "IP hidden · traffic routed through ", "another country", 0xFF0E8F73, false},
      {"disconnecting", [](auto& c) { c.phaseNow = P::disconnecting; }, "Disconnecting…", "Moki is heading home", "",
       0xFF8A6D3B, false},
      {"disconnected", [](auto& c) { c.detected = place("Riga", "lv"); }, "Not protected", "IP visible · ", "Riga",
       0xFFD95D43, false},
      {"disconnected, nothing detected", [](auto&) {}, "Not protected", "IP visible · ", "detecting…", 0xFFD95D43,
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    controller->reset();
    row.arrange(*controller);
    controller->notify();
    EXPECT_EQ(home.status().title, row.title);
    EXPECT_EQ(home.status().subtitle, row.subtitle);
    EXPECT_EQ(home.status().tail.value_or(""), row.tail);
    QLabel* title = labelNamed("pet-status-title");
    EXPECT_EQ(title->text(), row.title);
    EXPECT_EQ(title->palette().color(QPalette::WindowText), QColor::fromRgba(row.color));
    const QString subtitle = labelNamed("pet-status-subtitle")->text();
    // The subtitle label holds rich text, so the expected plain text is matched in its escaped
    // form, and a tail must sit inside the bold span.
    EXPECT_TRUE(subtitle.contains(row.subtitle.toHtmlEscaped())) << subtitle.toStdString();
    if (!row.tail.isEmpty()) {
      EXPECT_TRUE(subtitle.contains("font-weight:700;'>" + row.tail.toHtmlEscaped() + "</span>")) << subtitle.toStdString();
    }
    auto* tryNow = home.findChild<QPushButton*>("retry-brake-try-now");
    // Only the braked row shows Try now; its click reaches retryNow alone.
    EXPECT_EQ(tryNow->isVisibleTo(&home), row.tryNow);
    if (row.tryNow) {
      EXPECT_EQ(tryNow->text(), "Try now");
      log.clear();
      tryNow->click();
      EXPECT_EQ(log, QStringList{"retryNow"});
    }
  }
}

TEST_F(HomeFixture, ConnectButtonLooksAndLabels) {
  open().setAnimation({});  // the pet never in the air: only the button decides
  PetConnectButton* button = cta();
  EXPECT_EQ(button->text(), "Connect");
  const auto idle = PetConnectButton::idleLook();
  EXPECT_EQ(idle.fillTopLeft, QColor::fromRgba(0xFF37CFA9));
  EXPECT_EQ(idle.fillBottomRight, QColor::fromRgba(0xFF19B895));
  EXPECT_EQ(idle.border, QColor::fromRgbF(1, 1, 1, 0.25f));
  EXPECT_DOUBLE_EQ(idle.borderWidth, 8);
  EXPECT_EQ(idle.glow.rgb(), QColor::fromRgba(0xFF19B895).rgb());
  EXPECT_NEAR(idle.glow.alphaF(), 0.34, 0.002);
  EXPECT_EQ(button->look().content, QColor(Qt::white));
  EXPECT_TRUE(button->glow()->isEnabled());
  EXPECT_EQ(button->glow()->offset(), QPointF(0, 13));
  EXPECT_DOUBLE_EQ(button->glow()->blurRadius(), 32);
  const auto on = PetConnectButton::onLook();
  EXPECT_EQ(on.fillTopLeft, QColor::fromRgba(0xFFEEF3F7));
  EXPECT_EQ(on.fillBottomRight, QColor::fromRgba(0xFFEEF3F7));
  EXPECT_EQ(on.border, QColor::fromRgba(0xFFDBE6EE));
  EXPECT_DOUBLE_EQ(on.borderWidth, 1.5);
  EXPECT_EQ(on.glow.alpha(), 0);
  EXPECT_EQ(on.content, QColor::fromRgba(0xFF5C7689));
  EXPECT_EQ(PetConnectButton::kLookMs, 300);

  // Connected and blocked both offer Disconnect; the two busy phases show an ellipsis.
  const std::pair<P, QString> labels[] = {{P::connected, "Disconnect"}, {P::blocked, "Disconnect"},
                                          {P::connecting, "…"},         {P::disconnecting, "…"},
                                          {P::disconnected, "Connect"}};
  for (const auto& [phase, text] : labels) {
    set(phase);
    EXPECT_EQ(button->text(), text) << phaseName(phase).toStdString();
  }
  // Busy: a click does nothing.
  for (P busy : {P::connecting, P::disconnecting}) {
    set(busy);
    log.clear();
    // In a busy phase the click reaches nothing in the log.
    button->click();
    EXPECT_TRUE(log.isEmpty());
  }
  set(P::disconnected);
  log.clear();
  button->click();
  // Once disconnected, the same click reaches toggle exactly once.
  EXPECT_EQ(log, QStringList{"toggle"});
}

TEST_F(HomeFixture, StatisticsOnlyWhileConnected) {
  PetHomePage& home = open();
  controller->rate = 425000;
  controller->sessionNow = std::chrono::seconds(2 * 3600 + 5 * 60 + 3);
  set(P::connected);
  EXPECT_EQ(cardValue("pet-stat-rate"), "3.4");
  EXPECT_EQ(cardValue("pet-stat-session"), "125:03");
  controller->sessionNow = std::chrono::seconds(65);
  controller->notify();
  EXPECT_EQ(cardValue("pet-stat-session"), "01:05");
  EXPECT_EQ(home.findChild<QWidget*>("pet-stat-rate")->findChild<QLabel*>("caption")->text(), "MBIT/S");
  EXPECT_EQ(home.findChild<QWidget*>("pet-stat-session")->findChild<QLabel*>("caption")->text(), "SESSION");
  for (P phase : {P::disconnected, P::connecting, P::disconnecting, P::blocked}) {
    set(phase);
    EXPECT_EQ(cardValue("pet-stat-rate"), "—") << phaseName(phase).toStdString();
    EXPECT_EQ(cardValue("pet-stat-session"), "—") << phaseName(phase).toStdString();
  }
}

TEST_F(HomeFixture, ConnectActionByPhaseAnimationAndDeviceLimit) {
  PetHomePage& home = open();
  struct Row {
    P phase;
    bool blockedDevice;
    bool inAir;
    QStringList calls;
    bool dialog;
  };
  // Busy phases call nothing, and a pet in the air blocks the action in the other phases. With a
  // blocked device a connected or blocked tunnel can still toggle. A disconnected tap then opens
  // the device-limit dialog instead of toggling.
  const Row rows[] = {
      {P::connecting, false, false, {}, false},   {P::disconnecting, false, false, {}, false},
      {P::disconnected, false, true, {}, false},  {P::connected, false, true, {}, false},
      {P::disconnected, false, false, {"toggle"}, false}, {P::connected, true, false, {"toggle"}, false},
      {P::blocked, true, false, {"toggle"}, false},       {P::disconnected, true, false, {}, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(phaseName(row.phase).toStdString() + (row.inAir ? " in the air" : ""));
    deviceBlocked = row.blockedDevice;
    home.setAnimation({[&row] { return row.inAir; }, {}, {}, {}});
    set(row.phase);
    // Each row is tapped through the page and through the action the shell got; both paths must
    // log the same calls.
    for (auto tap : {std::function<void()>([&] { home._onTap(); }), tray}) {
      log.clear();
      tap();
      EXPECT_EQ(log, row.calls);
      EXPECT_EQ(dialogs(), row.dialog ? 1 : 0);  // a second tap opens none
    }
    // Cancels any dialog so the next row starts with none, and the open flag must drop once it is
    // gone.
    if (PetDialog* d = dialog()) d->cancelButton()->click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(home.deviceLimitOpen());
  }
}

TEST_F(HomeFixture, DeviceLimitDialogManagesDevicesAndRebuildsAfter) {
  PetHomePage& home = open();
  (void)home._onDeviceLimit(3);
  (void)home._onDeviceLimit(3);
  ASSERT_EQ(dialogs(), 1);
  PetDialog* d = dialog();
  QStringList texts;
  for (QLabel* l : d->findChildren<QLabel*>()) texts << l->text();
  const QString shown = texts.join('\n');
  EXPECT_TRUE(shown.contains(">Device limit reached<"));
  EXPECT_TRUE(shown.contains(AppLocalizations::of(&home).deviceLimitBlockedBody(3).toHtmlEscaped()));
  EXPECT_EQ(d->confirmButton()->text(), "Manage devices");
  EXPECT_EQ(d->cancelButton()->text(), "Not now");
  d->confirmButton()->click();
  QCoreApplication::processEvents();
  // Confirming leaves the devices page on top of home, with the dialog gone from the stack.
  EXPECT_EQ(nav.stack(), (QStringList{"home", "devices"}));
  // The flag stays set while the devices page is open; popping it clears the flag and rebuilds the
  // page exactly once.
  EXPECT_TRUE(home.deviceLimitOpen());
  const int before = home.rebuilds();
  nav.navigator.pop();
  QCoreApplication::processEvents();
  EXPECT_EQ(home.rebuilds(), before + 1);
  EXPECT_FALSE(home.deviceLimitOpen());
  (void)home._onDeviceLimit(3);
  EXPECT_EQ(dialogs(), 1);  // a new dialog once the first is gone
}

TEST_F(HomeFixture, LifecycleOrder) {
  PetHomePage& home = open();
  // Opening only attaches the controller to the shell.
  EXPECT_EQ(log, QStringList{"attachHome"});
  frames.endFrame();
  // Start and the preset refresh follow the end of the first frame, in that order.
  EXPECT_EQ(log, (QStringList{"attachHome", "start", "RuAppPreset.refresh"}));

  log.clear();
  resumed = false;
  // Going to the background only reports foreground false.
  lifecycleChanged();
  resumed = true;
  // The first resume refreshes, because no refresh has been recorded yet.
  lifecycleChanged();
  nav.time.advance(std::chrono::seconds(29));
  // 29 seconds later a resume only reports foreground.
  lifecycleChanged();
  nav.time.advance(std::chrono::seconds(1));
  // At 30 seconds the next resume refreshes again, so refreshes on resume are at least 30 seconds
  // apart.
  lifecycleChanged();
  EXPECT_EQ(log, (QStringList{"setAppForeground(false)", "setAppForeground(true)", "refreshOnResume",
                              "setAppForeground(true)", "setAppForeground(true)", "refreshOnResume"}));

  log.clear();
  int bursts = 0;
  home.setAnimation({{}, {}, [&] { ++bursts; }, {}});
  // Deleting the page detaches first and disposes the controller last, with nothing logged
  // between.
  delete page;
  EXPECT_EQ(log.first(), "detachHome");
  EXPECT_EQ(log.last(), "dispose");
  EXPECT_EQ(log.size(), 2);
  // A streak change after deletion must not reach the reconcile hook set just before it.
  streak.changed();  // nothing fires afterwards
  EXPECT_EQ(bursts, 0);
}

TEST_F(HomeFixture, FirstFrameAfterTheScreenWentDoesNothing) {
  open();
  delete page;
  // Cleared after the delete, so only what the late frame end would trigger can show.
  log.clear();
  frames.endFrame();
  EXPECT_TRUE(log.isEmpty());
}

// Without a preload seam the pictures go into the pixmap cache under their
// asset names (where the scene looks), only after the first frame, and the
// map's full-size decode is not kept.
TEST_F(HomeFixture, PreloadingFillsTheScenesCacheAfterTheFirstFrame) {
  testing::useBuildAssetFolder();
  // Cleared so that the first lookup shows nothing was loaded before the frame ended.
  QPixmapCache::clear();
  page = new PetHomePage([this] {
    PetHomeDeps d = deps();
    d.preload = nullptr;
    return d;
  }());
  (void)nav.navigator.push(page);
  QCoreApplication::processEvents();
  QPixmap found;
  EXPECT_FALSE(QPixmapCache::find("assets/pet/e_jump_butt.png", &found));
  frames.endFrame();
  // Runs two event-loop turns for each picture before checking the cache.
  for (int turn = 0; turn < 2 * PetHomePage::preloadedPictures().size(); ++turn) QCoreApplication::processEvents();
  for (const QString& asset : PetHomePage::preloadedPictures()) {
    // Every picture but the map is found under its asset name; the map must be absent.
    EXPECT_EQ(QPixmapCache::find(asset, &found), asset != kPetMapPicture) << asset.toStdString();
  }
  EXPECT_EQ(found.size(), QSize(420, 420));  // the last, e_jump_butt.png, as it is drawn from
}

TEST_F(HomeFixture, StreakRouteInfoServerLineAndPreloading) {
  PetHomePage& home = open();
  // Coins follow streakDays, which starts at 4.
  EXPECT_EQ(home.sceneInputs().coins, 4);
  // Preloading through the seam has already run by the time open returns, in the list's order.
  EXPECT_EQ(preloaded, PetHomePage::preloadedPictures());
  EXPECT_EQ(preloaded.first(), "assets/pet/mapbg.jpg");
  EXPECT_EQ(preloaded.last(), "assets/pet/e_jump_butt.png");
  QEvent locale(QEvent::LocaleChange);
  QCoreApplication::sendEvent(&home, &locale);
  // A locale change preloads the whole list a second time, in the same order.
  EXPECT_EQ(preloaded, PetHomePage::preloadedPictures() + PetHomePage::preloadedPictures());

  std::vector<std::pair<double, int>> bursts;
  home.setAnimation({{}, {}, {}, [&](double x, int n) { bursts.emplace_back(x, n); }});
  streakDays = 5;
  // At 299 seconds today is not yet counted: coins follow the new streak, but there is no burst.
  todaySec = 299;
  streak.changed();
  EXPECT_EQ(home.sceneInputs().coins, 5);
  EXPECT_TRUE(bursts.empty());
  // At 300 seconds today counts, and a single burst of count 6 goes to 1.0, the destination end of
  // the route.
  todaySec = 300;
  streak.changed();
  streak.changed();  // already counted: no second burst
  EXPECT_EQ(bursts, (std::vector<std::pair<double, int>>{{1.0, 6}}));

  // The server line: only when not connected, no switch and no picker.
  QLabel* server = home.findChild<QLabel*>("pet-server-line");
  // Not connected, with no switch and no picker, the server line shows the detecting text.
  EXPECT_TRUE(server->isVisibleTo(&home));
  EXPECT_EQ(server->text(), "<span style='color:#7A8C99;'>server: <b>Detecting server location…</b> · auto-selected</span>");
  // The exit has no city but has a country name, and the line shows that name.
  controller->exit = place("", "de");
  controller->exit->country = "Germany";
  controller->notify();
  EXPECT_TRUE(server->text().contains("<b>Germany</b>"));
  // An available picker hides the line.
  controller->pickerAvailable = true;
  controller->notify();
  EXPECT_FALSE(server->isVisibleTo(&home));

  // The route facts: connected only in the phase connected.
  controller->exit = place("Berlin", " de ");
  set(P::connected);
  EXPECT_EQ(home.routeInfo().value(), (ToolRouteInfo{true, "Berlin", "DE"}));
  EXPECT_EQ(home.sceneInputs().destinationLabel, "Berlin");
  EXPECT_FALSE(server->isVisibleTo(&home));
  // In blocked the route is not connected, and neither the city nor the code "xyz" is carried.
  controller->exit = place("", "xyz");
  set(P::blocked);
  EXPECT_EQ(home.routeInfo().value(), (ToolRouteInfo{false, "", std::nullopt}));
  EXPECT_EQ(home.sceneInputs().destinationLabel, "");
  controller->exit.reset();
  set(P::disconnected);
  // With no exit while disconnected, the facts equal a default ToolRouteInfo.
  EXPECT_EQ(home.routeInfo().value(), (ToolRouteInfo{}));

  // Connected and arrived: the after-first-connection prompts are offered.
  home.setAnimation({{}, [] { return true; }, {}, {}});
  log.clear();
  set(P::connected);
  EXPECT_EQ(log, QStringList{"onHomeConnected"});
}

TEST_F(HomeFixture, SettingsOpenAsANewPageWhenBound) {
  PetHomePage& home = open();
  home._openSettings();  // unbound: nothing
  EXPECT_EQ(nav.stack(), QStringList{"home"});
  auto d = deps();
  d.neighbours.settingsPage = [] {
    auto* w = new QWidget;
    w->setObjectName("settings");
    return w;
  };
  // A second page gets a bound settingsPage and replaces the first through pushAndRemoveAll.
  page = new PetHomePage(std::move(d));
  page->setObjectName("home2");
  QPointer<PetHomePage> first = &home;
  (void)nav.navigator.pushAndRemoveAll(page);
  delete first;  // before the fakes it uses
  page->_openSettings();
  EXPECT_EQ(nav.stack(), (QStringList{"home2", "settings"}));
}

TEST_F(HomeFixture, UpdateBannerGapFollowsTheBanner) {
  // Like the updater's banner: a box whose card shows only with an offer.
  QPointer<QWidget> banner, card;
  auto d = deps();
  d.neighbours.updateBanner = [&] {
    banner = new QWidget;
    auto* box = new QVBoxLayout(banner);
    box->setContentsMargins(0, 0, 0, 0);
    card = new QWidget;
    // The card alone decides whether the banner has anything to show.
    card->setFixedHeight(40);
    box->addWidget(card);
    card->hide();
    return banner.data();
  };
  page = new PetHomePage(std::move(d));
  (void)nav.navigator.push(page);
  QCoreApplication::processEvents();
  // The slot is the widget the page placed the banner in.
  QWidget* slot = banner->parentWidget();
  EXPECT_FALSE(slot->isVisibleTo(page));  // an empty banner: no gap
  card->show();
  QCoreApplication::processEvents();
  EXPECT_TRUE(slot->isVisibleTo(page));
  // The slot puts 10 pixels above the banner.
  EXPECT_EQ(banner->mapTo(slot, QPoint(0, 0)).y(), 10);
  banner->hide();
  // Hiding the banner itself hides the slot at once, without an event turn.
  EXPECT_FALSE(slot->isVisibleTo(page));
}

}  // namespace
}  // namespace ostrel::ui
