/*
 * Installs the TV form factor's builders into the start-up steps and into the TV gate's and
 * add-device screen's hooks. Each later call of a builder makes a fresh widget, and the TV root
 * reads the preferences store only when it is built.
 */
#include "ui/app/app_tv_wiring.h"

#include "ui/app/startup_sequence.h"
#include "ui/devices/add_device_screen.h"
#include "ui/tv/add_device_tv_view.h"
#include "ui/tv/tv_app.h"
#include "ui/tv/tv_devices_screen.h"
#include "ui/tv/tv_home_screen.h"
#include "ui/tv/tv_login_screen.h"
#include "ui/tv/tv_startup_gate.h"

namespace ostrel::ui {

void installTvScreens(PetStartupSteps& steps, std::function<std::shared_ptr<Preferences>()> prefs, TimeSource& time) {
  // `prefs` is moved into the closure while `time` is captured by reference, so the TimeSource
  // must outlive every later call of buildTvApp.
  steps.buildTvApp = [prefs = std::move(prefs), &time](QWidget* parent) -> QWidget* {
    return new TvApp(prefs(), time, parent);
  };
  steps.tvLoginScreen = [](QWidget*) -> QWidget* { return new TvLoginScreen; };
  // The TV home (for the gate and after a sign-in) and the add-device screen's TV face.
  TvStartupGateHooks::home = []() -> QWidget* { return new TvHomeScreen; };
  AddDeviceScreen::tvLayout = [](AddDeviceScreen& screen) { return addDeviceTvView(screen); };
  AddDeviceScreen::tvDevicesPage = []() -> QWidget* { return new TvDevicesScreen(false); };
}

}  // namespace ostrel::ui
