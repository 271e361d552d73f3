// The receiver and router of links that open the application. Its key is the
// global key of the application's navigator: the application root makes its
// navigator with it, so links (and the desktop shell) can route into it.
//
// A link is routed at once while the account is signed in and the navigator
// is shown; otherwise it is held (one at a time, the newest wins) until the
// main screen starts and calls consumePending. A device-link code that
// arrives signed out belongs to the sign-in screen alone.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include "ui/foundation/navigator.h"
#include "ui/links/deep_link_payload.h"

namespace ostrel::ui {

class DeepLinkService {
 public:
  DeepLinkService() = delete;

  static inline NavigatorKey navigatorKey;
  // The registration name of the deep-link plug-in.
  static inline const QString _appLinks = QStringLiteral("deep_links");
  static inline bool _initialized = false;
  static inline std::optional<DeepLinkPayload> _pending;

  // Installed by the application's entry: redeems a recovery code.
  static inline std::function<QCoro::Task<void>(RecoveryPayload)> onRecovery;
  // Installed by the sign-in screen while it is open: opens its claim flow
  // for a device-link code.
  static inline std::function<void(QString)> linkClaimOpener;
  // Builds the TV approval page for a nonce; installed by that screen's area.
  // Until then a TV approval link is reported but opens nothing.
  static inline std::function<QWidget*(QString)> tvApproveScreenBuilder;

  // Once per process: becomes the connection controller's PendingDeepLinks,
  // dispatches the launch link, then every link the plug-in hands over later.
  // Plug-in failures are ignored.
  static QCoro::Task<void> init();
  // Acts on `payload` now or holds it.
  static QCoro::Task<void> dispatch(DeepLinkPayload payload);
  // When signed in with a shown navigator, routes the held payload (a held
  // device-link code is dropped: it was meant for the sign-in screen).
  static void consumePending();
  // The held device-link code, taken; none (and the held payload stays) for
  // any other payload.
  static std::optional<QString> takePendingLinkClaim();

  static QCoro::Task<void> _route(DeepLinkPayload payload);
  // Makes `link` the active connection after the user confirmed it, reloads a
  // running tunnel and says so.
  static QCoro::Task<void> _importConfig(QWidget* context, QString link);

  // Tests: the clock that checks recovery links; null restores the system's.
  // Also forgets init, the held payload and the hooks.
  static void _resetForTests(TimeSource* time = nullptr);
};

}  // namespace ostrel::ui
