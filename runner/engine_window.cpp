/*
 * Hosts the UI engine in a native window. When the base window reports creation, a ViewController
 * sized to the client area is made, the fixed plug-in set is registered, the engine's view is
 * attached as content and a redraw is forced. The window is revealed from the next-frame callback
 * unless it was started hidden. Messages go to the engine first and then to the base window, and
 * the controller is released on window destruction and in the destructor.
 */
#include "runner/engine_window.h"

#include "platform/plugins/audio/audio_plugin.h"
#include "platform/plugins/deep_links/deep_links_plugin.h"
#include "platform/plugins/hosted_services/hosted_services_plugin.h"
#include "platform/plugins/permissions/permissions_plugin.h"
#include "platform/plugins/screen/screen_plugin.h"
#include "platform/plugins/secure_storage/secure_storage_plugin.h"
#include "platform/plugins/share/share_plugin.h"
#include "platform/plugins/tray/tray_plugin.h"
#include "platform/plugins/url_launcher/url_launcher_plugin.h"
#include "platform/plugins/window_manager/window_manager_plugin.h"

namespace ostrel::runner {
namespace {

namespace plugins = ostrel::platform::plugins;
using platform::engine::PluginRegistrar;

// A plug-in's registrar name paired with its registration function.
struct PluginEntry {
  const char* name;
  void (*registerPlugin)(PluginRegistrar*);
};

// The order of registration.
constexpr PluginEntry kPluginSet[] = {
    {plugins::kDeepLinksPluginName, plugins::RegisterDeepLinksPlugin},
    {plugins::kAudioPluginName, plugins::RegisterAudioPlugin},
    {plugins::kHostedServicesCorePluginName, plugins::RegisterHostedServicesCorePlugin},
    {plugins::kSecureStoragePluginName, plugins::RegisterSecureStoragePlugin},
    {plugins::kPermissionsPluginName, plugins::RegisterPermissionsPlugin},
    {plugins::kScreenPluginName, plugins::RegisterScreenPlugin},
    {plugins::kSharePluginName, plugins::RegisterSharePlugin},
    {plugins::kTrayPluginName, plugins::RegisterTrayPlugin},
    {plugins::kUrlLauncherPluginName, plugins::RegisterUrlLauncherPlugin},
    {plugins::kWindowManagerPluginName, plugins::RegisterWindowManagerPlugin},
};

}  // namespace

EngineWindow::EngineWindow(const platform::engine::Project& project, bool startHidden)
    : project_(project), startHidden_(startHidden) {}

EngineWindow::~EngineWindow() { ReleaseViewController(); }

void EngineWindow::RegisterPluginSet(platform::engine::Engine* engine) {
  // Each plug-in gets the registrar the engine keeps under its name.
  for (const auto& plugin : kPluginSet) plugin.registerPlugin(engine->GetRegistrarForPlugin(plugin.name));
}

bool EngineWindow::OnWindowCreated() {
  if (!Win32Window::OnWindowCreated()) return false;

  const win::Rect frame = GetClientArea();
  // Any earlier controller is released before a new one is made.
  ReleaseViewController();
  viewController_ = std::make_unique<platform::engine::ViewController>(frame.width(), frame.height(), project_);
  // A missing engine or view fails the creation, but the controller is kept. Later code therefore
  // checks engine() for null.
  if (viewController_->engine() == nullptr || viewController_->view() == nullptr) return false;

  RegisterPluginSet(viewController_->engine());
  AttachContentView(viewController_->view()->GetNativeWindow());
  // The forced redraw below produces that frame. The callback captures this, and the destructor
  // releases the controller before the object goes away.
  viewController_->engine()->SetNextFrameCallback([this] { ShowOnFirstFrame(); });
  viewController_->view()->ForceRedraw();
  return true;
}

void EngineWindow::OnWindowDestroyed() { ReleaseViewController(); }

void EngineWindow::ReleaseViewController() {
  // Forgotten first, so nothing reaches the engine while it stops.
  auto controller = std::move(viewController_);
  controller.reset();
}

void EngineWindow::ShowOnFirstFrame() {
  if (!startHidden_) RevealWindow();
}

win::LResult EngineWindow::HandleWindowMessage(win::WindowHandle window, win::Message message, win::WParam wParam,
                                               win::LParam lParam) {
  if (viewController_ && viewController_->engine() != nullptr) {
    // An answer from one of the engine's message delegates is final, and the base window never
    // sees that message.
    if (auto result = viewController_->engine()->HandleTopLevelWindowMessage(window, message, wParam, lParam)) {
      return *result;
    }
  }
  // A font change the engine did not answer also makes it reload the system fonts.
  if (message == win::Message::FontChange && viewController_ && viewController_->engine() != nullptr) {
    viewController_->engine()->ReloadSystemFonts();
  }
  return Win32Window::HandleWindowMessage(window, message, wParam, lParam);
}

}  // namespace ostrel::runner
