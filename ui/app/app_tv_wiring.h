// The TV form factor's place in the start-up: the TV root as the application
// root, the TV sign-in as the onboarding route, the TV home as the gate's and
// the sign-in's home, and the add-device screen's TV face; all chosen only
// while the TV form-factor flag is set (never in this build). Part of the
// `app` target's wiring, which may know every area.
#pragma once

#include <functional>
#include <memory>

namespace ostrel::ui {

class Preferences;
class TimeSource;
struct PetStartupSteps;

// `prefs` answers the opened preferences store once the local state is loaded.
void installTvScreens(PetStartupSteps& steps, std::function<std::shared_ptr<Preferences>()> prefs, TimeSource& time);

}  // namespace ostrel::ui
