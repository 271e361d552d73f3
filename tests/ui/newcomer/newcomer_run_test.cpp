// A newcomer's whole run on stand-ins, started as scripts/run starts it: the
// simulated network and the backend stand-in (`ostrel-standins`), the real
// `OstrelService debug` and the desktop program's window (the runner's engine
// window with data/app.so) on a virtual X display, all on one temporary root.
// The test goes the newcomer's way through the window by the app's object
// names: the consent is accepted, the first-run pages are answered, the e-mail
// sheet gets an address and the code the backend stand-in printed, the offer of
// news by e-mail is declined, the home screen says "Not protected", the
// connect button leads to "Protected" with the stand-in's exit place, a second
// click disconnects. Each step leaves a screenshot in <build>/screenshots.
// At the end nothing of the run may lie outside its root.
//
// With OSTREL_NEWCOMER_WITHOUT_BACKEND set, the backend stand-in is not
// started (the deployment file points at a closed port) and the test must
// fail at the sign-in, saying so.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkProxyFactory>
#include <QPointer>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <string>

#include "platform/plugins/audio/media_backend.h"
#include "runner/engine_window.h"
#include "tests/runner/virtual_display.h"
#include "tests/service/service_process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char kAddress[] = "newcomer@example.com";

bool WithoutBackend() { return qEnvironmentVariableIsSet("OSTREL_NEWCOMER_WITHOUT_BACKEND"); }

// Widgets the user can see now, in every top-level window of the program.
std::vector<QWidget*> Shown() {
  std::vector<QWidget*> out;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (!top->isVisible()) continue;
    out.push_back(top);
    for (QWidget* child : top->findChildren<QWidget*>()) {
      if (child->isVisibleTo(top)) out.push_back(child);
    }
  }
  return out;
}

QWidget* ShownByKey(const QString& key) {
  for (QWidget* w : Shown()) {
    if (w->objectName() == key) return w;
  }
  return nullptr;
}

// The texts of the shown labels and buttons under `root` (everything when null).
QString ShownTexts(QWidget* root = nullptr) {
  QStringList texts;
  for (QWidget* w : Shown()) {
    if (root && w != root && !root->isAncestorOf(w)) continue;
    if (auto* label = qobject_cast<QLabel*>(w); label && !label->text().isEmpty()) texts << label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(w); button && !button->text().isEmpty()) texts << button->text();
  }
  return texts.join(" | ");
}

// Turns the event loop until `done` holds; false after `limit`.
bool LoopUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > limit.count()) return false;
    QTest::qWait(50);
  }
  return true;
}

// Keeps the window on loopback, as every test: a host other than 127.0.0.1
// (the provider's web host, which the updater asks) goes to a closed port.
class LoopbackOnly : public QNetworkProxyFactory {
 public:
  QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override {
    if (query.peerHostName() == QLatin1String("127.0.0.1")) return {QNetworkProxy::NoProxy};
    return {QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), 9)};
  }
};

class NewcomerRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ostrel::testing::VirtualDisplay::Available()) GTEST_SKIP() << "no Xvfb on this machine";
    root_ = tmp_.path();
    realHome_ = qEnvironmentVariable("HOME").toStdString();
    mark_ = fs::file_time_type::clock::now();

    // What scripts/run does, in its order: the network, the backend, the service.
    const auto network = ostrel::e2e::RunProgram(OSTREL_STANDINS, {"network", root_}, Environment());
    ASSERT_EQ(network.code, 0) << network.err;
    if (WithoutBackend()) {
      // The program finds a backend that nobody serves.
      const std::string closed = R"(["http://127.0.0.1:9", "http://127.0.0.1:9"])";
      ostrel::e2e::WriteFile(root_ + "/etc/ostrel/deployment.json",
                             R"({"apiBases": )" + closed + R"(, "payloadProbeUrls": )" + closed +
                                 R"(, "cheapProbeUrls": )" + closed + "}");
    } else {
      backendOut_ = root_ + "/backend.out";
      backend_.emplace(OSTREL_STANDINS, std::vector<std::string>{"backend", root_}, Environment(), backendOut_,
                       root_ + "/backend.err");
      ASSERT_TRUE(ostrel::e2e::WaitFor([&] { return Backend().find("backend: up at https://127.0.0.1:") == 0; }, 20s))
          << Backend() << ostrel::e2e::ReadFile(root_ + "/backend.err");
    }
    service_.emplace(root_);

    // The desktop program's folders inside the root, as scripts/run sets them.
    const std::string home = root_ + "/home";
    for (const char* folder : {"/.config", "/.local/share", "/.cache", "/.local/state"}) fs::create_directories(home + folder);
    fs::create_directories(root_ + "/run/user");
    fs::permissions(root_ + "/run/user", fs::perms::owner_all, fs::perm_options::replace);
    qputenv("OSTREL_ROOT", QByteArray::fromStdString(root_));
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(home + "/.config"));
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(home + "/.local/share"));
    qputenv("XDG_CACHE_HOME", QByteArray::fromStdString(home + "/.cache"));
    qputenv("XDG_STATE_HOME", QByteArray::fromStdString(home + "/.local/state"));
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(root_ + "/run/user"));
    qputenv("LANGUAGE", "en");
    qputenv("LC_ALL", "C.UTF-8");

    std::string why;
    ASSERT_TRUE(display_.Start(1280, 1024, &why)) << why;
    qputenv("DISPLAY", QByteArray::fromStdString(display_.name()));
    qputenv("QT_QPA_PLATFORM", "xcb");
    ostrel::platform::plugins::PreferFfmpegMediaBackend();
    static int argc = 1;
    static char name[] = "ostrel";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QApplication>(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QNetworkProxyFactory::setApplicationProxyFactory(new LoopbackOnly);
    window_ = std::make_unique<ostrel::runner::EngineWindow>(
        ostrel::platform::engine::Project::InFolder(OSTREL_DATA_DIR), false);
    ASSERT_TRUE(window_->OpenWindow("Ostrel", {10, 10}, {420, 720}));
  }

  void TearDown() override {
    if (window_) window_->CloseWindow();
    window_.reset();
    if (app_) QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (service_) {
      EXPECT_EQ(service_->Stop(), 0) << service_->Log();
      service_.reset();
    }
    if (backend_) {
      backend_->Signal(SIGTERM);
      EXPECT_EQ(backend_->WaitExit(10s), std::optional<int>(0));
      EXPECT_FALSE(fs::exists(root_ + "/etc/ostrel/deployment.json")) << "the backend leaves its file behind";
      backend_.reset();
    }
  }

  static std::vector<std::string> Environment() { return ostrel::e2e::ChildEnvironment("", {}); }

  std::string Backend() const { return backendOut_.empty() ? std::string() : ostrel::e2e::ReadFile(backendOut_); }

  // The code the backend stand-in printed for the address, or "".
  std::string PrintedCode() const {
    static const std::regex line(std::string("backend: code for ") + kAddress + ": ([0-9]{6})");
    std::smatch match;
    const std::string out = Backend();
    return std::regex_search(out, match, line) ? match[1].str() : std::string();
  }

  QWidget* Top() const { return window_->viewController()->engine()->view()->window(); }

  // Waits for the widget of `key` to be shown.
  QWidget* Await(const QString& key, std::chrono::milliseconds limit = 30s) {
    QWidget* found = nullptr;
    LoopUntil([&] { return (found = ShownByKey(key)) != nullptr; }, limit);
    return found;
  }

  void Click(QWidget* widget) {
    ASSERT_NE(widget, nullptr);
    // Press and release as two steps: a click may delete what was clicked.
    QPointer<QWidget> target(widget);
    const QPoint at = widget->rect().center();
    QTest::mousePress(widget, Qt::LeftButton, {}, at);
    if (target) QTest::mouseRelease(target, Qt::LeftButton, {}, at);
  }

  // <build>/screenshots/newcomer-<n>-<step>.png of the whole window.
  void Shot(const char* step) {
    QTest::qWait(400);  // the step's animation ends
    const QString folder = QStringLiteral(OSTREL_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    const QString path = QStringLiteral("%1/newcomer-%2-%3.png").arg(folder).arg(++shots_).arg(step);
    EXPECT_TRUE(Top()->grab().save(path)) << path.toStdString();
  }

  // Files of the run outside its root: in the real home, under a name of ours.
  std::vector<std::string> StrayFiles() const {
    std::vector<std::string> stray;
    if (realHome_.empty() || !fs::is_directory(realHome_)) return stray;
    const auto check = [&](const fs::path& path) {
      std::string lower = path.string();
      std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
      std::error_code error;
      if (lower.find("ostrel") != std::string::npos && fs::last_write_time(path, error) >= mark_ && !error) {
        stray.push_back(path.string());
      }
    };
    // The home's own entries, and the per-user folders where settings,
    // secure store, autostart entry and caches would go.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(realHome_, ec)) check(entry.path());
    for (const char* folder : {"/.config", "/.local", "/.cache"}) {
      for (auto it = fs::recursive_directory_iterator(realHome_ + folder, fs::directory_options::skip_permission_denied, ec);
           !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        check(it->path());
      }
      ec.clear();
    }
    return stray;
  }

  ostrel::e2e::TempDir tmp_;
  std::string root_, realHome_, backendOut_;
  fs::file_time_type mark_;
  std::optional<ostrel::e2e::Child> backend_;
  std::optional<ostrel::e2e::ServiceRun> service_;
  ostrel::testing::VirtualDisplay display_;
  std::unique_ptr<QApplication> app_;
  std::unique_ptr<ostrel::runner::EngineWindow> window_;
  int shots_ = 0;
};

TEST_F(NewcomerRunTest, ConsentEmailCodeHomeConnectAndDisconnect) {
  // 1. The privacy consent, a fresh profile's first page.
  QWidget* accept = Await("privacy-consent-accept", 60s);
  ASSERT_NE(accept, nullptr) << "no consent page: " << ShownTexts().toStdString();
  Shot("consent");
  Click(accept);

  // 2. The first-run pages, each left forward, then the sign-in screen.
  // Widgets go as pages change: each is looked up again right before use.
  const auto forward = [] {
    for (const char* key : {"first-run-next", "first-run-priorities-next", "first-run-country-continue"}) {
      if (QWidget* w = ShownByKey(key)) return w;
    }
    return static_cast<QWidget*>(nullptr);
  };
  for (int page = 0; page < 12 && !ShownByKey("auth-email"); ++page) {
    if (!LoopUntil([&] { return ShownByKey("auth-email") || forward(); }, 30s) || ShownByKey("auth-email")) break;
    if (!forward()->isEnabled()) {
      // A question page: the newcomer picks the first answer.
      QWidget* list = ShownByKey("first-run-country-list");
      for (QWidget* w : Shown()) {
        if (w->objectName().startsWith("first-run-priority-") ||
            (list && qobject_cast<QAbstractButton*>(w) && list->isAncestorOf(w))) {
          Click(w);
          break;
        }
      }
      LoopUntil([&] { return forward() && forward()->isEnabled(); }, 5s);
    }
    Shot("first-run");
    if (QWidget* next = forward()) Click(next);
  }
  QWidget* email = ShownByKey("auth-email");
  ASSERT_NE(email, nullptr) << "no sign-in screen after the consent: " << ShownTexts().toStdString();
  Shot("sign-in");
  Click(email);
  QLineEdit* address = nullptr;
  ASSERT_TRUE(LoopUntil([&] { return (address = qobject_cast<QLineEdit*>(ShownByKey("auth-email-field"))); }, 20s))
      << "no address field: " << ShownTexts().toStdString();
  QTest::keyClicks(address, kAddress);
  Shot("email-address");
  Click(Await("auth-email-send"));

  // 3. The code the backend stand-in "sent".
  std::string code;
  LoopUntil([&] { return !(code = PrintedCode()).empty(); }, 30s);
  ASSERT_FALSE(code.empty()) << "no sign-in code: the backend stand-in printed none (is it running?); on screen: "
                             << ShownTexts().toStdString() << "\nbackend: " << Backend();
  QLineEdit* codeField = nullptr;
  ASSERT_TRUE(LoopUntil([&] { return (codeField = qobject_cast<QLineEdit*>(ShownByKey("auth-code-field"))); }, 20s))
      << "no code field: " << ShownTexts().toStdString();
  QTest::keyClicks(codeField, QString::fromStdString(code));
  Shot("email-code");
  Click(Await("auth-email-verify"));

  // 4. The offer of product news by e-mail, declined; then home: not
  // protected, the run's own place.
  if (LoopUntil([] { return ShownByKey("email-optin-later") || ShownByKey("pet-status-title"); }, 60s) &&
      ShownByKey("email-optin-later")) {
    Shot("email-optin");
    Click(ShownByKey("email-optin-later"));
  }
  QLabel* title = nullptr;
  ASSERT_TRUE(LoopUntil([&] { return (title = qobject_cast<QLabel*>(ShownByKey("pet-status-title"))); }, 60s))
      << "no home screen after the sign-in: " << ShownTexts().toStdString();
  EXPECT_TRUE(LoopUntil([&] { return title->text() == "Not protected"; }, 30s)) << title->text().toStdString();
  Shot("home");

  // 5. Connect: protected, through the stand-in's exit.
  Click(ShownByKey("pet-vpn-toggle"));
  ASSERT_TRUE(LoopUntil([&] { return title->text() == "Protected"; }, 120s))
      << ShownTexts().toStdString() << "\n" << service_->Log();
  QWidget* location = ShownByKey("pet-location-slot");
  ASSERT_NE(location, nullptr);
  EXPECT_TRUE(LoopUntil([&] { return ShownTexts(location).contains("Amsterdam"); }, 30s))
      << "location card: " << ShownTexts(location).toStdString();
  Shot("connected");

  // 6. Disconnect.
  Click(ShownByKey("pet-vpn-toggle"));
  EXPECT_TRUE(LoopUntil([&] { return title->text() == "Not protected"; }, 60s)) << ShownTexts().toStdString();
  Shot("disconnected");

  // 7. Nothing of the run outside its root once it has ended.
  TearDown();
  window_.reset();
  const std::vector<std::string> stray = StrayFiles();
  EXPECT_TRUE(stray.empty()) << "written outside the run's root: " << stray.front();
}

}  // namespace
