// Opening an address outside the application (browser, mail program,
// Telegram); every screen that opens a link goes through here.
#pragma once

#include <QUrl>
#include <qcoro/qcorotask.h>

namespace ostrel::ui {

// Where the address opens; this platform offers the user's default program only.
enum class LaunchMode { externalApplication };

// True when the platform's URL launcher opened the address; false for any
// failure, never an exception. Only https addresses, mailto addresses and the
// provider's own "ostrel" links are handed on: any other scheme (file:, a
// script, another program's protocol handler) answers false unopened, since
// addresses from backend messages reach this too.
QCoro::Task<bool> safeLaunchUrl(QUrl uri, LaunchMode mode = LaunchMode::externalApplication);

// Whether safeLaunchUrl would hand `uri` to the launcher at all.
bool isLaunchableUrl(const QUrl& uri);

}  // namespace ostrel::ui
