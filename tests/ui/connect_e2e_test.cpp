// The connection controller end to end: one `toggle` against the real
// `OstrelService debug` on a temporary root, the backend and the probe
// targets as loopback stubs, the account on a preferences file of its own.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

#include <gtest/gtest.h>

#include "platform/device/fake_device_source.h"
#include "platform/prefs/backend.h"
#include "tests/service/service_process.h"
#include "ui/account.h"
#include "ui/analytics.h"
#include "ui/api_client.h"
#include "ui/config_builder.h"
#include "ui/deployment_settings.h"
#include "ui/desktop/testing/stub_pipe_server.h"
#include "ui/foundation/preferences.h"
#include "ui/foundation/testing/fake_secure_storage.h"
#include "tests/ui/real_service_test.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/pet/vud_ede_controller.h"
#include "ui/settings.h"
#include "ui/testing/loopback_backend.h"
#include "ui/testing/loopback_probe_targets.h"
#include "ui/testing/recording_analytics_sink.h"
#include "ui/testing/run_loop_until.h"
#include "ui/vpn_engine.h"

namespace ostrel::ui {
namespace {

using namespace std::chrono_literals;
using testing::awaitTask;
using testing::LoopbackReply;

constexpr char kRouteContext[] = "route_ctx-0123456789";
const QString kLinkA = "vless://0f4a2c1e-9b7d-4e21-8c3a-5d6f7e8a9b0c@127.0.0.1:443?security=reality&pbk=k&sid=1&sni=a.example#A";
const QString kLinkB = "vless://0f4a2c1e-9b7d-4e21-8c3a-5d6f7e8a9b0c@127.0.0.2:443?security=reality&pbk=k&sid=1&sni=b.example#B";

QByteArray bundleJson() {
  return QStringLiteral(R"({"config":"%1","configs":["%1","%2"],"route_policy":{"version":1,"diagnostic_context_id":"%3"}})")
      .arg(kLinkA, kLinkB, kRouteContext)
      .toUtf8();
}

class UiConnectE2eTest : public testing::RealServiceTest {
 protected:
  void SetUp() override {
    testing::RealServiceTest::SetUp();

    // The backend and the probe targets.
    ApiClient::setUpForTests({.bases = {primary_.base(), fallback_.base()}});
    targets_.install();
    targets_.answerChecks(LoopbackReply{204, {}, {}}, LoopbackReply{204, {}, {}});
    targets_.answerOrigins(testing::payloadOriginReply(), testing::payloadOriginReply());
    primary_.always("GET", "/api/sub", LoopbackReply::json(200, bundleJson()));
    primary_.always("GET", "/api/locations", LoopbackReply::json(200, R"({"locations":[]})"));
    primary_.always("GET", "/api/geo", LoopbackReply::json(200, R"({"ip":"192.0.2.7","country_code":"DE"})"));
    primary_.always("GET", "/api/messages", LoopbackReply::json(200, R"({"messages":[]})"));
    primary_.always("POST", "/api/route/outcome", LoopbackReply::json(200, "{}"));

    // The account's stores: a preferences file in a folder of this test and
    // the secure-storage channel's fake.
    ASSERT_TRUE(prefsDir_.isValid());
    Preferences::useBackend(platform::prefs::MakeFileBackend(prefsDir_.filePath("prefs.json")));
    Analytics::_resetForTests();
    Analytics::attachTestSink(&analytics_);
    Settings::_resetForTests();
    awaitTask(Settings::init());
    Account::setUpForTests({.deviceSource = std::make_shared<platform::device::FakeDeviceSource>()});
    awaitTask(Account::init());
    awaitTask(Account::login("acc-e2e", kLinkA, false, 3, "pro", "email", "tok-e2e"));
  }

  void TearDown() override {
    controller_.reset();
    testing::RealServiceTest::TearDown();
    Analytics::attachTestSink(nullptr);
    Settings::_resetForTests();
    Account::setUpForTests({});
    Preferences::useBackend(nullptr);
    ApiClient::setUpForTests({});
    DeploymentSettings::restoreDefaults();
  }

  VudEdeController& controller() {
    controller_ = std::make_unique<VudEdeController>();
    controller_->events().listen(&context_, [this](const VudEdeEvent& e) { events_ << e.eventName(); });
    return *controller_;
  }

  // The ordinals and outcomes the backend received, in arrival order.
  QStringList routeReports() {
    QStringList out;
    for (const auto& r : primary_.requests()) {
      if (r.target != "/api/route/outcome") continue;
      const Json body = Json::parse(r.body.toStdString());
      out << QStringLiteral("%1:%2").arg(body["candidate_ordinal"].get<int>()).arg(body["success"].get<bool>() ? "ok" : "failed");
    }
    return out;
  }

  testing::LoopbackBackend primary_;
  testing::LoopbackBackend fallback_;
  testing::LoopbackProbeTargets targets_;
  testing::FakeSecureStorage storage_;
  testing::RecordingSink analytics_;
  QTemporaryDir prefsDir_;
  QObject context_;
  QStringList events_;
  std::unique_ptr<VudEdeController> controller_;
};

TEST_F(UiConnectE2eTest, OneToggleProtectsAndASecondOneStops) {
  auto& c = controller();
  awaitTask(c.toggle());
  ASSERT_EQ(c.phase(), VudEdePhase::connected) << events_.join(",").toStdString() << service_->Log();
  EXPECT_EQ(awaitTask(VpnEngine::windowsServiceStatus()), (WindowsServiceStatus{"running", true}));
  EXPECT_EQ(awaitTask(VpnEngine::activeConfigJson()), buildCoreConfig(kLinkA));
  EXPECT_EQ(Account::configLink(), kLinkA);

  awaitTask(c.toggle());
  EXPECT_EQ(c.phase(), VudEdePhase::disconnected);
  EXPECT_EQ(awaitTask(VpnEngine::windowsServiceStatus()), (WindowsServiceStatus{"stopped", false}));
  EXPECT_TRUE(events_.isEmpty()) << events_.join(",").toStdString();
}

TEST_F(UiConnectE2eTest, WalkReloadsTheSecondCandidateWhenTheFirstCarriesNothing) {
  // Both connectivity checks fail their first request: the first candidate's
  // probe fails, the second's passes.
  for (auto* check : {&targets_.check1, &targets_.check2}) {
    check->always("GET", kCheapProbePath, LoopbackReply{503, {}, {}});
    check->on("GET", kCheapProbePath, LoopbackReply{204, {}, {}});
  }
  auto& c = controller();
  awaitTask(c.toggle());
  ASSERT_EQ(c.phase(), VudEdePhase::connected) << events_.join(",").toStdString() << service_->Log();
  EXPECT_EQ(awaitTask(VpnEngine::activeConfigJson()), buildCoreConfig(kLinkB));
  EXPECT_EQ(Account::configLink(), kLinkB);
  // Reports are sent without waiting: let them arrive.
  EXPECT_TRUE(testing::runLoopUntil([&] { return routeReports().size() == 2; }, 60s));
  EXPECT_EQ(routeReports(), (QStringList{"0:failed", "1:ok"}));
}

TEST_F(UiConnectE2eTest, WithoutTheServiceAToggleEndsInPermissionDenied) {
  ASSERT_EQ(service_->Stop(), 0) << service_->Log();
  service_.reset();
  auto& c = controller();
  awaitTask(c.toggle());
  EXPECT_EQ(c.phase(), VudEdePhase::disconnected);
  EXPECT_EQ(events_, QStringList{"VpnPermissionDeniedEvent"});
}

}  // namespace
}  // namespace ostrel::ui
