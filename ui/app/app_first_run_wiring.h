// The first run's place in the application: the privacy consent and the
// first-run onboarding as the start-up gate's screens. Part of the `app`
// target's wiring, which may know every area.
#pragma once

namespace ostrel::ui {

void installFirstRunScreens();

}  // namespace ostrel::ui
