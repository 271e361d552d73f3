/*
 * Tells a signed-in user, through the navigator's snack host, that a device-link code is meant for
 * the new device. Any snack already shown is hidden first, so this notice replaces it.
 */
#include "ui/links/link_code_notice.h"

#include <chrono>

#include "ui/foundation/navigator.h"
#include "ui/foundation/snack_host.h"
#include "ui/l10n/app_localizations.h"

namespace ostrel::ui {

void showLinkCodeIsForNewDevice(QWidget* context) {
  Navigator* navigator = Navigator::of(context);
  SnackHost* snacks = navigator != nullptr ? navigator->snackHost() : nullptr;
  if (snacks == nullptr) return;
  snacks->hideSnack();
  snacks->showSnack(AppLocalizations::of(context).linkCodeForNewDevice(), std::chrono::seconds(6));
}

}  // namespace ostrel::ui
