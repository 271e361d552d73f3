// The cartoon onboarding's place in the application: the start-up steps of
// the client flags and the onboarding, the start-up gate's hooks, the sign-in
// completion's question, the host's continuation after a sign-in and the
// builders the host uses. Part of the `app` target's wiring, which may know
// every area.
#pragma once

namespace ostrel::ui {

struct PetStartupSteps;

void installToonOnboarding();
void installToonStartupSteps(PetStartupSteps& steps);

}  // namespace ostrel::ui
