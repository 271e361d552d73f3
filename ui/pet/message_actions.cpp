/*
 * Runs the call to action of a backend message. runMessageAction awaits the click event first;
 * "update_store" then goes to performUpdateAction, which marks the message actioned only if the
 * opener reports success. Other actions mark it at once, and only "url" with a non-empty link that
 * passes isOpenableMessageLink reaches the opener. Both paths swallow exceptions thrown by an
 * opener.
 */
#include "ui/pet/message_actions.h"

#include "ui/foundation/debug_log.h"
#include "ui/foundation/safe_url_launcher.h"
#include "ui/telemetry/analytics.h"

namespace ostrel::ui {

MessageUrlOpener defaultMessageUrlOpener() {
  return [](QUrl uri) { return safeLaunchUrl(std::move(uri), LaunchMode::externalApplication); };
}

bool isOpenableMessageLink(const QUrl& uri) {
  // An empty string or "/relative" is refused here.
  if (!uri.isValid() || uri.isRelative()) return false;
  const QString scheme = uri.scheme().toLower();
  if (scheme == QLatin1String("https")) return !uri.host().isEmpty();
  return scheme == QLatin1String("ostrel");
}

QCoro::Task<bool> AppMessage::performUpdateAction(MessageUrlOpener opener, QString id, MessageCenter* center) {
  // A null center falls back to the shared one.
  MessageCenter& marks = center ? *center : MessageCenter::shared();
  bool opened = false;
  try {
    auto open = opener(QUrl(updateStoreUri()));
    opened = co_await open;
  } catch (...) {
    opened = false;
  }
  // A refused or throwing open returns false and leaves the message unactioned.
  if (!opened) co_return false;
  auto mark = marks.markActioned(id);
  co_await mark;
  co_return true;
}

QCoro::Task<void> runMessageAction(AppMessage message, MessageCenter& center, MessageUrlOpener openUrl) {
  auto click = Analytics::messageClick(message.id, center.segment(), center.bucket());
  co_await click;
  const QString action = message.ctaAction.value_or(QString());
  if (action == QLatin1String("update_store")) {
    auto update = AppMessage::performUpdateAction(std::move(openUrl), message.id, &center);
    (void)co_await update;
    co_return;
  }
  auto mark = center.markActioned(message.id);
  co_await mark;
  // Actions other than "url" end here, already marked.
  if (action != QLatin1String("url") || message.deeplink.isEmpty()) co_return;
  const QUrl link(message.deeplink);
  if (!isOpenableMessageLink(link)) {
    debugLog(QStringLiteral("message action"),
             QStringLiteral("refused a link of scheme \"%1\"").arg(link.scheme().isEmpty() ? QStringLiteral("none") : link.scheme()));
    co_return;
  }
  try {
    auto open = openUrl(link);
    (void)co_await open;
  } catch (...) {
    // The opener answers false rather than fail; a custom one may not.
  }
}

}  // namespace ostrel::ui
