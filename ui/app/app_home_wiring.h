// The home screen's place in the application: its builder in the start-up
// gate and its neighbours from the areas above it (the desktop shell, the
// diagnostics page and support mail, the tools shell), and the support mail
// link that the account actions open. Part of the `app` target's wiring,
// which may know every area.
#pragma once

namespace ostrel::ui {

void installHomeScreen();

}  // namespace ostrel::ui
