#include "ui/telemetry/firebase_service.h"

#include "ui/foundation/pending_result.h"
#include "ui/telemetry/analytics.h"

namespace ostrel::ui {
namespace {

struct HostedServiceState {
  bool started = false;
  std::optional<PendingResult<void>> starting;
};

HostedServiceState& state() {
  static HostedServiceState service;
  return service;
}

// Starts the service: its default app, the crash reporter for uncaught
// errors, the analytics instance, the consent and the background push
// handler. None of these exists on a platform that does not enable it.
QCoro::Task<void> start() {
  state().started = true;
  auto consent = FirebaseService::applyConsent();
  co_await consent;
}

}  // namespace

bool hostedServicesEnabled() { return false; }

QCoro::Task<void> FirebaseService::init() {
  HostedServiceState& s = state();
  if (!hostedServicesEnabled() || s.started) co_return;
  if (!s.starting) s.starting = PendingResult<void>::run([] { return start(); });
  auto wait = s.starting->result();
  co_await wait;
}

QCoro::Task<void> FirebaseService::applyConsent() { co_return; }

QCoro::Task<std::optional<QString>> FirebaseService::fcmToken() { co_return std::nullopt; }

std::optional<QMetaObject::Connection> FirebaseService::listenTokenRefresh(
    std::function<void(const QString&)> callback) {
  (void)callback;
  return std::nullopt;
}

void FirebaseService::onPushOpened(std::function<void(const Json&)> listener) { (void)listener; }

QCoro::Task<void> FirebaseService::requestPushPermission() { co_return; }

AnalyticsSink* FirebaseService::analytics() { return nullptr; }

bool FirebaseService::started() { return state().started; }

}  // namespace ostrel::ui
