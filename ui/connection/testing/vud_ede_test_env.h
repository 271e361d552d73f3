// Test support for the connection controller: a signed-in account on virtual
// time, a recording engine seam, a scripted geo lookup, exit locations and
// messages without a network, a recording analytics sink and deep-link
// hand-over, and the settings loaded from the in-memory preferences.
#pragma once

#include <QCoreApplication>
#include <QThreadPool>
#include <algorithm>
#include <deque>
#include <memory>

#include "ui/account/testing/account_test_env.h"
#include "ui/connection/vud_ede_controller.h"
#include "ui/settings/settings.h"
#include "ui/telemetry/analytics.h"
#include "ui/telemetry/testing/recording_analytics_sink.h"

namespace ostrel::ui::testing {

// How many events `name` the sink received.
inline int countEvents(const RecordingSink& sink, const QString& name) {
  return static_cast<int>(
      std::count_if(sink.events.begin(), sink.events.end(), [&](const auto& e) { return e.first == name; }));
}

class StillNetwork : public PhysicalNetworkStateSource {
 public:
  QCoro::Task<VpnNetworkState> read() override { co_return VpnNetworkState{}; }
};

// A geo lookup that answers from a script (none once it runs out) and notes when it was asked.
class ScriptedGeo {
 public:
  std::deque<std::optional<GeoLocation>> answers;
  QList<WallClock::time_point> askedAt;

  std::function<QCoro::Task<std::optional<GeoLocation>>()> locator(TimeSource& time) {
    return [this, &time]() -> QCoro::Task<std::optional<GeoLocation>> {
      askedAt.append(time.now());
      std::optional<GeoLocation> answer;
      if (!answers.empty()) {
        answer = answers.front();
        answers.pop_front();
      }
      co_return answer;
    };
  }
};

class CountingDeepLinks : public PendingDeepLinks {
 public:
  int consumed = 0;
  void consumePending() override { ++consumed; }
};

class CountingRecovery : public RecoveryRefresher {
 public:
  int refreshed = 0;
  QCoro::Task<void> refresh() override {
    ++refreshed;
    co_return;
  }
};

// A bundle source that never reaches a network: every fetch is "no answer".
class UnreachableConfigSource final : public VpnConfigSource {
 public:
  QCoro::Task<VpnSubscriptionSnapshot> fetch(QString, QString, VpnConfigFetchOptions) override {
    co_return VpnSubscriptionSnapshot{};
  }
};

inline GeoLocation geoAt(const QString& ip, const QString& countryCode = "DE") {
  return GeoLocation{.city = "City", .country = "Country", .countryCode = countryCode, .ip = ip};
}

class VudEdeTestEnv : public AccountTestEnv {
 protected:
  // A Reality link and one other candidate.
  static constexpr char kLink[] = "vless://id@a.example:443?security=reality&pbk=k&sid=1&sni=s.example#A";

  void SetUp() override {
    AccountTestEnv::SetUp();
    start();
    Analytics::_resetForTests();
    Analytics::attachTestSink(&analytics);
    Analytics::setNetworkSource(&network);
    Settings::_resetForTests();
    awaitTask(Settings::init());
  }
  void TearDown() override {
    controller.reset();
    Analytics::attachTestSink(nullptr);
    Analytics::setNetworkSource(nullptr);
    Settings::_resetForTests();
    AccountTestEnv::TearDown();
  }

  VudEdeControllerDeps deps() {
    VudEdeControllerDeps d;
    d.time = &time;
    d.random = ApiRandom(7);
    d.engine = engine.get();
    d.locateGeo = geo.locator(time);
    d.onConnectedWithLastGoodConfig = [] {};
    d.exitLocationsFetcher = [](QString, QString) -> QCoro::Task<LocationsFetchResult> {
      co_return LocationsFetchResult{std::nullopt, 0, -1};
    };
    d.configSource = std::make_shared<UnreachableConfigSource>();
    d.messageCenter = &messageCenter;
    d.reviewPrompt = &reviewPrompt;
    d.deepLinks = &deepLinks;
    d.recovery = &recovery;
    return d;
  }
  VudEdeController& make() {
    controller = std::make_unique<VudEdeController>(deps());
    return *controller;
  }

  // Lets started tasks that wait on the event loop (not on virtual time) finish.
  // Each turn first lets the preference store's workers end, so that on a
  // loaded machine no virtual time passes under a read or write still running.
  static void pump() {
    for (int i = 0; i < 20; ++i) {
      QThreadPool::globalInstance()->waitForDone(10000);
      QCoreApplication::processEvents();
    }
  }

  RecordingSink analytics;
  StillNetwork network;
  ScriptedGeo geo;
  CountingDeepLinks deepLinks;
  CountingRecovery recovery;
  std::optional<Json> messagesAnswer;
  MessageCenter messageCenter{time, [this](QString) -> QCoro::Task<std::optional<Json>> {
                                std::optional<Json> answer = messagesAnswer;
                                co_return answer;
                              }};
  ReviewPrompt reviewPrompt{time, [] { return QString("1.0.0 (1)"); }};
  std::unique_ptr<VudEdeController> controller;
};

}  // namespace ostrel::ui::testing
