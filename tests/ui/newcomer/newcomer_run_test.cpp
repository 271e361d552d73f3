// A newcomer's whole run on stand-ins, started as scripts/run starts it: the
// simulated network and the backend stand-in (`ostrel-standins`), the real
// `OstrelService debug` and the desktop program's window (the runner's engine
// window with data/app.so) on a virtual X display, all on one temporary root.
// The test goes the newcomer's way through the window by the app's object
// names: the consent is accepted, the first-run pages are answered, the e-mail
// sheet gets an address and the code the backend stand-in printed, the offer of
// news by e-mail is declined, the home screen says "Not protected", the
// connect button leads to "Protected" with the stand-in's exit place, a second
// click disconnects. Then the roads after it: Settings → Devices shows this
// device and the account's other one, which is removed; "Add a device" shows a
// code that a new device claims (a client of the backend speaking as the
// claiming program does), and the screen allows it; sign-out; the phone sign-in and then Telegram's, each approved
// on the backend stand-in's console road (`ostrel-standins approve`). Each
// step leaves a screenshot in <build>/screenshots. At the end nothing of the
// run may lie outside its root, and no request went to a host but loopback:
// neither in the program's own network access (every connection it opens is
// seen here) nor in the backend stand-in's request log, where no road of the
// run may have met a 404.
//
// With OSTREL_NEWCOMER_WITHOUT_BACKEND set, the backend stand-in is not
// started (the deployment file points at a closed port) and the test must
// fail at the sign-in, saying so.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QPointer>
#include <QScrollArea>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <regex>
#include <sstream>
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

// The program's own log of the hosts it opens connections to: every
// connection of its network access asks the application's proxy factory
// first. A host other than loopback is written down, and goes to a closed
// port, so that nothing leaves this machine even when the check fails.
class LoopbackOnly : public QNetworkProxyFactory {
 public:
  QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override {
    const QString host = query.peerHostName();
    if (host == QLatin1String("127.0.0.1") || host == QLatin1String("::1") || host == QLatin1String("localhost")) {
      return {QNetworkProxy::NoProxy};
    }
    {
      std::lock_guard lock(mu);
      others.insert(host.toStdString() + ":" + std::to_string(query.peerPort()));
    }
    return {QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), 9)};
  }

  static std::set<std::string> Others() {
    std::lock_guard lock(mu);
    return others;
  }

 private:
  static inline std::mutex mu;
  static inline std::set<std::string> others;
};

// Takes the addresses the program opens "in an external application" (the
// Telegram link) in place of a browser.
class OpenedLinks : public QObject {
  Q_OBJECT

 public:
  QList<QUrl> opened;
  Q_INVOKABLE void open(const QUrl& url) { opened.append(url); }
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
    qputenv("DBUS_SESSION_BUS_ADDRESS", ostrel::testing::NoSessionBus(home).toUtf8());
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
    ASSERT_TRUE(IntoView(widget)) << "gone before the click";
    QPointer<QWidget> target(widget);
    // Press and release as two steps: a click may delete what was clicked.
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

  // The lines of the backend stand-in's console that match `pattern`'s first group, last first.
  std::string LastPrinted(const std::string& pattern) const {
    const std::regex line(pattern);
    const std::string out = Backend();
    std::string last;
    for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator(); ++it) {
      last = (*it)[1].str();
    }
    return last;
  }

  // Approves the waiting sign-in whose check code the console printed last,
  // the way a user does on the run's console; the event loop turns meanwhile,
  // so the program polls and the backend takes the approval.
  void ApproveOnConsole(const char* kind) {
    std::string code;
    ASSERT_TRUE(LoopUntil([&] {
      code = LastPrinted(std::string("backend: ") + kind + " of .* waits \\(code [0-9 ]+\\); approve it as the other device with: "
                         ".* approve " + root_ + " ([0-9]{6})");
      return !code.empty() && code != approvedCode_;
    }, 30s))
        << "no approval line for the " << kind << "\n" << Backend();
    approvedCode_ = code;
    const std::string out = root_ + "/approve.out";
    ostrel::e2e::Child approve(OSTREL_STANDINS, {"approve", root_, code}, Environment(), out, root_ + "/approve.err");
    std::optional<int> exit;
    LoopUntil([&] { return (exit = approve.WaitExit(0ms)).has_value(); }, 20s);
    ASSERT_EQ(exit, std::optional<int>(0)) << ostrel::e2e::ReadFile(root_ + "/approve.err");
    EXPECT_NE(ostrel::e2e::ReadFile(out).find("approve: approved"), std::string::npos);
  }

  // The home screen's title once it shows, past the offer of news by e-mail
  // when that comes first (declined); null after `limit`.
  QLabel* AwaitHome(std::chrono::milliseconds limit = 60s) {
    QLabel* title = nullptr;
    LoopUntil([&] {
      if (QWidget* later = ShownByKey("email-optin-later")) Click(later);
      return (title = qobject_cast<QLabel*>(ShownByKey("pet-status-title"))) != nullptr;
    }, limit);
    return title;
  }

  // A request to the backend stand-in as another client makes it (trusting
  // the run's certificate authority, which the program put in force here);
  // the answer's JSON object.
  QJsonObject BackendCall(const QByteArray& method, const QString& path, const QByteArray& body = {},
                          const QList<std::pair<QByteArray, QByteArray>>& headers = {}) {
    const std::string base = LastPrinted("backend: up at (https://127\\.0\\.0\\.1:[0-9]+)");
    QNetworkRequest request(QUrl(QString::fromStdString(base) + path));
    if (!body.isEmpty()) request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    for (const auto& [name, value] : headers) request.setRawHeader(name, value);
    QNetworkReply* reply = network_.sendCustomRequest(request, method, body);
    LoopUntil([&] { return reply->isFinished(); }, 15s);
    const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
    reply->deleteLater();
    return answer;
  }

  // Scrolls `widget` into view, as the user would before a click (a click
  // goes where the pointer is); false when a page rebuilt meanwhile took it away.
  static bool IntoView(QWidget* widget) {
    QPointer<QWidget> target(widget);
    for (QWidget* up = widget->parentWidget(); up; up = up->parentWidget()) {
      if (auto* scroll = qobject_cast<QScrollArea*>(up); scroll && scroll->widget() && scroll->widget()->isAncestorOf(widget)) {
        scroll->ensureWidgetVisible(widget);
        QTest::qWait(100);
        break;
      }
    }
    return !target.isNull();
  }

  // The widget of `key` clicked once it shows (found again when its page is rebuilt).
  void ClickWhenShown(const QString& key, std::chrono::milliseconds limit = 30s) {
    for (int attempt = 0; attempt < 5; ++attempt) {
      QWidget* widget = Await(key, limit);
      ASSERT_NE(widget, nullptr) << "no " << key.toStdString() << " on screen: " << ShownTexts().toStdString();
      if (IntoView(widget)) return Click(widget);
    }
    FAIL() << key.toStdString() << " kept going away";
  }

  // The settings chip of the home screen's scene: a button without a name or text.
  QWidget* SettingsChip() const {
    QWidget* home = ShownByKey("pet-home");
    for (QWidget* w : Shown()) {
      auto* button = qobject_cast<QAbstractButton*>(w);
      if (button && home && home->isAncestorOf(button) && button->objectName().isEmpty() && button->text().isEmpty() &&
          button->cursor().shape() == Qt::PointingHandCursor) {
        return button;
      }
    }
    return nullptr;
  }

  // Escape on the page now shown: the back action.
  void Back(const QString& page) {
    QWidget* shown = ShownByKey(page);
    ASSERT_NE(shown, nullptr) << page.toStdString();
    QTest::keyClick(shown, Qt::Key_Escape);
    LoopUntil([&] { return ShownByKey(page) == nullptr; }, 10s);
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
  std::string root_, realHome_, backendOut_, approvedCode_;
  fs::file_time_type mark_;
  std::optional<ostrel::e2e::Child> backend_;
  std::optional<ostrel::e2e::ServiceRun> service_;
  ostrel::testing::VirtualDisplay display_;
  std::unique_ptr<QApplication> app_;
  std::unique_ptr<ostrel::runner::EngineWindow> window_;
  QNetworkAccessManager network_;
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

  // 7. Settings → Devices: this device and the account's other one; the other goes.
  QWidget* chip = nullptr;
  ASSERT_TRUE(LoopUntil([&] { return (chip = SettingsChip()) != nullptr; }, 10s)) << ShownTexts().toStdString();
  Click(chip);
  ClickWhenShown("settings-row-devices");
  ASSERT_NE(Await("devices-row-1"), nullptr) << "not two devices: " << ShownTexts().toStdString();
  EXPECT_EQ(ShownByKey("devices-error"), nullptr);
  EXPECT_TRUE(ShownTexts(ShownByKey("devices")).contains("iPhone")) << ShownTexts().toStdString();
  Shot("devices");
  ClickWhenShown("devices-row-remove");
  ClickWhenShown("devices-remove-confirm");
  EXPECT_TRUE(LoopUntil([] { return ShownByKey("devices-row-0") && !ShownByKey("devices-row-1") &&
                                    !ShownByKey("devices-row-removing"); }, 30s))
      << ShownTexts().toStdString();
  Shot("device-removed");
  Back("devices");

  // 8. Add a device: a code, which a new device claims; allowed here.
  ClickWhenShown("settings-row-add-device");
  QString link;
  ASSERT_TRUE(LoopUntil([&] {
    for (QWidget* w : Shown()) {
      if (w->objectName().startsWith("add-device-qr:")) link = w->objectName().mid(14);
    }
    return !link.isEmpty();
  }, 30s)) << "no code on the add-device screen: " << ShownTexts().toStdString();
  EXPECT_TRUE(link.startsWith("ostrel://link?c=")) << link.toStdString();
  // The devices screen's notice went with it: none lies over this screen's buttons.
  EXPECT_EQ(ShownByKey("snackBar"), nullptr) << ShownTexts().toStdString();
  Shot("add-device");
  // A new device claims the code and waits, as a second program signed out
  // on its own root does (its claim and its poll with its own secret).
  const QString linkCode = link.mid(QStringLiteral("ostrel://link?c=").size());
  const QByteArray secret = "newcomer-second-device-claim-secret-0123456";
  const QJsonObject claim{{"code", linkCode},
                          {"device_id", "second-device"},
                          {"device_name", QStringLiteral("Windows · 2nd0")},
                          {"claim_secret", QString::fromLatin1(secret)}};
  EXPECT_EQ(BackendCall("POST", "/api/auth/link/claim", QJsonDocument(claim).toJson()).value("status"), "claimed");
  ASSERT_TRUE(LoopUntil([&] { return ShownByKey("add-device-allow") != nullptr; }, 30s))
      << "the first screen saw no claim: " << ShownTexts().toStdString() << "\nbackend: " << Backend();
  EXPECT_TRUE(ShownTexts(ShownByKey("add-device")).contains("Windows · 2nd0")) << ShownTexts().toStdString();
  Shot("link-claimed");
  Click(ShownByKey("add-device-allow"));
  ASSERT_NE(Await("add-device-done", 30s), nullptr) << ShownTexts().toStdString();
  EXPECT_TRUE(ShownTexts(ShownByKey("add-device")).contains("is signed in")) << ShownTexts().toStdString();
  Shot("link-approved");
  // The new device's next poll brings its sign-in into the same account.
  const QJsonObject signedIn = BackendCall("GET", "/api/auth/poll?nonce=" + linkCode, {}, {{"X-Ostrel-Link-Secret", secret}});
  EXPECT_EQ(signedIn.value("status"), "ok");
  EXPECT_FALSE(signedIn.value("token").toString().isEmpty());
  Click(ShownByKey("add-device-done"));

  // 9. Sign out (Settings → Profile), then sign in with the phone: the
  // console approves as the phone would.
  ClickWhenShown("settings-row-profile");
  Shot("profile");
  ClickWhenShown("profile-logout");
  ClickWhenShown("profile-logout-confirm");
  ASSERT_NE(Await("auth-phone-qr", 60s), nullptr) << "not signed out: " << ShownTexts().toStdString();
  Shot("signed-out");
  Click(ShownByKey("auth-phone-qr"));
  QPointer<QLabel> checkCode;
  ASSERT_TRUE(LoopUntil([&] { return (checkCode = qobject_cast<QLabel*>(ShownByKey("desktop-qr-check-code"))) &&
                                     !checkCode->text().isEmpty(); }, 30s))
      << ShownTexts().toStdString();
  const QString shownCode = checkCode->text();
  EXPECT_EQ(ShownTexts().contains("Can't reach Ostrel"), false) << ShownTexts().toStdString();
  Shot("phone-sign-in");
  ApproveOnConsole("phone sign-in");
  EXPECT_TRUE(QString(shownCode).remove(' ').contains(QString::fromStdString(approvedCode_))) << shownCode.toStdString();
  ASSERT_NE(AwaitHome(), nullptr) << "no home screen after the phone sign-in: " << ShownTexts().toStdString();
  Shot("phone-signed-in");

  // 10. Once more out, and in through Telegram: its link leads to the stand-in
  // (opened here in place of a browser), the console confirms.
  OpenedLinks links;
  QDesktopServices::setUrlHandler("https", &links, "open");
  ASSERT_TRUE(LoopUntil([&] { return (chip = SettingsChip()) != nullptr; }, 10s)) << ShownTexts().toStdString();
  Click(chip);
  ClickWhenShown("settings-row-profile");
  ClickWhenShown("profile-logout");
  ClickWhenShown("profile-logout-confirm");
  ClickWhenShown("auth-telegram", 60s);
  ASSERT_TRUE(LoopUntil([&] { return !links.opened.isEmpty(); }, 30s)) << ShownTexts().toStdString();
  const std::string base = LastPrinted("backend: up at (https://127\\.0\\.0\\.1:[0-9]+)");
  EXPECT_TRUE(links.opened.front().toString().startsWith(QString::fromStdString(base + "/")))
      << links.opened.front().toString().toStdString();
  Shot("telegram-waits");
  ApproveOnConsole("Telegram sign-in");
  ASSERT_NE(AwaitHome(), nullptr) << "no home screen after Telegram: " << ShownTexts().toStdString();
  QDesktopServices::unsetUrlHandler("https");
  Shot("telegram-signed-in");

  // 11. Nothing of the run outside its root once it has ended, and nothing
  // asked of any host but loopback: not by the program, and not of the
  // backend stand-in under another name; no road met a 404 there.
  EXPECT_EQ(LoopbackOnly::Others(), std::set<std::string>()) << "the program asked hosts other than loopback";
  const std::string requests = ostrel::e2e::ReadFile(root_ + "/var/log/ostrel-standins/requests.log");
  const std::string host = base.substr(std::string("https://").size());
  std::size_t lines = 0;
  std::istringstream in(requests);
  for (std::string line; std::getline(in, line); ++lines) {
    EXPECT_TRUE(line.ends_with(" " + host)) << "asked under another name: " << line;
    EXPECT_EQ(line.find(" 404 "), std::string::npos) << "a road the stand-in does not serve: " << line;
  }
  EXPECT_GT(lines, 20u) << requests;
  TearDown();
  window_.reset();
  const std::vector<std::string> stray = StrayFiles();
  EXPECT_TRUE(stray.empty()) << "written outside the run's root: " << stray.front();
}
}  // namespace

#include "newcomer_run_test.moc"
