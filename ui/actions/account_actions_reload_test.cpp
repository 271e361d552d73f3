/*
 * Tests reloadVpnIfRunning against stub servers listening on the service pipe path. A stopped
 * tunnel is only asked, a running one gets the active link's configuration and its fallbacks,
 * every failure is swallowed, and concurrent reloads run one after another. Each test signs in,
 * starts a stub that records its requests, and compares the methods it saw. ConcurrentService
 * answers each connection on a thread of its own and holds the first reload until released, so a
 * test can check that a second reload asks nothing while the first is outstanding.
 */
#include <gtest/gtest.h>

#include <memory>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

#include "ui/account/testing/account_test_env.h"
#include "ui/actions/account_actions.h"
#include "ui/connection/config_builder.h"
#include "ui/desktop/testing/stub_pipe_server.h"
#include "ui/desktop/windows_service_channel.h"
#include "ui/foundation/json.h"
#include "ui/foundation/testing/run_loop_until.h"
#include "ui/settings/settings.h"

namespace ostrel::ui {
namespace {

using testing::StubPipeServer;
using testing::awaitTask;

class ReloadVpnIfRunningTest : public testing::AccountTestEnv {
 protected:
  static void SetUpTestSuite() {
    AccountTestEnv::SetUpTestSuite();
    testing::useTemporaryOstrelRoot();
  }
  void SetUp() override {
    AccountTestEnv::SetUp();
    start();
  }
  void TearDown() override {
    // Resets the settings that tests change, such as blockTrackers and splitDomains, before the
    // base teardown, so they do not carry over into the next test.
    Settings::_resetForTests();
    AccountTestEnv::TearDown();
  }

  // A service that answers "isRunning" with `running` and "reload" with `reload`.
  static std::unique_ptr<StubPipeServer> service(bool running, QByteArray reload) {
    auto server = std::make_unique<StubPipeServer>(windowsServicePipePath());
    server->serve([running, reload](int fd, StubPipeServer& s) {
      const Json request = Json::parse(s.readRequest(fd).toStdString(), nullptr, false);
      // A request that does not parse to an object yields an empty method, which matches neither
      // branch and gets no answer.
      const std::string method = request.is_object() ? request.value("method", "") : "";
      if (method == "isRunning") {
        StubPipeServer::writeAll(fd, running ? "{\"ok\":true,\"result\":true}\n" : "{\"ok\":true,\"result\":false}\n");
      } else if (method == "reload") {
        // The reply is written as given plus a newline, so an empty reply sends only the newline.
        StubPipeServer::writeAll(fd, reload + "\n");
      }
    });
    return server;
  }

  static QStringList methods(StubPipeServer& server) {
    QStringList out;
    // Every recorded request is parsed again and only its method is kept, so tests compare method
    // sequences.
    for (const QByteArray& line : server.requests()) {
      out.append(QString::fromStdString(Json::parse(line.toStdString()).value("method", "")));
    }
    return out;
  }

  static constexpr char kA[] = "vless://a@a.example?pbk=K";
  static constexpr char kB[] = "vless://b@b.example?pbk=K&type=xhttp";
  static constexpr char kC[] = "vless://c@c.example?pbk=K";
};

TEST_F(ReloadVpnIfRunningTest, AStoppedTunnelIsOnlyAsked) {
  signIn("acc-1", "tok", kA);
  // The reload answer is ready, but a stopped tunnel must never lead to it being asked for.
  auto server = service(false, "{\"ok\":true,\"result\":{\"configGeneration\":2}}");
  awaitTask(AccountActions::reloadVpnIfRunning());
  EXPECT_EQ(methods(*server), QStringList{"isRunning"});
}

TEST_F(ReloadVpnIfRunningTest, ARunningTunnelGetsTheActiveDocumentAndItsFallbacks) {
  signIn("acc-1", "tok", kA);
  // kB is the active link in the bundle A, B, C, so the reload must carry B's configuration and
  // the other two as fallbacks.
  awaitTask(Account::saveConfigBundle(kB, {kA, kB, kC}));
  // Tracker blocking is turned off so the check below can show that the settings in force at
  // reload time shaped the configuration.
  Settings::blockTrackers.setValue(false);
  auto server = service(true, "{\"ok\":true,\"result\":{\"configGeneration\":2}}");
  awaitTask(AccountActions::reloadVpnIfRunning());
  ASSERT_EQ(methods(*server), (QStringList{"isRunning", "reload"}));

  const QString active = buildCoreConfig(kB);
  // The candidates are B, A, C: the active link comes first.
  const QStringList fallbacks{buildCoreConfig(kA), buildCoreConfig(kC)};
  EXPECT_FALSE(active.contains("category-ads-all"));  // the changed setting is in
  // The second recorded request is the reload, and its params hold the configuration and the
  // fallbacks.
  const Json params = Json::parse(server->requests()[1].toStdString())["params"];
  EXPECT_EQ(params["config"], jsonText(active));
  ASSERT_EQ(params["fallbacks"].size(), 2u);
  EXPECT_EQ(params["fallbacks"][0], jsonText(fallbacks[0]));
  EXPECT_EQ(params["fallbacks"][1], jsonText(fallbacks[1]));
}

TEST_F(ReloadVpnIfRunningTest, FailuresAreSwallowed) {
  signIn("acc-1", "tok", kA);
  {
    // The service refuses the reload.
    auto server = service(true, "{\"ok\":false,\"code\":\"vpn_config_failed\",\"message\":\"refused\"}");
    // A refused reload is still sent once and raises nothing to the caller.
    EXPECT_NO_THROW(awaitTask(AccountActions::reloadVpnIfRunning()));
    EXPECT_EQ(methods(*server), (QStringList{"isRunning", "reload"}));
  }
  {
    // The service answers nothing to the reload.
    auto server = service(true, "");
    EXPECT_NO_THROW(awaitTask(AccountActions::reloadVpnIfRunning()));
  }
  // No service at all.
  EXPECT_NO_THROW(awaitTask(AccountActions::reloadVpnIfRunning()));
  {
    // The active link does not build: nothing is sent after the question.
    awaitTask(Account::saveConfig("vless://a@a.example"));
    // The service would accept a reload, but building the configuration fails inside reloadOnce,
    // and its catch ends the turn before any reload request.
    auto server = service(true, "{\"ok\":true,\"result\":{\"configGeneration\":2}}");
    EXPECT_NO_THROW(awaitTask(AccountActions::reloadVpnIfRunning()));
    EXPECT_EQ(methods(*server), QStringList{"isRunning"});
  }
}


// A service that answers each connection on a thread of its own, as the real
// one does, so a reload it holds does not hold the next request. Its log
// notes each request's method and when the held reload was answered.
class ConcurrentService {
 public:
  ConcurrentService() {
    _server->serve([this](int fd, StubPipeServer& server) {
      const int own = ::dup(fd);  // the server closes its own descriptor at once
      // Each connection gets its own thread, which captures the server by reference; the
      // destructor keeps the server alive until release has run.
      _threads.emplace_back([this, own, &server] {
        handle(own, server);
        ::close(own);
      });
    });
  }
  ~ConcurrentService() {
    // Released first, so a first reload still held on _wake is answered and its thread can be
    // joined.
    release();
    _server.reset();  // no more connections, so the thread list stays as it is
    // Without the release above, a handler waiting on the condition would keep its join from
    // returning.
    for (std::thread& t : _threads) t.join();
  }

  void release() {
    std::lock_guard lock(_mu);
    _released = true;
    _wake.notify_all();
  }
  QStringList log() {
    std::lock_guard lock(_mu);
    return _log;
  }
  QStringList reloadConfigs() {
    std::lock_guard lock(_mu);
    return _configs;
  }

 private:
  void handle(int fd, StubPipeServer& server) {
    const Json request = Json::parse(server.readRequest(fd).toStdString(), nullptr, false);
    const std::string method = request.is_object() ? request.value("method", "") : "";
    // The method is logged under the lock, so the log keeps the order in which handlers reached
    // this point.
    std::unique_lock lock(_mu);
    _log << QString::fromStdString(method);
    if (method == "isRunning") {
      // The lock is dropped before writing, so the isRunning answer never waits on a held reload.
      lock.unlock();
      StubPipeServer::writeAll(fd, "{\"ok\":true,\"result\":true}\n");
      return;
    }
    _configs << QString::fromStdString(request["params"].value("config", ""));
    // Only the first reload is held and later ones are answered at once; the wait releases _mu, so
    // other handlers and log() can proceed meanwhile.
    if (_configs.size() == 1) {
      _wake.wait(lock, [this] { return _released; });
      // Logged after the wake, so "answered" falls between the first reload and anything that
      // arrives after it.
      _log << "answered";
    }
    lock.unlock();
    StubPipeServer::writeAll(fd, "{\"ok\":true,\"result\":{\"configGeneration\":2}}\n");
  }

  // A member initializer, so the stub listens before the constructor body installs its handler and
  // before the test's first reload.
  std::unique_ptr<StubPipeServer> _server = std::make_unique<StubPipeServer>(windowsServicePipePath());
  std::vector<std::thread> _threads;
  std::mutex _mu;
  std::condition_variable _wake;
  bool _released = false;
  QStringList _log;
  QStringList _configs;
};

TEST_F(ReloadVpnIfRunningTest, ReloadsRunOneAfterAnotherSoTheLastChangeArrivesLast) {
  signIn("acc-1", "tok", kA);
  ConcurrentService service;
  // Set before the first reload, so its configuration carries one domain.
  Settings::splitDomains.setValue({"one.example"});
  auto first = AccountActions::reloadVpnIfRunning();
  // Two log entries mean isRunning and the first reload have arrived, and that reload is now held.
  ASSERT_TRUE(testing::runLoopUntil([&] { return service.log().size() == 2; }));
  // Changed after the first configuration was built, so only the second reload may contain the new
  // domain.
  Settings::splitDomains.setValue({"one.example", "two.example"});
  auto second = AccountActions::reloadVpnIfRunning();
  // While the first reload waits for its answer the second asks nothing.
  EXPECT_FALSE(testing::runLoopUntil([&] { return service.log().size() > 2; }, std::chrono::milliseconds(300)));
  service.release();
  awaitTask(std::move(first));
  awaitTask(std::move(second));
  // The second isRunning follows "answered", so the second turn began only after the first had its
  // answer.
  EXPECT_EQ(service.log(), (QStringList{"isRunning", "reload", "answered", "isRunning", "reload"}));
  const QStringList configs = service.reloadConfigs();
  ASSERT_EQ(configs.size(), 2);
  EXPECT_FALSE(configs[0].contains("two.example"));
  // The second configuration was built at its own turn, so it holds both domains.
  EXPECT_TRUE(configs[1].contains("domain:one.example"));
  EXPECT_TRUE(configs[1].contains("domain:two.example"));
}

}  // namespace
}  // namespace ostrel::ui
