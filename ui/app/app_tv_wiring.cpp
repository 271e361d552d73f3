#include "ui/app/app_tv_wiring.h"

#include "ui/app/startup_sequence.h"
#include "ui/tv/tv_app.h"
#include "ui/tv/tv_login_screen.h"

namespace ostrel::ui {

void installTvScreens(PetStartupSteps& steps, std::function<std::shared_ptr<Preferences>()> prefs, TimeSource& time) {
  steps.buildTvApp = [prefs = std::move(prefs), &time](QWidget* parent) -> QWidget* {
    return new TvApp(prefs(), time, parent);
  };
  steps.tvLoginScreen = [](QWidget*) -> QWidget* { return new TvLoginScreen; };
}

}  // namespace ostrel::ui
