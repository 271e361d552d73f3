/*
 * Tests the pet settings screen against a stub of the service pipe and a fake autostart launcher,
 * with English texts. SetUp signs in, builds a DesktopShell whose engine stubs report it stopped,
 * and pushes an opener page so each screen under test sits above it. serve() starts a
 * StubPipeServer and answers each connection on its own thread through answer(), which reads the
 * shared flags and the held settings under `mu`; setSettings replies can be parked on `wake` until
 * release(). Tests read back what the screen sent through methods() and answeredSoFar(). TearDown
 * releases parked writes before it resets the server and joins the threads.
 */
#include "ui/settings_screens/pet_settings_screen.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/autostart/autostart.h"
#include "ui/account/testing/account_test_env.h"
#include "ui/desktop/testing/stub_pipe_server.h"
#include "ui/desktop/windows_service_channel.h"
#include "ui/foundation/json.h"
#include "ui/foundation/snack_host.h"
#include "ui/foundation/testing/find_by_key.h"
#include "ui/foundation/testing/input.h"
#include "ui/foundation/testing/run_loop_until.h"
#include "ui/foundation/testing/test_navigator.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/localization_scope.h"
#include "ui/settings/app_config.h"
#include "ui/settings/settings.h"
#include "ui/shell/desktop_shell.h"
#include "ui/theme/pet_theme.h"

namespace ostrel::ui {
namespace {

using testing::StubPipeServer;
using testing::awaitTask;
using testing::findByKey;
using testing::hasKey;
using testing::runLoopUntil;

class PetSettingsScreenTest : public testing::AccountTestEnv {
 protected:
  static void SetUpTestSuite() {
    // Runs once for the whole suite, after the base suite setup, so every test here shares the
    // same temporary root.
    AccountTestEnv::SetUpTestSuite();
    testing::useTemporaryOstrelRoot();
  }
  void SetUp() override {
    AccountTestEnv::SetUp();
    start();
    awaitTask(Settings::init());
    signIn("acc-1", "tok", "vless://a@a.example?pbk=K");
    DesktopShellDeps d;
    d.time = &time;
    d.launcher = launcher;
    // The engine is always reported stopped and stopping it does nothing.
    d.isEngineRunning = []() -> QCoro::Task<bool> { co_return false; };
    d.stopEngine = []() -> QCoro::Task<void> { co_return; };
    shell = std::make_unique<DesktopShell>(d);
    // Created with the navigator as its parent argument and not deleted here; the English
    // catalogue it supplies is what the expected strings in the tests are written in.
    new LocalizationScope(&nav.navigator, lookupAppLocalizations(LocaleCode::fromName(u"en")));
    applyPetTheme(&nav.navigator);
    nav.navigator.resize(420, 720);
    nav.navigator.show();
    // A first page under the screen, so pop() in a test and popUntilFirst() in TearDown both
    // return to it.
    auto* opener = new QWidget;
    opener->setObjectName("opener");
    (void)nav.navigator.push(opener);
  }
  void TearDown() override {
    // Must come first: a setSettings thread still waiting on `wake` would otherwise never return,
    // and the join below would block forever.
    release();
    nav.navigator.popUntilFirst();
    // Lets the popped screens finish their pending work before the service and the shell they use
    // go away.
    QCoreApplication::processEvents();
    service.reset();
    // Every answering thread is joined before the shell and Settings are torn down.
    for (std::thread& t : threads) t.join();
    threads.clear();
    shell.reset();
    Settings::_resetForTests();
    AccountTestEnv::TearDown();
  }

  // The service, answering each connection on a thread of its own: getSettings
  // with `settingsAnswer`, setSettings with the settings it then holds (held
  // while `holdWrites` until release()), isRunning with `running`.
  void serve() {
    service = std::make_unique<StubPipeServer>(windowsServicePipePath());
    service->serve([this](int fd, StubPipeServer& server) {
      // The worker thread gets its own descriptor, which it closes itself once it has answered.
      const int own = ::dup(fd);
      threads.emplace_back([this, own, &server] {
        answer(own, server);
        ::close(own);
      });
    });
  }
  void answer(int fd, StubPipeServer& server) {
    // Parsing without exceptions: a request that is not valid JSON is not an object, so `method`
    // is empty and the request gets the generic reply at the end.
    const Json request = Json::parse(server.readRequest(fd).toStdString(), nullptr, false);
    const std::string method = request.is_object() ? request.value("method", "") : "";
    std::unique_lock lock(mu);
    if (method == "getSettings") {
      // The lock is dropped before each write, so a slow write never holds up another connection's
      // answer.
      lock.unlock();
      StubPipeServer::writeAll(fd, "{\"ok\":true,\"result\":" + settingsAnswer + "}\n");
    } else if (method == "setSettings") {
      // A failing write replies with an error before any waiting and leaves `held` unchanged.
      if (failWrites) {
        lock.unlock();
        StubPipeServer::writeAll(fd, "{\"ok\":false,\"code\":\"settings_failed\",\"message\":\"no\"}\n");
        return;
      }
      // Passes at once when `holdWrites` is false; otherwise waits until release() sets
      // `released`.
      wake.wait(lock, [this] { return !holdWrites || released; });
      const Json params = request.value("params", Json::object());
      // Only these two keys are merged into `held`, and the reply carries the whole held object,
      // so after {"killSwitch":false} it reports kill switch off and LAN still off.
      if (params.contains("killSwitch")) held["killSwitch"] = params["killSwitch"];
      if (params.contains("allowLan")) held["allowLan"] = params["allowLan"];
      const std::string reply = "{\"ok\":true,\"result\":" + held.dump() + "}\n";
      // Params are recorded in arrival order, which TheKillSwitchMovesOnlyOnTheServicesAnswer
      // compares exactly.
      answered << QString::fromStdString(params.dump());
      lock.unlock();
      StubPipeServer::writeAll(fd, QByteArray::fromStdString(reply));
    } else if (method == "isRunning") {
      lock.unlock();
      StubPipeServer::writeAll(fd, running ? "{\"ok\":true,\"result\":true}\n" : "{\"ok\":true,\"result\":false}\n");
    } else {
      lock.unlock();
      // Any other method, such as reload, gets a plain success with configGeneration 2.
      StubPipeServer::writeAll(fd, "{\"ok\":true,\"result\":{\"configGeneration\":2}}\n");
    }
  }
  void release() {
    std::lock_guard lock(mu);
    // Stays set, so after release() `holdWrites` no longer parks any write.
    released = true;
    wake.notify_all();
  }
  QStringList answeredSoFar() {
    // Returns a copy taken under the lock, since answering threads append to the list.
    std::lock_guard lock(mu);
    return answered;
  }
  void set(bool& flag, bool value) {
    // The flags are read by answering threads, so they are changed only under `mu`.
    std::lock_guard lock(mu);
    flag = value;
  }
  // Method names of the logged requests, in arrival order; empty when no service was started.
  QStringList methods() {
    QStringList out;
    if (!service) return out;
    for (const QByteArray& line : service->requests()) {
      out << QString::fromStdString(Json::parse(line.toStdString()).value("method", ""));
    }
    return out;
  }

  PetSettingsScreen& open(PetSettingsDeps deps = {}) {
    // The shell is always set here, overriding whatever the caller passed.
    deps.shell = shell.get();
    screen = new PetSettingsScreen(std::move(deps));
    (void)nav.navigator.push(screen);
    // One turn of events after the push; the first test pushes by hand to avoid exactly this.
    QCoreApplication::processEvents();
    return *screen;
  }
  bool untilLoaded() {
    // The launch-at-startup value is the sign used for a finished load; runLoopUntil returns false
    // if it never arrives.
    return runLoopUntil([&] { return screen->state().launchAtStartup.has_value(); });
  }
  PetSwitch* control(const char* key) { return findByKey<PetSwitch>(screen, key); }
  QString valueOf(const QString& row) {
    // Returns an empty string when the row or its value label is missing, which the 999-limit case
    // relies on.
    QWidget* r = findByKey<QWidget>(screen, "settings-row-" + row);
    auto* value = r ? r->findChild<QLabel*>("settings-row-value") : nullptr;
    return value ? value->text() : QString();
  }

  testing::TestNavigator nav;
  std::shared_ptr<platform::autostart::FakeLauncher> launcher = std::make_shared<platform::autostart::FakeLauncher>();
  std::unique_ptr<DesktopShell> shell;
  QPointer<PetSettingsScreen> screen;
  std::unique_ptr<StubPipeServer> service;
  std::vector<std::thread> threads;
  std::mutex mu;
  std::condition_variable wake;
  // What getSettings reports: the kill switch on and no allowLan at all.
  QByteArray settingsAnswer = R"({"killSwitch":true})";
  // The state setSettings merges into and reports back, starting with the kill switch on and LAN
  // off.
  Json held = Json{{"killSwitch", true}, {"allowLan", false}};
  // These flags and `answered` are shared with the answering threads and guarded by `mu`.
  bool holdWrites = false;
  bool released = false;
  bool failWrites = false;
  bool running = false;
  QStringList answered;
};

TEST_F(PetSettingsScreenTest, TheDesktopSwitchesShowWhatTheyReadOnceLoaded) {
  // Every switch is disabled until the values arrive; afterwards kill and LAN follow the service,
  // and with no service they stay disabled and off while launch and connect are enabled.
  serve();
  // Pushed without a turn of the loop, so that nothing has answered yet.
  screen = new PetSettingsScreen({.shell = shell.get()});
  (void)nav.navigator.push(screen);
  for (const char* key : {"settings-switch-launch", "settings-switch-connect", "settings-switch-kill",
                          "settings-switch-lan"}) {
    EXPECT_FALSE(control(key)->isEnabled()) << key << " before the values arrive";
  }
  ASSERT_TRUE(untilLoaded());
  EXPECT_TRUE(control("settings-switch-kill")->isEnabled());
  EXPECT_TRUE(control("settings-switch-kill")->value());
  EXPECT_TRUE(control("settings-switch-lan")->isEnabled());
  // The read carried no allowLan, and the switch shows off yet enabled.
  EXPECT_FALSE(control("settings-switch-lan")->value());
  nav.navigator.pop();

  // With the server gone there is nothing to answer the next screen's reads.
  service.reset();  // no service at all
  open();
  ASSERT_TRUE(untilLoaded());
  EXPECT_FALSE(control("settings-switch-kill")->isEnabled());
  EXPECT_FALSE(control("settings-switch-kill")->value());
  EXPECT_FALSE(control("settings-switch-lan")->isEnabled());
  EXPECT_TRUE(control("settings-switch-launch")->isEnabled());
  EXPECT_TRUE(control("settings-switch-connect")->isEnabled());
}

TEST_F(PetSettingsScreenTest, TheKillSwitchMovesOnlyOnTheServicesAnswer) {
  // A flip changes a switch only once the service answers, writes go one at a time, and a refused
  // write leaves the switch where the last answer put it.
  serve();
  open();
  ASSERT_TRUE(untilLoaded());
  set(holdWrites, true);
  control("settings-switch-kill")->click();
  // Only the writes are counted: the screen may ask other things meanwhile.
  ASSERT_TRUE(runLoopUntil([&] { return methods().count("setSettings") == 1; }));
  // The write is found by its position among all logged requests, whatever else came first.
  EXPECT_EQ(Json::parse(service->requests()[methods().indexOf("setSettings")].toStdString()),
            Json::parse(R"({"method":"setSettings","params":{"killSwitch":false}})"));
  EXPECT_TRUE(control("settings-switch-kill")->value()) << "not before the answer";
  // A second flip waits for the first answer.
  control("settings-switch-lan")->click();
  // Within 300 ms no second write may be sent while the first is unanswered.
  EXPECT_FALSE(runLoopUntil([&] { return methods().count("setSettings") > 1; }, std::chrono::milliseconds(300)));
  release();
  // After release both writes are answered in order: the kill switch off, then LAN on.
  ASSERT_TRUE(runLoopUntil([&] { return answeredSoFar().size() == 2 && control("settings-switch-lan")->value(); }));
  EXPECT_FALSE(control("settings-switch-kill")->value());
  EXPECT_EQ(answeredSoFar(), (QStringList{R"({"killSwitch":false})", R"({"allowLan":true})"}));

  set(failWrites, true);
  control("settings-switch-kill")->click();
  ASSERT_TRUE(runLoopUntil([&] { return nav.navigator.snackHost()->isShowing(); }));
  EXPECT_EQ(nav.navigator.snackHost()->text(), "Couldn't change the setting: the Ostrel service isn't responding.");
  EXPECT_FALSE(control("settings-switch-kill")->value());
}

TEST_F(PetSettingsScreenTest, RowsAndTheirValues) {
  serve();
  // A device limit of 998 appears as "Limit: 998" in the devices row.
  awaitTask(Account::login("acc-1", "A", false, 998, "pro", "email", "tok"));
  open();
  EXPECT_EQ(valueOf("devices"), "Limit: 998");
  EXPECT_EQ(valueOf("protocol"), "Auto · VLESS");
  EXPECT_EQ(valueOf("theme"), "Light");
  EXPECT_EQ(valueOf("split"), "your sites");
  EXPECT_EQ(valueOf("support"), "support@ostrel.app");
  EXPECT_FALSE(hasKey(screen, "settings-row-qr"));
  EXPECT_EQ(findByKey<QLabel>(screen, "pet-settings-footer")->text(), "Ostrel");
  nav.navigator.pop();

  // With a limit of 999 the devices row shows no value at all.
  awaitTask(Account::login("acc-1", "A", false, 999, "pro", "email", "tok"));
  PetSettingsDeps deps;
  deps.qrScanAvailable = []() -> QCoro::Task<bool> { co_return true; };
  open(std::move(deps));
  // The QR row appears only after qrScanAvailable resolves true.
  ASSERT_TRUE(runLoopUntil([&] { return screen->state().qrScanAvailable; }));
  EXPECT_TRUE(hasKey(screen, "settings-row-qr"));
  EXPECT_EQ(valueOf("devices"), "");
}

TEST_F(PetSettingsScreenTest, TrackersLaunchSupportAndTerms) {
  // With the engine reported running, a tracker flip is followed by exactly two requests:
  // isRunning, then reload.
  running = true;
  serve();
  QStringList opened;
  PetSettingsDeps deps;
  deps.contactSupport = [](const AppLocalizations&) -> QCoro::Task<bool> { co_return false; };
  deps.openUrl = [&opened](QUrl url) -> QCoro::Task<bool> {
    opened << url.toString();
    co_return true;
  };
  open(std::move(deps));
  ASSERT_TRUE(untilLoaded());
  const int before = methods().size();
  control("settings-switch-trackers")->click();
  ASSERT_TRUE(runLoopUntil([&] { return methods().size() == before + 2; }));
  EXPECT_EQ(methods().mid(before), (QStringList{"isRunning", "reload"}));
  // The test expects trackers blocking off after the flip, in the setting and on the switch alike.
  EXPECT_FALSE(Settings::blockTrackers.value());
  EXPECT_FALSE(control("settings-switch-trackers")->value());

  // The launcher refuses the write: the switch flips at once, then falls back once the failure is
  // known.
  launcher->failWrite = true;
  control("settings-switch-launch")->click();
  EXPECT_TRUE(control("settings-switch-launch")->value()) << "shown at once";
  ASSERT_TRUE(runLoopUntil([&] { return !control("settings-switch-launch")->value(); }));

  // contactSupport resolves false, so the fallback snack is shown instead.
  testing::click(findByKey<QWidget>(screen, "settings-row-support"));
  ASSERT_TRUE(runLoopUntil([&] { return nav.navigator.snackHost()->isShowing(); }));
  EXPECT_EQ(nav.navigator.snackHost()->text(), "Support: support@ostrel.app");
  testing::click(findByKey<QWidget>(screen, "settings-row-terms"));
  // Terms go through the injected openUrl with the English terms address.
  ASSERT_TRUE(runLoopUntil([&] { return opened.size() == 1; }));
  EXPECT_EQ(opened, QStringList{AppConfig::termsUrlFor("en")});
}

}  // namespace
}  // namespace ostrel::ui
