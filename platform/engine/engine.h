#pragma once

// The UI engine host: runs the compiled UI library (data/app.so) in a view,
// keeps the native plug-ins' registrars and channels, and produces frames.

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/app_abi.h"
#include "platform/engine/plugin_channel.h"
#include "platform/window/window.h"

class QLibrary;

namespace ostrel::platform::engine {

// What the engine runs: three paths (relative ones are taken from the
// executable's folder), the entrypoint and its arguments.
struct Project {
  std::filesystem::path assetsPath;
  std::filesystem::path icuDataPath;
  std::filesystem::path appLibraryPath;
  std::string entrypoint;  // empty: the default entrypoint
  std::vector<std::string> entrypointArguments;

  // The project in a folder: "<folder>/assets", "<folder>/icudtl.dat" and the
  // compiled UI "<folder>/app.so".
  static Project InFolder(const std::filesystem::path& folder);
};

// The executable's folder joined with a relative path; absolute paths as given.
std::filesystem::path ResolveProjectPath(const std::filesystem::path& path);

// Base of a plug-in object that lives as long as its registrar.
class Plugin {
 public:
  virtual ~Plugin() = default;
};

// A hook that sees the top-level window's messages before the window does;
// a value means the message was handled with that result.
using TopLevelMessageDelegate = std::function<std::optional<window::LResult>(
    window::WindowHandle, window::Message, window::WParam, window::LParam)>;

class Engine;

// What one plug-in gets at registration.
class PluginRegistrar {
 public:
  PluginRegistrar(Engine& engine, std::string name) : engine_(engine), name_(std::move(name)) {}
  ~PluginRegistrar();
  PluginRegistrar(const PluginRegistrar&) = delete;
  PluginRegistrar& operator=(const PluginRegistrar&) = delete;

  const std::string& name() const { return name_; }
  // The engine's view; its top-level window once the view is attached.
  QWidget* View() const;
  // The engine project's assets folder, resolved against the executable's folder.
  std::filesystem::path AssetsPath() const;
  // The channel the UI finds under this registrar's name.
  PluginChannel& Channel() { return channel_; }
  // Keeps a plug-in object until the engine goes.
  void AddPlugin(std::unique_ptr<Plugin> plugin) { plugins_.push_back(std::move(plugin)); }
  int AddTopLevelMessageDelegate(TopLevelMessageDelegate delegate);
  void RemoveTopLevelMessageDelegate(int id);

 private:
  Engine& engine_;
  std::string name_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  PluginChannel channel_;
};

class Engine : public QObject {
  Q_OBJECT

 public:
  // Loads the project's compiled UI and finds its entrypoint; null when either fails.
  static std::unique_ptr<Engine> Start(const Project& project);
  // Runs an entrypoint linked into the program instead of the project's library.
  static std::unique_ptr<Engine> StartWithEntrypoint(const Project& project, OstrelAppMainFunction entry);
  ~Engine() override;

  // Lets the plug-ins' hooks see a top-level window message first.
  std::optional<window::LResult> HandleTopLevelWindowMessage(window::WindowHandle window, window::Message message,
                                                             window::WParam wParam, window::LParam lParam);
  // Applies the system's current fonts to the view and draws again.
  void ReloadSystemFonts();
  // Runs `callback` once, after the next frame (one frame is scheduled for
  // it). One such callback is kept: the host's (the runner shows its window).
  void SetNextFrameCallback(std::function<void()> callback);
  // The UI's callbacks after the next frame: a list of their own, run before
  // the host's callback (the work they start goes on while the window shows),
  // so they never replace it.
  void AddPostFrameCallback(std::function<void()> callback);
  // The registrar of a plug-in, made on first request.
  PluginRegistrar* GetRegistrarForPlugin(std::string_view name);
  // Registration names in the order the registrars were made.
  std::vector<std::string> PluginNames() const;
  // The channel of a registered plug-in, or null.
  PluginChannel* FindPluginChannel(std::string_view name);

  QWidget* view() const { return view_; }
  bool entrypointRan() const { return entrypointRan_; }
  int framesRendered() const { return frames_; }

  // Binds the view: the entrypoint runs with it on the event loop, then the first frame.
  void AttachView(QWidget* view);
  void ScheduleFrame();

 signals:
  void frameRendered();
  void fontsReloaded();

 private:
  friend class PluginRegistrar;
  Engine(Project project, QLibrary* library, OstrelAppMainFunction entry);
  void RunEntrypoint();
  void RenderFrame();
  void Stop();

  Project project_;
  QLibrary* library_;
  OstrelAppMainFunction entry_;
  OstrelAppHost host_{};
  // The UI keeps the host's context and may still ask through it while Qt
  // destroys its objects after the engine (its library is never unloaded):
  // the context outlives the engine and answers nothing once it is gone.
  struct HostLink {
    Engine* engine;
  };
  HostLink* link_ = nullptr;
  QPointer<QWidget> view_;
  std::vector<std::unique_ptr<PluginRegistrar>> registrars_;
  std::vector<std::pair<int, TopLevelMessageDelegate>> delegates_;
  int nextDelegateId_ = 1;
  std::function<void()> nextFrame_;
  std::vector<std::function<void()>> postFrame_;
  std::string assetsPath_;
  bool frameScheduled_ = false;
  bool entrypointRan_ = false;
  bool stopped_ = false;
  int frames_ = 0;
};

// The engine's view: a widget the UI fills.
class View {
 public:
  View(Engine& engine, QWidget* widget) : engine_(engine), widget_(widget) {}
  // The view's own window, to be made a child of the top-level window.
  window::WindowHandle GetNativeWindow() const { return widget_; }
  void ForceRedraw();

 private:
  Engine& engine_;
  QPointer<QWidget> widget_;
};

// Owns a running engine and its view. Releasing it stops the engine and
// deletes the view with everything the UI put in it.
class ViewController {
 public:
  // Starts the engine on the project and makes a view of width x height.
  // Either may be missing when that fails; the caller then treats the
  // creation as failed.
  ViewController(int width, int height, const Project& project);
  // The same around an engine already started (null: none).
  ViewController(int width, int height, std::unique_ptr<Engine> engine);
  ~ViewController();
  ViewController(const ViewController&) = delete;
  ViewController& operator=(const ViewController&) = delete;

  Engine* engine() const { return engine_.get(); }
  ostrel::platform::engine::View* view() const { return view_.get(); }

 private:
  std::unique_ptr<Engine> engine_;
  std::unique_ptr<ostrel::platform::engine::View> view_;
};

// Re-synchronises the engine's output with the process's reopened standard streams.
void ResyncOutputStreams();

}  // namespace ostrel::platform::engine
