// The controller between `start` and `dispose`: the start-up steps, the five
// periodic timers, the release of everything at dispose, and the calls that
// follow the application's lifecycle.
#include "ui/api/api_client.h"
#include "ui/connection/vud_ede_controller.h"
#include "ui/telemetry/analytics.h"
#include "ui/telemetry/firebase_service.h"

namespace ostrel::ui {

namespace {

// Below this age a configuration answer needs no refresh on resume.
constexpr std::chrono::seconds kResumeFreshness{60};
constexpr std::chrono::milliseconds kResumeJitter{2000};

}  // namespace

void VudEdeController::start() {
  if (_started || _disposed) return;
  _started = true;
  auto life = _lifeToken();

  // #1 The diagnostic sync once, and who owns failover.
  startDetached(_runDiagnosticSync());
  startDetached([](VudEdeController* self, std::weak_ptr<void> life) -> QCoro::Task<void> {
    auto ask = self->_engine.nativeOwnsAutomaticFailover();
    const bool owns = co_await ask;
    if (!life.expired()) self->_serviceOwnsFailover = owns;
  }(this, life));

  // #2 The service's state, the exit locations, the messages and push.
  startDetached(syncRuntimeStatus());
  startDetached(refreshExitLocations());
  startDetached(loadMessages());
  startDetached(_registerPushToken());
  _listenPushTokenRefresh();
  FirebaseService::onPushOpened([life](const Json& message) {
    if (life.expired()) return;
    const QString id = message.contains("id") && message["id"].is_string() ? jsonString(message["id"]) : QString();
    const QString campaign =
        message.contains("campaign") && message["campaign"].is_string() ? jsonString(message["campaign"]) : QString();
    Analytics::pushOpen(QStringLiteral("tap"), campaign);
    ApiClient::reportPushEvent(Account::token(), id, QStringLiteral("tap"));
  });

  // #3 The periodic timers, in this order, with the first configuration sync
  // between the session clock and the half-hourly sync.
  auto arm = [this](std::chrono::milliseconds period, std::function<void()> work) {
    auto timer = _time.createTimer();
    connect(timer.get(), &Timer::timeout, this, std::move(work));
    timer->start(period);
    return timer;
  };
  _statusTimer = arm(std::chrono::seconds(2), [this] { startDetached(_statusTick()); });
  _clockTimer = arm(std::chrono::seconds(1), [this] {
    if (_phase == VudEdePhase::connected) _notify();  // the session clock on screen moves
  });
  startDetached(_syncConfig(false));
  _syncTimer = arm(std::chrono::seconds(1800), [this] { startDetached(_syncConfig(false)); });
  _probeTimer = arm(std::chrono::seconds(15), [this] { startDetached(_runProbe()); });
  _diagnosticTimer = arm(std::chrono::seconds(60), [this] { startDetached(_runDiagnosticSync()); });

  // #4 A link kept while the user was signed out.
  _deepLinks.consumePending();
}

void VudEdeController::dispose() {
  if (_disposed) return;
  _disposed = true;
  ++_attempt;  // every running connect, switch or change is stale now
  for (auto* timer : {&_statusTimer, &_syncTimer, &_clockTimer, &_probeTimer}) {
    if (*timer) (*timer)->stop();
  }
  _subRetryScheduler->cancel();
  if (_pushTokenSubscription) {
    QObject::disconnect(*_pushTokenSubscription);
    _pushTokenSubscription.reset();
  }
  if (_diagnosticTimer) _diagnosticTimer->stop();
  _events.close();
  _configSync.invalidate();
  permissionGrants.disconnect();
  disconnect(this, &Observable::changed, nullptr, nullptr);
}

QCoro::Task<void> VudEdeController::refreshOnResume() {
  auto life = _lifeToken();
  startDetached(syncRuntimeStatus());
  const auto now = _time.now();
  if (_lastSubOutcomeAt && now >= *_lastSubOutcomeAt && now - *_lastSubOutcomeAt < kResumeFreshness) co_return;
  const auto wait = jitterDelay(kResumeJitter, _random);
  if (wait > std::chrono::milliseconds(0)) {
    auto pause = _time.delay(wait);
    co_await pause;
    if (life.expired()) co_return;
  }
  if (_disposed || !_foreground) co_return;
  auto sync = _syncConfig(false);
  co_await sync;
}

void VudEdeController::setAppForeground(bool foreground) {
  if (_disposed || foreground == _foreground) return;
  _foreground = foreground;
  _subRetryScheduler->cancel();
  if (!foreground || !_subBackoffUntil) return;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*_subBackoffUntil - _time.now());
  _subRetryScheduler->schedule(std::max(left, std::chrono::milliseconds(1)), [this] { _runScheduledSubRetry(); });
}

QCoro::Task<void> VudEdeController::_runDiagnosticSync() {
  auto run = VpnDiagnosticSync::run();
  co_await run;
}

QCoro::Task<void> VudEdeController::_registerPushToken() {
  auto life = _lifeToken();
  if (Account::token().isEmpty()) co_return;
  auto ask = FirebaseService::fcmToken();
  const std::optional<QString> pushToken = co_await ask;
  if (life.expired() || _disposed || !pushToken || pushToken->isEmpty()) co_return;
  const QString token = Account::token();
  if (token.isEmpty()) co_return;
  auto send = ApiClient::registerPush(token, *pushToken);
  co_await send;
}

void VudEdeController::_listenPushTokenRefresh() {
  auto life = _lifeToken();
  auto subscription = FirebaseService::listenTokenRefresh([this, life](const QString& pushToken) {
    if (life.expired() || _disposed) return;
    const QString token = Account::token();
    if (token.isEmpty() || pushToken.isEmpty()) return;
    startDetached(ApiClient::registerPush(token, pushToken));
  });
  if (!subscription) return;
  if (_disposed) {
    QObject::disconnect(*subscription);
    return;
  }
  if (_pushTokenSubscription) QObject::disconnect(*_pushTokenSubscription);
  _pushTokenSubscription = subscription;
}

}  // namespace ostrel::ui
