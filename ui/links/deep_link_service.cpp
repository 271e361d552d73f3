/*
 * Receives links that open the application, turns each into a DeepLinkPayload and either acts on
 * it or holds it. Links come from the plug-in named by `_appLinks`: the launch link once in init,
 * then every "link" event. dispatch routes at once only while signed in with a shown navigator;
 * otherwise it keeps one payload in the static `_pending`, which a later payload overwrites.
 * `_route` reports the screen to analytics and then acts per screen, and a connection link passes
 * through `_importConfig`, which asks the user before saving. The PendingDeepLinks installed by
 * init is how the main screen calls consumePending.
 */
#include "ui/links/deep_link_service.h"

#include <QPointer>

#include "ui/account/account.h"
#include "ui/actions/account_actions.h"
#include "ui/connection/pending_deep_links.h"
#include "ui/foundation/plugin_channels.h"
#include "ui/foundation/snack_host.h"
#include "ui/l10n/app_localizations.h"
#include "ui/links/link_code_notice.h"
#include "ui/telemetry/analytics.h"
#include "ui/theme/pet_dialog.h"

namespace ostrel::ui {
namespace {

// Set only by _resetForTests; while null, links are checked against the system clock.
TimeSource* linkTime = nullptr;

// What the connection controller calls when the main screen starts.
class DeepLinkServicePending final : public PendingDeepLinks {
 public:
  // Forwards to the static method, so the connection controller reaches the same `_pending` that
  // dispatch fills.
  void consumePending() override { DeepLinkService::consumePending(); }
};

const TimeSource& clock() { return linkTime != nullptr ? *linkTime : TimeSource::system(); }

std::optional<DeepLinkPayload> parse(const QVariant& link) {
  const QString text = link.toString().trimmed();
  // Blank or all-whitespace text gives no payload without being parsed.
  if (text.isEmpty()) return std::nullopt;
  return DeepLinkPayload::fromUri(QUrl(text, QUrl::StrictMode), clock());
}

// Routing may wait on a screen; nobody waits for it.
void start(QCoro::Task<void> task) { (void)task; }

// A transient message on the navigator of `context`, when it has texts and a
// snack host.
void showSnack(QWidget* context, const std::function<QString(const AppLocalizations&)>& text) {
  // Both the navigator and its snack host must exist; otherwise the message is dropped silently.
  Navigator* navigator = Navigator::of(context);
  if (navigator == nullptr || navigator->snackHost() == nullptr) return;
  try {
    navigator->snackHost()->showSnack(text(AppLocalizations::of(context)));
  } catch (const LocalizationError&) {
    // No texts above this navigator: nothing to say.
  }
}

}  // namespace

QCoro::Task<void> DeepLinkService::init() {
  // A second call returns here, so the launch link is asked for and dispatched only once per
  // process.
  if (_initialized) co_return;
  _initialized = true;
  // Installed before the plug-in is awaited, so the main screen can already call consumePending
  // while that call is still running.
  PendingDeepLinks::install(std::make_shared<DeepLinkServicePending>());
  try {
    // A failure here is swallowed by the catch below, and the listener after the catch is still
    // registered.
    auto initial = invokePlugin(_appLinks, QStringLiteral("getInitialLink"));
    const QVariant link = co_await initial;
    if (std::optional<DeepLinkPayload> payload = parse(link)) start(dispatch(std::move(*payload)));
  } catch (...) {
    // No launch link to act on.
  }
  listenToPlugin(_appLinks, [](const QString& event, const QVariant& data) {
    // Every other plug-in event is ignored, and each "link" event is parsed and dispatched on its
    // own.
    if (event != QLatin1String("link")) return;
    if (std::optional<DeepLinkPayload> payload = parse(data)) start(dispatch(std::move(*payload)));
  });
}

QCoro::Task<void> DeepLinkService::dispatch(DeepLinkPayload payload) {
  // While signed out, a device-link code goes to the sign-in screen's opener, or is held for
  // takePendingLinkClaim when there is no opener or no code. It is never routed.
  if (payload.screen == DlScreen::linkClaim && !Account::loggedIn()) {
    const QString code = payload.linkCode.value_or(QString());
    if (linkClaimOpener && !code.isEmpty()) {
      linkClaimOpener(code);
    } else {
      _pending = std::move(payload);
    }
    co_return;
  }
  // Both conditions are needed: a navigator with no account, or an account with no navigator,
  // leads to holding the payload.
  if (navigatorKey.hasCurrentState() && Account::loggedIn()) {
    auto route = _route(std::move(payload));
    co_await route;
    co_return;
  }
  // Read before the move, because `payload` is moved from on the next line.
  const bool tvApprove = payload.screen == DlScreen::tvApprove;
  // This overwrites whatever was held before, so only the newest link survives.
  _pending = std::move(payload);
  if (tvApprove) {
    // Only a TV approval gets a hint; every other held link waits silently.
    showSnack(navigatorKey.currentContext(), [](const AppLocalizations& t) { return t.tvApproveSignInFirst(); });
  }
}

void DeepLinkService::consumePending() {
  // If any condition fails, the held payload stays where it is for a later call.
  if (!Account::loggedIn() || !_pending || !navigatorKey.hasCurrentState()) return;
  DeepLinkPayload payload = std::move(*_pending);
  _pending.reset();
  // The sign-in happened without the sign-in screen taking the code, so the code is discarded:
  // there is no notice and no analytics event.
  if (payload.screen == DlScreen::linkClaim) return;
  start(_route(std::move(payload)));
}

// Any other held payload is left untouched. A device-link payload without a code yields an empty
// string, not none.
std::optional<QString> DeepLinkService::takePendingLinkClaim() {
  if (!_pending || _pending->screen != DlScreen::linkClaim) return std::nullopt;
  const QString code = _pending->linkCode.value_or(QString());
  _pending.reset();
  return code;
}

QCoro::Task<void> DeepLinkService::_route(DeepLinkPayload payload) {
  // A QPointer becomes null if the widget is destroyed while the analytics call is awaited below.
  QPointer<QWidget> context = navigatorKey.currentContext();
  if (context == nullptr) {
    // With no navigator context the payload goes back to being held until consumePending runs.
    _pending = std::move(payload);
    co_return;
  }
  auto report = Analytics::log(QStringLiteral("deeplink_open"), Json{{"screen", toString(payload.screen).toStdString()}});
  co_await report;
  // If the context is gone after the report, the link was counted but is not held again and not
  // acted on.
  if (context == nullptr) co_return;
  switch (payload.screen) {
    case DlScreen::connect:
      // "connect" means going back to the main screen: every route above the first one is popped.
      if (Navigator* navigator = Navigator::of(context)) navigator->popUntilFirst();
      break;
    case DlScreen::config: {
      // A missing link becomes an empty string, which _importConfig rejects at once.
      auto import = _importConfig(context, payload.configLink.value_or(QString()));
      co_await import;
      break;
    }
    case DlScreen::recovery:
      // With no hook installed, or no recovery data, the link is reported and nothing else
      // happens.
      if (onRecovery && payload.recovery) {
        auto recover = onRecovery(*payload.recovery);
        co_await recover;
      }
      break;
    case DlScreen::tvApprove: {
      Navigator* navigator = Navigator::of(context);
      if (!tvApproveScreenBuilder || navigator == nullptr) break;
      // The routing task stays pending until the approval page is closed.
      auto closed = navigator->push(tvApproveScreenBuilder(payload.tvNonce.value_or(QString())));
      auto wait = closed.result();
      co_await wait;
      break;
    }
    case DlScreen::linkClaim:
      showLinkCodeIsForNewDevice(context);
      break;
  }
}

QCoro::Task<void> DeepLinkService::_importConfig(QWidget* target, QString link) {
  // The prefix check is case-sensitive. Offering the link that is already active ends here with no
  // question and no message.
  if (!link.startsWith(QLatin1String("vless://")) || link == Account::configLink()) co_return;
  // Any page or program can hand over such a link, and it would move all of
  // the user's traffic to a server of the sender's choice: ask first.
  const QString host = QUrl(link).host(QUrl::FullyDecoded);
  QPointer<QWidget> context = target;
  if (host.isEmpty() || !isMounted(context)) co_return;
  bool confirmed = false;
  try {
    const AppLocalizations& t = AppLocalizations::of(context);
    auto ask = showPetDialog(context, QStringLiteral("assets/pet/e_shield.png"), t.configImportBody(host), t.confirm(),
                             t.configImportTitle(), t.cancel());
    confirmed = co_await ask;
  } catch (const LocalizationError&) {
    co_return;  // no texts to ask with: nothing is changed unasked
  }
  // A sign-out while the question was open leaves nothing to change.
  if (!confirmed || !Account::loggedIn()) co_return;

  try {
    auto save = Account::saveConfig(link);
    co_await save;
  } catch (...) {
    // A failed save skips the report, the reload and the message.
    co_return;  // the store failed (and signed out): nothing was switched
  }
  auto report = Analytics::log(QStringLiteral("config_restore"), Json{{"src", "telegram"}});
  co_await report;
  // Runs only after the link is saved. The test expects an "isRunning" request followed by
  // "reload" on the service pipe.
  auto reload = AccountActions::reloadVpnIfRunning();  // failures leave the link saved
  co_await reload;
  // The context is checked again because the page may have closed during the save or the reload.
  if (isMounted(context)) showSnack(context, [](const AppLocalizations& t) { return t.configRestored(); });
}

// Clears every static and hook; the empty listener replaces the plug-in callback so later events
// reach nothing.
void DeepLinkService::_resetForTests(TimeSource* time) {
  linkTime = time;
  _initialized = false;
  _pending.reset();
  onRecovery = nullptr;
  linkClaimOpener = nullptr;
  tvApproveScreenBuilder = nullptr;
  listenToPlugin(_appLinks, {});
  PendingDeepLinks::install(nullptr);
}

}  // namespace ostrel::ui
