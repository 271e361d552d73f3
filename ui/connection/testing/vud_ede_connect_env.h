// Test support for the connect, walk and sync sequences: a scripted bundle
// source, probes that pass for the configurations the test names, a recording
// route-outcome reporter and retry scheduler, and a driver that moves virtual
// time until a started task has ended.
#pragma once

#include <QSet>
#include <deque>
#include <variant>

#include "ui/connection/config_builder.h"
#include "ui/connection/testing/vud_ede_test_env.h"

namespace ostrel::ui::testing {

// Answers from a script; a missing answer is no answer (a thrown failure).
class ScriptedConfigSource final : public VpnConfigSource {
 public:
  struct Request {
    QString token;
    QString country;
    VpnConfigFetchOptions options;
  };
  std::deque<VpnSubscriptionSnapshot> answers;
  QList<Request> requests;
  std::optional<PendingResult<void>> gate;  // holds every answer until completed

  QCoro::Task<VpnSubscriptionSnapshot> fetch(QString token, QString country,
                                              VpnConfigFetchOptions options) override {
    requests.append({token, country, options});
    std::optional<VpnSubscriptionSnapshot> answer;
    if (!answers.empty()) {
      answer = answers.front();
      answers.pop_front();
    }
    if (gate) {
      auto wait = gate->result();
      co_await wait;
    }
    if (!answer) throw std::runtime_error("backend unreachable");
    co_return *answer;
  }
};

class RecordingRouteOutcomes final : public VpnRouteOutcomeReporter {
 public:
  QStringList reports;  // "ordinal:context:ok"
  void report(int ordinal, QString contextId, bool success, QString) override {
    reports << QStringLiteral("%1:%2:%3").arg(ordinal).arg(contextId).arg(success ? "ok" : "failed");
  }
};

class RecordingRetryScheduler final : public SubscriptionRetryScheduler {
 public:
  std::optional<std::chrono::milliseconds> pending;
  std::function<void()> action;
  int cancels = 0;
  void schedule(std::chrono::milliseconds delay, std::function<void()> run) override {
    pending = delay;
    action = std::move(run);
  }
  void cancel() override {
    ++cancels;
    pending.reset();
    action = nullptr;
  }
};

inline VpnSubscriptionSnapshot bundleAnswer(const QString& link, QStringList configs = {}, int status = 200) {
  VpnSubscriptionSnapshot s;
  s.status = status;
  if (!link.isEmpty()) s.config = link;
  s.configs = configs.isEmpty() && !link.isEmpty() ? QStringList{link} : configs;
  return s;
}

inline VpnSubscriptionSnapshot statusAnswer(int status, qint64 retryAfter = 0) {
  VpnSubscriptionSnapshot s;
  s.status = status;
  s.retryAfterSeconds = retryAfter;
  return s;
}

class VudEdeConnectEnv : public VudEdeTestEnv {
 protected:
  static constexpr char kA[] = "vless://id@a.example:443?security=reality&pbk=k&sid=1&sni=s.example#A";
  static constexpr char kB[] = "vless://id@b.example:443?security=reality&pbk=k&sid=1&sni=s.example#B";
  static constexpr char kC[] = "vless://id@c.example:443?security=reality&pbk=k&sid=1&sni=s.example#C";
  static constexpr char kXa[] =
      "vless://id@xa.example:443?security=reality&pbk=k&sid=1&sni=s.example&type=xhttp&path=%2Fp#XA";
  static constexpr char kXb[] =
      "vless://id@xb.example:443?security=reality&pbk=k&sid=1&sni=s.example&type=xhttp&path=%2Fp#XB";

  VudEdeController& makeConnect() {
    engine->running = true;  // the service runs whatever it was started with
    VudEdeControllerDeps d = deps();
    d.configSource = source;
    d.routeOutcomes = &outcomes;
    d.subRetryScheduler = scheduler;
    d.cheapProbe = [this](std::chrono::milliseconds) -> QCoro::Task<bool> {
      probeTimes.append(time.now());
      const QString running = engine->configsSent.isEmpty() ? QString() : engine->configsSent.last();
      if (probeCost > std::chrono::milliseconds(0)) {
        auto wait = time.delay(probeCost);
        co_await wait;
      }
      co_return working.contains(running);
    };
    d.payloadProbe = [](std::chrono::milliseconds) -> QCoro::Task<VpnHealthProbeResult> {
      co_return VpnHealthProbeResult({.ok = true, .kind = "payload", .bytesRead = 65536, .elapsedMs = 40});
    };
    controller = std::make_unique<VudEdeController>(d);
    controller->events().listen(&context, [this](const VudEdeEvent& e) {
      QString entry = e.eventName();
      if (auto* limit = dynamic_cast<const DeviceLimitEvent*>(&e)) entry += ':' + QString::number(limit->limit);
      if (auto* error = dynamic_cast<const ConnectErrorEvent*>(&e)) {
        entry += error->network ? ":network" : ":other";
        if (error->message) entry += ':' + *error->message;
      }
      events << entry;
    });
    return *controller;
  }

  // Runs `task` to its end, moving virtual time in small steps between turns
  // of the event loop.
  void drive(QCoro::Task<void> task, std::chrono::milliseconds cap = std::chrono::seconds(120)) {
    auto done = PendingResult<void>::fromTask(std::move(task));
    settle([&] { return done.isSettled(); }, cap);
    ASSERT_TRUE(done.isSettled());
  }
  // Moves time until `condition` holds or `cap` of virtual time has passed.
  void settle(const std::function<bool()>& condition, std::chrono::milliseconds cap = std::chrono::seconds(120)) {
    for (auto passed = std::chrono::milliseconds(0); passed <= cap; passed += kStep) {
      pump();
      if (condition()) return;
      time.advance(kStep);
    }
    pump();
  }

  // Makes `link` (built) pass the probe.
  void works(const QString& link) { working.insert(buildCoreConfig(link)); }

  // Stores `link` with its candidates as a bundle received `age` ago.
  void storeBundle(const QString& link, const QStringList& configs, std::chrono::seconds age) {
    const qint64 receivedAt = nowSeconds() - age.count();
    awaitTask(Account::applySubscriptionEntitlementForSession(*Account::captureSession(), link, receivedAt, configs));
  }

  QStringList diagnostics(const QString& event) const {
    QStringList out;
    for (const QString& e : engine->diagnosticEvents) {
      if (e.startsWith(event + ':')) out << e;
    }
    return out;
  }

  static constexpr std::chrono::milliseconds kStep{50};
  std::shared_ptr<ScriptedConfigSource> source = std::make_shared<ScriptedConfigSource>();
  std::shared_ptr<RecordingRetryScheduler> scheduler = std::make_shared<RecordingRetryScheduler>();
  RecordingRouteOutcomes outcomes;
  QSet<QString> working;
  std::chrono::milliseconds probeCost{0};
  QList<WallClock::time_point> probeTimes;
  QObject context;
  QStringList events;
};

}  // namespace ostrel::ui::testing
