// The notice a signed-in device gives when it is handed a device-link code:
// such a code is for the new device to scan, not for this one.
#pragma once

class QWidget;

namespace ostrel::ui {

// Replaces the shown snack bar with `linkCodeForNewDevice` for 6 s; nothing
// when `context` has no navigator with a snack host.
void showLinkCodeIsForNewDevice(QWidget* context);

}  // namespace ostrel::ui
