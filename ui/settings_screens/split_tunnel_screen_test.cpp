/*
 * Tests the split-tunnelling screen against a stub Windows service pipe. It covers how typed text
 * ends up in the stored domain list, when the local card appears, how the switch and the list
 * follow Settings, and which service requests each change sends. SetUp signs in, installs an
 * English localization scope and the pet theme, and pushes an "opener" page. Each test then picks
 * the stub with serve(running) and opens the screen with open(). methods() lists the method of
 * every request received: reloading a running tunnel reads as "isRunning" then "reload", while a
 * stopped tunnel gets only "isRunning".
 */
#include "ui/settings_screens/split_tunnel_screen.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <algorithm>

#include "ui/account/testing/account_test_env.h"
#include "ui/desktop/testing/stub_pipe_server.h"
#include "ui/desktop/windows_service_channel.h"
#include "ui/foundation/json.h"
#include "ui/foundation/testing/find_by_key.h"
#include "ui/foundation/testing/input.h"
#include "ui/foundation/testing/run_loop_until.h"
#include "ui/foundation/testing/test_navigator.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/localization_scope.h"
#include "ui/settings/settings.h"
#include "ui/theme/pet_theme.h"

namespace ostrel::ui {
namespace {

using testing::StubPipeServer;
using testing::awaitTask;
using testing::findByKey;
using testing::hasKey;
using testing::runLoopUntil;

class SplitTunnelScreenTest : public testing::AccountTestEnv {
 protected:
  static void SetUpTestSuite() {
    AccountTestEnv::SetUpTestSuite();
    testing::useTemporaryOstrelRoot();
  }
  void SetUp() override {
    AccountTestEnv::SetUp();
    start();
    awaitTask(Settings::init());
    signIn("acc-1", "tok", "vless://a@a.example?pbk=K");
    new LocalizationScope(&nav.navigator, lookupAppLocalizations(LocaleCode::fromName(u"en")));
    applyPetTheme(&nav.navigator);
    nav.navigator.resize(420, 720);
    nav.navigator.show();
    auto* opener = new QWidget;
    opener->setObjectName("opener");
    (void)nav.navigator.push(opener);
  }
  void TearDown() override {
    nav.navigator.popUntilFirst();
    QCoreApplication::processEvents();
    Settings::_resetForTests();
    AccountTestEnv::TearDown();
  }

  SplitTunnelScreen& open() {
    screen = new SplitTunnelScreen;
    (void)nav.navigator.push(screen);
    QCoreApplication::processEvents();
    return *screen;
  }

  // Only rows visible to the screen count, since rows of a replaced list linger hidden until their
  // deferred deletion runs.
  QStringList shownDomains() {
    QStringList out;
    for (QWidget* row : screen->findChildren<QWidget*>("split-domain")) {
      if (row->isVisibleTo(screen)) out << row->findChild<QLabel*>("split-domain-name")->text();
    }
    return out;
  }

  // Opens the add dialog, types `text` and closes it by `how`: "confirm",
  // "enter", "cancel" or "outside"; waits for what follows.
  void add(const QString& text, const QString& how = "confirm") {
    // The flow is started without being awaited, which leaves the dialog as the navigator's
    // current route.
    auto flow = screen->_addDomain();
    QWidget* dialog = nav.navigator.currentRoute()->content();
    EXPECT_EQ(dialog->objectName(), "split-add-dialog");
    auto* field = findByKey<QLineEdit>(dialog, "split-add-field");
    EXPECT_EQ(field->placeholderText(), "example.com");
    EXPECT_TRUE(field->inputMethodHints() & Qt::ImhUrlCharactersOnly);
    // The field must already hold focus, since _addDomain sets it before awaiting the answer.
    EXPECT_EQ(dialog->window()->focusWidget(), field);
    field->setText(text);
    if (how == "confirm") findByKey<QPushButton>(dialog, "split-add-confirm")->click();
    if (how == "enter") testing::pressKey(field, Qt::Key_Return);
    if (how == "cancel") findByKey<QPushButton>(dialog, "split-add-cancel")->click();
    // A click near the route's top-left corner stands for closing the dialog from outside.
    if (how == "outside") testing::click(nav.navigator.currentRoute(), QPoint(4, 4));
    // Waits until the whole flow has finished, including the store and any reload.
    EXPECT_TRUE(runLoopUntil([&] { return flow.isReady(); }));
    QCoreApplication::processEvents();
  }

  // A service whose tunnel runs (or not) and which accepts every reload.
  void serve(bool running) {
    // The old stub goes first, so only one server listens on the pipe and the new one's request
    // list starts empty.
    service.reset();
    service = std::make_unique<StubPipeServer>(windowsServicePipePath());
    service->serve([running](int fd, StubPipeServer& s) {
      const Json request = Json::parse(s.readRequest(fd).toStdString(), nullptr, false);
      const std::string method = request.is_object() ? request.value("method", "") : "";
      if (method == "isRunning") {
        StubPipeServer::writeAll(fd, running ? "{\"ok\":true,\"result\":true}\n" : "{\"ok\":true,\"result\":false}\n");
      } else {
        StubPipeServer::writeAll(fd, "{\"ok\":true,\"result\":{\"configGeneration\":2}}\n");
      }
    });
  }
  QStringList methods() {
    QStringList out;
    for (const QByteArray& line : service->requests()) {
      out << QString::fromStdString(Json::parse(line.toStdString()).value("method", ""));
    }
    return out;
  }
  // Reads the "config" parameter of the last request, which the tests call right after a reload.
  QString lastReloadConfig() {
    const QList<QByteArray> lines = service->requests();
    return QString::fromStdString(Json::parse(lines.back().toStdString())["params"].value("config", ""));
  }

  testing::TestNavigator nav;
  QPointer<SplitTunnelScreen> screen;
  std::unique_ptr<StubPipeServer> service;
};

TEST_F(SplitTunnelScreenTest, TypedAddressesAreAddedAsTheirHostNameAlone) {
  serve(false);
  open();
  EXPECT_EQ(findByKey<QLabel>(screen, "split-empty")->text(), "No sites added yet");
  struct Case {
    const char* typed;
    const char* how;
    QStringList after;
  };
  const Case cases[] = {
      {" HTTPS://Bank.Example.COM/login?x=1 ", "confirm", {"bank.example.com"}},
      {"host.example:8443", "enter", {"bank.example.com", "host.example"}},
      {"a b.com", "confirm", {"bank.example.com", "host.example"}},
      {"пример.рф", "confirm", {"bank.example.com", "host.example"}},
      {"user@mail.example", "confirm", {"bank.example.com", "host.example"}},
      {"ftp://files.example", "confirm", {"bank.example.com", "host.example", "ftp"}},
      {"bank.example.com", "confirm", {"bank.example.com", "host.example", "ftp"}},
      {"", "confirm", {"bank.example.com", "host.example", "ftp"}},
      {"cancelled.example", "cancel", {"bank.example.com", "host.example", "ftp"}},
      {"outside.example", "outside", {"bank.example.com", "host.example", "ftp"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    add(c.typed, c.how);
    EXPECT_EQ(Settings::splitDomains.value(), c.after);
    EXPECT_EQ(shownDomains(), c.after);
  }
  // By now the list is not empty, so the empty text is gone.
  EXPECT_FALSE(hasKey(screen, "split-empty"));
  // Names are shown as written.
  for (QLabel* label : screen->findChildren<QLabel*>()) {
    if (!label->text().isEmpty()) EXPECT_EQ(label->textFormat(), Qt::PlainText);
  }

  // Removing asks nothing; the last one gone, the empty text is back.
  for (int left = 3; left > 0; --left) {
    QList<QToolButton*> closes = screen->findChildren<QToolButton*>("split-domain-remove");
    // Hidden rows left over from earlier lists are dropped, so only the current buttons are
    // counted.
    closes.erase(std::remove_if(closes.begin(), closes.end(), [&](QToolButton* b) { return !b->isVisibleTo(screen); }),
                 closes.end());
    ASSERT_EQ(closes.size(), left);
    closes.front()->click();
    // Waits on the stored list, since the click only starts the remove task.
    ASSERT_TRUE(runLoopUntil([&] { return Settings::splitDomains.value().size() == left - 1; }));
    QCoreApplication::processEvents();
  }
  // No removal pushed any dialog: the stack is still the opener and the screen.
  EXPECT_EQ(nav.stack(), (QStringList{"opener", "split-tunnel"}));
  EXPECT_EQ(findByKey<QLabel>(screen, "split-empty")->text(), "No sites added yet");
}

// Each case sets the country before opening, since the screen reads it only at build time. The
// empty country and "OTHER" get no card, while "RU" and "TR" do; the RU case also checks the
// card's texts.
TEST_F(SplitTunnelScreenTest, TheLocalCardFollowsTheHomeCountryReadAtBuild) {
  serve(false);
  struct Case {
    QString country;
    bool card;
  };
  for (const Case& c : {Case{"", false}, Case{"OTHER", false}, Case{"RU", true}, Case{"TR", true}}) {
    SCOPED_TRACE(c.country.toStdString());
    awaitTask(Account::setCountry(c.country));
    open();
    EXPECT_EQ(hasKey(screen, "split-local"), c.card);
    if (c.card && c.country == "RU") {
      EXPECT_EQ(findByKey<QLabel>(screen, "split-local-subtitle")->text(),
                "Banks and services in Russia connect directly");
      EXPECT_EQ(findByKey<QLabel>(screen, "split-local-title")->text(), "Local sites direct");
    }
    // Popped so the next case builds a new screen with the next country.
    nav.navigator.pop();
  }
}

// With RU set and the tunnel running, the switch starts on, following the setting. One click
// stores false and sends isRunning then reload.
TEST_F(SplitTunnelScreenTest, TheLocalSwitchFollowsTheSettingAndReloads) {
  awaitTask(Account::setCountry("RU"));
  serve(true);
  open();
  auto* flip = findByKey<PetSwitch>(screen, "split-local-switch");
  ASSERT_NE(flip, nullptr);
  EXPECT_TRUE(flip->value());
  flip->click();
  ASSERT_TRUE(runLoopUntil([&] { return methods().size() == 2; }));
  EXPECT_FALSE(Settings::splitLocalDirect.value());
  EXPECT_FALSE(flip->value());
  EXPECT_EQ(methods(), (QStringList{"isRunning", "reload"}));
  // A change made elsewhere moves the switch too.
  Settings::splitLocalDirect.setValue(true);
  EXPECT_TRUE(flip->value());
}

// With a running tunnel, each change sends exactly one isRunning and one reload, and the reload's
// config follows the list. After the add, it contains "domain:bank.example.com"; after the remove,
// it has no trace of that domain.
TEST_F(SplitTunnelScreenTest, EachChangeReloadsARunningTunnelOnce) {
  serve(true);
  open();
  add("bank.example.com");
  ASSERT_TRUE(runLoopUntil([&] { return methods().size() == 2; }));
  EXPECT_EQ(methods(), (QStringList{"isRunning", "reload"}));
  EXPECT_TRUE(lastReloadConfig().contains("domain:bank.example.com"));

  screen->findChild<QToolButton*>("split-domain-remove")->click();
  ASSERT_TRUE(runLoopUntil([&] { return methods().size() == 4; }));
  EXPECT_EQ(methods(), (QStringList{"isRunning", "reload", "isRunning", "reload"}));
  EXPECT_FALSE(lastReloadConfig().contains("bank.example.com"));

  // A rejected text still asks whether the tunnel runs, and reloads it.
  add("a b.com");
  // Two more requests, bringing the total to six.
  ASSERT_TRUE(runLoopUntil([&] { return methods().size() == 6; }));

  // Stopped: only the question.
  serve(false);
  // serve replaced the stub, so counting starts again from zero and only one request is expected.
  add("other.example");
  ASSERT_TRUE(runLoopUntil([&] { return methods().size() == 1; }));
  // Events are flushed so that a late reload would show up before the exact list is checked.
  QCoreApplication::processEvents();
  EXPECT_EQ(methods(), QStringList{"isRunning"});
}

}  // namespace
}  // namespace ostrel::ui
