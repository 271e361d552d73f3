/*
 * Installs the home page builder in the start-up gate and the support mail link. It fills the home
 * page's neighbour hooks with the desktop shell, the updater banner, the tools shell, the
 * diagnostics page and the devices and settings screens. The builder starts from the home page's
 * default dependencies and replaces only the neighbours. Attach and detach share a map keyed by
 * controller, which owns the shell's adapter while that controller is attached.
 */
#include "ui/app/app_home_wiring.h"

#include <QClipboard>
#include <QGuiApplication>
#include <map>
#include <memory>

#include "ui/app/pet_startup_gate.h"
#include "ui/diagnostics/diagnostics_mail_link.h"
#include "ui/diagnostics/diagnostics_screen.h"
#include "ui/diagnostics/support_diagnostics.h"
#include "ui/devices/devices_screen.h"
#include "ui/onboarding_toon/after_first_connection.h"
#include "ui/onboarding_toon/toon_onboarding.h"
#include "ui/pet/pet_home_page.h"
#include "ui/settings_screens/pet_settings_screen.h"
#include "ui/shell/desktop_shell.h"
#include "ui/shell/shell_home.h"
#include "ui/shell/update_banner.h"
#include "ui/shell/windows_updater.h"
#include "ui/tools/tool_route_scope.h"
#include "ui/tools/tools_shell.h"

namespace ostrel::ui {
namespace {

// The shell's view of each home screen's controller, while it is bound.
std::map<PetHomeController*, std::unique_ptr<ShellHome>>& shellHomes() {
  // A function-local static, made on first use and kept for the life of the process.
  static std::map<PetHomeController*, std::unique_ptr<ShellHome>> homes;
  return homes;
}

PetHomeNeighbours homeNeighbours(PetHomeNeighbours n) {
  n.attachHome = [](PetHomeController& controller, std::function<void()> connectAction) {
    // One adapter per controller: a second attach overwrites the entry, which destroys the earlier
    // adapter.
    auto& home = shellHomes()[&controller];
    home = std::make_unique<ControllerShellHome<PetHomeController>>(controller);
    DesktopShell::instance().attachHome(home.get(), std::move(connectAction));
  };
  n.detachHome = [](PetHomeController& controller) {
    auto found = shellHomes().find(&controller);
    // Detaching a controller that was never attached does nothing.
    if (found == shellHomes().end()) return;
    // The shell lets go of the adapter before the erase destroys it.
    DesktopShell::instance().detachHome(found->second.get());
    shellHomes().erase(found);
  };
  n.updateBanner = [] { return new UpdateBanner(WindowsUpdater::instance()); };
  n.toolsShell = [](QWidget* content, ObservableValue<ToolRouteInfo>* routeInfo) -> QWidget* {
    return new ToolRouteScope(routeInfo, new IosToolsShell(content));
  };
  n.diagnosticsPage = [](DiagnosticsOperations operations) -> QWidget* {
    // Only the operations the home page supplies replace the screen's defaults; its refresh
    // becomes the screen's sync.
    DiagnosticsScreenOperations screen = DiagnosticsScreenOperations::defaults();
    if (operations.collect) screen.collect = std::move(operations.collect);
    if (operations.refresh) screen.sync = std::move(operations.refresh);
    if (operations.copy) {
      // The sheet's copy answers nothing: whether it worked is read back.
      screen.copy = [copy = std::move(operations.copy)](QString text) -> QCoro::Task<bool> {
        copy(text);
        const QClipboard* clipboard = QGuiApplication::clipboard();
        // With no clipboard the copy counts as failed; otherwise it succeeds only if the clipboard
        // now holds exactly the text.
        co_return clipboard != nullptr && clipboard->text() == text;
      };
    }
    return new DiagnosticsScreen(std::move(screen));
  };
  n.collectDiagnostics = []() -> QCoro::Task<QString> {
    auto collecting = SupportDiagnostics::collect();
    const SupportDiagnosticSnapshot snapshot = co_await collecting;
    co_return snapshot.report();
  };
  n.supportEmailUri = [](QString prompt, QString heading) {
    return SupportDiagnostics::supportEmailUri(std::move(prompt), std::move(heading));
  };
  n.devicesPage = [] { return new DevicesScreen; };
  // The profile and signed-in scanner come with their areas; until then those
  // rows open nothing.
  n.settingsPage = [] { return new PetSettingsScreen; };
  n.covering = &ToonOnboarding::covering();
  // Returns at once in this build (the cartoon onboarding never finishes);
  // its e-mail opt-in is bound with the sign-in area.
  n.onHomeConnected = &ToonAfterFirstConnection::onHomeConnected;
  return n;
}

}  // namespace

void installHomeScreen() {
  SupportMailLink::install(std::make_shared<DiagnosticsSupportMailLink>());
  // Each call builds a fresh page from new default dependencies.
  StartupGateHooks::home = [] {
    PetHomeDeps deps = PetHomeDeps::defaults();
    deps.neighbours = homeNeighbours(std::move(deps.neighbours));
    return new PetHomePage(std::move(deps));
  };
}

}  // namespace ostrel::ui
