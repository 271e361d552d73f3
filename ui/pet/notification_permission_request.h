// The system's notification permission, asked for one request at a time:
// callers that come while a request runs share its answer.
//
//   auto ask = NotificationPermissionRequest::request();
//   QString status = co_await ask;   // "granted", "denied", …
#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include "ui/foundation/pending_result.h"

namespace ostrel::ui {

class NotificationPermissionRequest {
 public:
  NotificationPermissionRequest() = delete;

  using StatusQuery = std::function<QCoro::Task<QString>()>;

  // Asks the permissions plug-in for the permission and answers its status.
  static StatusQuery requestImpl;
  // Reads the current status from the permissions plug-in.
  static StatusQuery statusImpl;
  // Set by every call of request in this process.
  static bool requestedThisRun;

  // The permission's status after asking, joining the request in flight.
  // Platform failures end in a status; any other failure reaches the caller.
  static QCoro::Task<QString> request();

  // Whether a request is in flight.
  static bool inFlight() { return _inFlight.has_value(); }

  // Tests: the production functions back, no request in flight, the flag clear.
  static void resetForTests();

 private:
  static QCoro::Task<QString> _request();

  static std::optional<PendingResult<QString>> _inFlight;
};

}  // namespace ostrel::ui
