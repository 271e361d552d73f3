#pragma once

// The window that hosts the UI engine: the engine's view fills it, the native
// plug-ins are registered with the engine, and the window is shown on the
// engine's first frame unless the program was started hidden.

#include <memory>

#include "platform/engine/engine.h"
#include "runner/win32_window.h"

namespace ostrel::runner {

class EngineWindow : public Win32Window {
 public:
  EngineWindow(const platform::engine::Project& project, bool startHidden);
  ~EngineWindow() override;

  // Registers the ten native plug-ins with the engine, in their fixed order.
  static void RegisterPluginSet(platform::engine::Engine* engine);

  platform::engine::ViewController* viewController() const { return viewController_.get(); }
  bool startHidden() const { return startHidden_; }

 protected:
  win::LResult HandleWindowMessage(win::WindowHandle window, win::Message message, win::WParam wParam,
                                   win::LParam lParam) override;
  bool OnWindowCreated() override;
  void OnWindowDestroyed() override;

 private:
  void ShowOnFirstFrame();
  void ReleaseViewController();

  platform::engine::Project project_;
  bool startHidden_;
  std::unique_ptr<platform::engine::ViewController> viewController_;
};

}  // namespace ostrel::runner
