// What the call to action of a backend message does, from a banner or a
// dialog: "update_store" opens the download page, "url" opens the message's
// link, anything else only records the use. Every run logs the click first.
#pragma once

#include <QUrl>
#include <qcoro/qcorotask.h>

#include "ui/messages/message_center.h"

namespace ostrel::ui {

// safeLaunchUrl in the external application.
MessageUrlOpener defaultMessageUrlOpener();

// Whether a backend-supplied link may be handed to the opener: https with a
// host, or the product's own "ostrel" links (scheme compared without regard to
// case). A message has no business opening local files, scripts, mail or
// plain http, whatever the opener itself would let through.
bool isOpenableMessageLink(const QUrl& uri);

// Runs the call to action of `message`: logs `messageClick` (with the
// center's segment and bucket), then the action by `ctaAction`. A link that
// may not be opened still marks the message actioned, since its call to
// action was used, and leaves one debug-log line naming the scheme.
QCoro::Task<void> runMessageAction(AppMessage message, MessageCenter& center, MessageUrlOpener openUrl);

}  // namespace ostrel::ui
