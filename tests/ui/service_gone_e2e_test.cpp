// The connection controller when the real service goes away under a running
// tunnel (stopped, or killed outright), comes back, or only answers late: the
// controller and the home screen over it must never claim a protection that
// nothing gives.
#include <QPointer>
#include <csignal>

#include <gtest/gtest.h>

#include "tests/ui/controller_e2e_fixture.h"
#include "ui/desktop/testing/stub_pipe_server.h"
#include "ui/foundation/testing/fake_frames.h"
#include "ui/foundation/testing/test_navigator.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/localization_scope.h"
#include "ui/pet/pet_home_controller.h"
#include "ui/pet/pet_home_page.h"
#include "ui/pet/streak_model.h"

namespace ostrel::ui {
namespace {

using namespace std::chrono_literals;
using testing::awaitTask;

constexpr int kCoreMetricsPort = 8087;  // the configuration builder's fixed listener

// The service's runtime state, with a number of isRunning calls that go to a
// pipe whose server answers only after the call's limit has passed.
class LateFirstRuntimeState final : public VpnRuntimeStateSource {
 public:
  explicit LateFirstRuntimeState(QString stubPath)
      : _late({.pipePath = std::move(stubPath), .timeLimitMs = [](const QString&) { return kLimitMs; }}) {}

  static constexpr int kLimitMs = 200;
  int lateCalls = 0;

  QCoro::Task<bool> isRunning() override {
    if (lateCalls > 0) {
      --lateCalls;
      auto call = _late.invokeMethod<bool>(QStringLiteral("isRunning"));
      co_return (co_await call).value_or(false);
    }
    auto ask = _real.isRunning();
    co_return co_await ask;
  }
  QCoro::Task<WindowsServiceStatus> status() override { return _real.status(); }

 private:
  WindowsServiceChannel _late;
  EngineVpnRuntimeStateSource _real{VpnEngineSeam::current()};
};

class UiServiceGoneE2eTest : public testing::ControllerE2eTest {
 protected:
  void TearDown() override {
    delete page_;
    ControllerE2eTest::TearDown();
  }

  // The home page over a production controller built from `deps`.
  VudEdeController& home(VudEdeControllerDeps deps = {}) {
    new LocalizationScope(&nav_.navigator, lookupAppLocalizations(LocaleCode::fromName(u"en")));
    nav_.navigator.resize(420, 720);
    auto owned = std::make_shared<std::unique_ptr<VudEdeController>>(std::make_unique<VudEdeController>(std::move(deps)));
    VudEdeController* made = owned->get();
    PetHomeDeps d;
    d.makeController = [owned]() -> std::unique_ptr<PetHomeController> {
      return std::make_unique<VudEdeHomeController>(std::move(*owned));
    };
    d.time = &nav_.time;
    d.frames = &frames_;  // no frame is ever run: the controller's timers stay off, the test ticks
    d.streak = &streak_;
    d.deviceBlocked = [] { return false; };
    d.deviceLimit = [] { return qint64(3); };
    d.streakDays = [] { return qint64(0); };
    d.todaySec = [] { return qint64(0); };
    d.preload = [](const QString&) {};
    page_ = new PetHomePage(std::move(d));
    nav_.navigator.push(page_);
    (void)page_->controller();  // made now, so `made` is the page's
    made->events().listen(&context_, [this](const VudEdeEvent& e) { events_ << e.eventName(); });
    return *made;
  }

  void connectTunnel(VudEdeController& c) {
    awaitTask(c.toggle());
    ASSERT_EQ(c.phase(), VudEdePhase::connected) << events_.join(",").toStdString() << service_->Log();
    awaitTask(c._statusTick());
    ASSERT_EQ(page_->status().title, "Protected");
  }

  // Three status ticks, as the controller's 2 s timer would run them.
  void tickThrice(VudEdeController& c) {
    for (int tick = 0; tick < 3; ++tick) awaitTask(c._statusTick());
  }

  void expectServiceGone(VudEdeController& c) {
    EXPECT_EQ(c.phase(), VudEdePhase::disconnected);
    EXPECT_TRUE(c.serviceUnavailable);
    EXPECT_FALSE(c.connectedAt);
    EXPECT_EQ(c.stats.downTotal, 0);
    EXPECT_EQ(page_->status().title, "Not protected");
    EXPECT_EQ(page_->status().subtitle, "Ostrel service is not running. Reinstall Ostrel or restart your PC.");
  }

  // Waits until the core child of a dead service has let go of its port.
  void awaitCoreGone() {
    EXPECT_TRUE(e2e::WaitFor([] { return e2e::LoopbackPortFree(kCoreMetricsPort); }, 20s));
  }

  testing::TestNavigator nav_;
  testing::FakeFrames frames_;
  StreakModel streak_{nav_.time};
  QPointer<PetHomePage> page_;
};

TEST_F(UiServiceGoneE2eTest, StoppedServiceEndsTheTunnelAndItsReturnLeavesItDown) {
  auto& c = home();
  connectTunnel(c);
  const std::string root = service_->root();
  ASSERT_EQ(service_->Stop(), 0) << service_->Log();
  service_.reset();

  tickThrice(c);
  expectServiceGone(c);

  // Back, with no tunnel: the alignment finds nothing to take over and the
  // controller starts none of its own.
  service_ = std::make_unique<e2e::ServiceRun>(root);
  awaitTask(c._statusTick());
  EXPECT_EQ(c.phase(), VudEdePhase::disconnected);
  EXPECT_FALSE(c.serviceUnavailable);
  EXPECT_EQ(page_->status().title, "Not protected");
  EXPECT_EQ(page_->status().subtitle, "IP visible · ");
  EXPECT_FALSE(awaitTask(VpnEngine::isRunning()));
  EXPECT_TRUE(events_.isEmpty()) << events_.join(",").toStdString();
}

TEST_F(UiServiceGoneE2eTest, KilledServiceEndsTheTunnel) {
  auto& c = home();
  connectTunnel(c);
  const std::string root = service_->root();
  ASSERT_EQ(::kill(service_->pid(), SIGKILL), 0);
  EXPECT_EQ(service_->Stop(), 128 + SIGKILL);
  service_.reset();
  awaitCoreGone();

  tickThrice(c);
  expectServiceGone(c);
  EXPECT_EQ(page_->status().kind, PetHomeStatusKind::off);
  // The killed core never took its adapter out of the simulated network
  // tables, which the program's later suites seed afresh.
  QFile::remove(QString::fromStdString(e2e::IpTablesUnder(root)));
}

TEST_F(UiServiceGoneE2eTest, ServiceAnsweringLateNeverEndsTheTunnel) {
  QTemporaryDir stubDir;
  ASSERT_TRUE(stubDir.isValid());
  testing::StubPipeServer late(stubDir.filePath("pipe"));
  late.serve([](int fd, testing::StubPipeServer& server) {
    server.readRequest(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * LateFirstRuntimeState::kLimitMs));
    testing::StubPipeServer::writeAll(fd, "{\"ok\":true,\"result\":false}\n");
  });
  auto runtime = std::make_shared<LateFirstRuntimeState>(stubDir.filePath("pipe"));
  auto& c = home({.runtimeState = runtime});
  connectTunnel(c);

  runtime->lateCalls = 4;
  for (int tick = 0; tick < 4; ++tick) {
    awaitTask(c._statusTick());
    EXPECT_EQ(c.phase(), VudEdePhase::connected) << "tick " << tick;
  }
  EXPECT_EQ(runtime->lateCalls, 0) << "every tick asked the late pipe";
  EXPECT_FALSE(c.serviceUnavailable);
  awaitTask(c._statusTick());
  EXPECT_EQ(c.phase(), VudEdePhase::connected);
  EXPECT_EQ(page_->status().title, "Protected");
}

}  // namespace
}  // namespace ostrel::ui
