/*
 * Asks the permissions plug-in for the notification permission through one shared pending result.
 * request marks the process as having asked, then either joins the result held in _inFlight or
 * starts _request into a new one, and drops that result once it settles. _request tries
 * requestImpl first, falls back on statusImpl when that throws a PlatformException, and answers
 * "denied" when both do; other exceptions reach the caller. The two function fields default to the
 * plug-in calls, tests replace them, and resetForTests puts them back.
 */
#include "ui/pet/notification_permission_request.h"

#include <QVariant>

#include "ui/foundation/platform_exception.h"
#include "ui/foundation/plugin_channels.h"

namespace ostrel::ui {
namespace {

constexpr char kDenied[] = "denied";

QCoro::Task<QString> askPlugin(QString method) {
  auto call = invokePlugin(QStringLiteral("permissions"), std::move(method));
  const QVariant answer = co_await call;
  // A reply of any other type, such as a number, counts as a platform failure, so _request moves
  // on to its next step.
  if (answer.typeId() != QMetaType::QString) {
    throw PlatformException(QStringLiteral("bad_result"), QStringLiteral("the status is not a text"));
  }
  co_return answer.toString();
}

QCoro::Task<QString> pluginRequest() { return askPlugin(QStringLiteral("requestNotificationPermission")); }
QCoro::Task<QString> pluginStatus() { return askPlugin(QStringLiteral("notificationStatus")); }

}  // namespace

NotificationPermissionRequest::StatusQuery NotificationPermissionRequest::requestImpl = pluginRequest;
NotificationPermissionRequest::StatusQuery NotificationPermissionRequest::statusImpl = pluginStatus;
bool NotificationPermissionRequest::requestedThisRun = false;
std::optional<PendingResult<QString>> NotificationPermissionRequest::_inFlight;

QCoro::Task<QString> NotificationPermissionRequest::request() {
  requestedThisRun = true;
  PendingResult<QString> shared;
  if (_inFlight) {
    shared = *_inFlight;
  } else {
    shared = PendingResult<QString>::run(_request);
    _inFlight = shared;
    // Forgotten once it completes, either way (at once when it already has):
    // the next call asks again.
    shared.onSettled([shared] {
      // Clears the entry only while it still holds this result, so a later request's entry is left
      // in place.
      if (_inFlight && *_inFlight == shared) _inFlight.reset();
    });
  }
  auto wait = shared.result();
  co_return co_await wait;
}

QCoro::Task<QString> NotificationPermissionRequest::_request() {
  try {
    auto ask = requestImpl();
    QString status = co_await ask;
    co_return status;
  } catch (const PlatformException&) {
  }
  try {
    auto read = statusImpl();
    QString status = co_await read;
    co_return status;
  } catch (const PlatformException&) {
  }
  co_return QString::fromLatin1(kDenied);
}

void NotificationPermissionRequest::resetForTests() {
  requestImpl = pluginRequest;
  statusImpl = pluginStatus;
  requestedThisRun = false;
  _inFlight.reset();
}

}  // namespace ostrel::ui
