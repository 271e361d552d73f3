// A test suite that drives the real connection controller against the real
// `OstrelService debug` on a temporary root: the backend and the probe targets
// are loopback stubs, the account lives on a preferences file of its own and is
// signed in on `kLinkA` from a bundle of `kLinkA` and `kLinkB`.
#pragma once

#include <QStringList>
#include <QTemporaryDir>
#include <memory>

#include <gtest/gtest.h>

#include "platform/device/fake_device_source.h"
#include "platform/prefs/backend.h"
#include "tests/ui/real_service_test.h"
#include "ui/account/account.h"
#include "ui/api/api_client.h"
#include "ui/api/testing/loopback_backend.h"
#include "ui/api/testing/loopback_probe_targets.h"
#include "ui/connection/config_builder.h"
#include "ui/connection/vud_ede_controller.h"
#include "ui/engine/vpn_engine.h"
#include "ui/foundation/preferences.h"
#include "ui/foundation/testing/fake_secure_storage.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/foundation/testing/run_loop_until.h"
#include "ui/records/deployment_settings.h"
#include "ui/settings/settings.h"
#include "ui/telemetry/analytics.h"
#include "ui/telemetry/testing/recording_analytics_sink.h"

namespace ostrel::ui::testing {

inline constexpr char kRouteContext[] = "route_ctx-0123456789";
inline const QString kLinkA =
    "vless://0f4a2c1e-9b7d-4e21-8c3a-5d6f7e8a9b0c@127.0.0.1:443?security=reality&pbk=k&sid=1&sni=a.example#A";
inline const QString kLinkB =
    "vless://0f4a2c1e-9b7d-4e21-8c3a-5d6f7e8a9b0c@127.0.0.2:443?security=reality&pbk=k&sid=1&sni=b.example#B";

inline QByteArray bundleJson() {
  return QStringLiteral(R"({"config":"%1","configs":["%1","%2"],"route_policy":{"version":1,"diagnostic_context_id":"%3"}})")
      .arg(kLinkA, kLinkB, kRouteContext)
      .toUtf8();
}

class ControllerE2eTest : public RealServiceTest {
 protected:
  void SetUp() override {
    RealServiceTest::SetUp();

    // The backend and the probe targets: every check and origin passes.
    ApiClient::setUpForTests({.bases = {primary_.base(), fallback_.base()}});
    targets_.install();
    targets_.answerChecks(LoopbackReply{204, {}, {}}, LoopbackReply{204, {}, {}});
    targets_.answerOrigins(payloadOriginReply(), payloadOriginReply());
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
    RealServiceTest::TearDown();
    Analytics::attachTestSink(nullptr);
    Settings::_resetForTests();
    Account::setUpForTests({});
    Preferences::useBackend(nullptr);
    ApiClient::setUpForTests({});
    DeploymentSettings::restoreDefaults();
  }

  // A controller of production collaborators whose events land in `events_`.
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

  LoopbackBackend primary_;
  LoopbackBackend fallback_;
  LoopbackProbeTargets targets_;
  FakeSecureStorage storage_;
  RecordingSink analytics_;
  QTemporaryDir prefsDir_;
  QObject context_;
  QStringList events_;
  std::unique_ptr<VudEdeController> controller_;
};

}  // namespace ostrel::ui::testing
