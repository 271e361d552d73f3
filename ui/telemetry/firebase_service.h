// The hosted analytics, crash-report and push-message service. Wired in and
// switched off: the platform switch answers false on this platform, so it is
// never started and its push side answers none.
#pragma once

#include <QMetaObject>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include "ui/foundation/json.h"

namespace ostrel::ui {

class AnalyticsSink;

// Whether this platform enables the hosted services (analytics, crash reports,
// push, attribution); false on the desktop.
bool hostedServicesEnabled();

class FirebaseService {
 public:
  // Starts the hosted service once; every caller of a start in progress gets
  // the same result. Completes at once when the platform does not enable it.
  static QCoro::Task<void> init();
  // Applies the user's consent to the hosted service; nothing to apply here.
  static QCoro::Task<void> applyConsent();
  // The push token: none in this build.
  static QCoro::Task<std::optional<QString>> fcmToken();
  // Subscribes to new push tokens: none in this build; `callback` is never called.
  static std::optional<QMetaObject::Connection> listenTokenRefresh(std::function<void(const QString&)> callback);
  // Takes a listener for taps on push messages; there are none in this build.
  static void onPushOpened(std::function<void(const Json& message)> listener);
  static QCoro::Task<void> requestPushPermission();

  // The hosted analytics instance; null while the service is not started.
  static AnalyticsSink* analytics();
  static bool started();
};

}  // namespace ostrel::ui
