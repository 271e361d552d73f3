// Test support: the ground every home-page test starts from: the navigator in
// English at the runner's 420 × 720, and deps that make the fake controller on
// the navigator's virtual time, a frame scheduler and a streak model.
#pragma once

#include <QStringList>
#include <memory>

#include "ui/foundation/testing/fake_frames.h"
#include "ui/foundation/testing/test_navigator.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/localization_scope.h"
#include "ui/pet/pet_home_page.h"
#include "ui/pet/streak_model.h"
#include "ui/pet/testing/fake_home_controller.h"

namespace ostrel::ui::testing {

inline void showEnglishHome(TestNavigator& nav) {
  new LocalizationScope(&nav.navigator, lookupAppLocalizations(LocaleCode::fromName(u"en")));
  nav.navigator.resize(420, 720);
  nav.navigator.show();
}

// `made` points at the controller once the page made it; its calls go to `log`.
inline PetHomeDeps fakeHomeDeps(TestNavigator& nav, FakeFrames& frames, StreakModel& streak,
                                FakeHomeController*& made, QStringList* log) {
  PetHomeDeps deps;
  deps.makeController = [&made, log] {
    auto controller = std::make_unique<FakeHomeController>(log);
    made = controller.get();
    return controller;
  };
  deps.time = &nav.time;
  deps.frames = &frames;
  deps.streak = &streak;
  return deps;
}

}  // namespace ostrel::ui::testing
