#include "ui/app/app_home_wiring.h"

#include <map>
#include <memory>

#include "ui/app/pet_startup_gate.h"
#include "ui/onboarding_toon/after_first_connection.h"
#include "ui/onboarding_toon/toon_onboarding.h"
#include "ui/pet/pet_home_page.h"
#include "ui/shell/desktop_shell.h"
#include "ui/shell/shell_home.h"
#include "ui/shell/update_banner.h"
#include "ui/shell/windows_updater.h"

namespace ostrel::ui {
namespace {

// The shell's view of each home screen's controller, while it is bound.
std::map<PetHomeController*, std::unique_ptr<ShellHome>>& shellHomes() {
  static std::map<PetHomeController*, std::unique_ptr<ShellHome>> homes;
  return homes;
}

PetHomeNeighbours homeNeighbours(PetHomeNeighbours n) {
  n.attachHome = [](PetHomeController& controller, std::function<void()> connectAction) {
    auto& home = shellHomes()[&controller];
    home = std::make_unique<ControllerShellHome<PetHomeController>>(controller);
    DesktopShell::instance().attachHome(home.get(), std::move(connectAction));
  };
  n.detachHome = [](PetHomeController& controller) {
    auto found = shellHomes().find(&controller);
    if (found == shellHomes().end()) return;
    DesktopShell::instance().detachHome(found->second.get());
    shellHomes().erase(found);
  };
  n.updateBanner = [] { return new UpdateBanner(WindowsUpdater::instance()); };
  n.covering = &ToonOnboarding::covering();
  // Returns at once in this build (the cartoon onboarding never finishes);
  // its e-mail opt-in is bound with the sign-in area.
  n.onHomeConnected = &ToonAfterFirstConnection::onHomeConnected;
  // diagnosticsPage, collectDiagnostics and supportEmailUri come with the
  // diagnostics area; until then "Check connection" opens nothing and
  // "Contact support" shows the support address.
  return n;
}

}  // namespace

void installHomeScreen() {
  StartupGateHooks::home = [] {
    PetHomeDeps deps = PetHomeDeps::defaults();
    deps.neighbours = homeNeighbours(std::move(deps.neighbours));
    return new PetHomePage(std::move(deps));
  };
}

}  // namespace ostrel::ui
