/*
 * Loads the compiled UI library, resolves its entrypoint and drives it from the Qt event loop.
 * Engine::Start or StartWithEntrypoint builds the engine, then ViewController makes the widget and
 * calls AttachView, which fills the C host struct and schedules the first frame. RenderFrame runs
 * the entrypoint on that first frame, draws, then runs the UI's post-frame callbacks before the
 * host's single next-frame callback. Registrars, their channels and the top-level message
 * delegates live on the engine. Stop, run by the destructor, cuts the HostLink the UI kept, so
 * later calls through it answer nothing.
 */
#include "platform/engine/engine.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QLibrary>
#include <QTimer>
#include <QtDebug>
#include <algorithm>
#include <cstdio>
#include <iostream>

namespace ostrel::platform::engine {

// Paths stay relative to the folder as given: InFolder("data") yields "data/assets",
// "data/icudtl.dat" and "data/app.so", which ResolveProjectPath resolves later.
Project Project::InFolder(const std::filesystem::path& folder) {
  Project project;
  project.assetsPath = folder / "assets";
  project.icuDataPath = folder / "icudtl.dat";
  project.appLibraryPath = folder / "app.so";
  return project;
}

// Without a QCoreApplication instance there is no executable folder to ask, so a relative path
// comes back unchanged.
std::filesystem::path ResolveProjectPath(const std::filesystem::path& path) {
  if (path.is_absolute() || QCoreApplication::instance() == nullptr) return path;
  return std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()) / path;
}

PluginRegistrar::~PluginRegistrar() {
  // The UI hears nothing more, and the plug-ins go while their channel still
  // exists (members would otherwise be destroyed channel first).
  channel_.Clear();
  plugins_.clear();
}

QWidget* PluginRegistrar::View() const { return engine_.view(); }

std::filesystem::path PluginRegistrar::AssetsPath() const {
  return ResolveProjectPath(engine_.project_.assetsPath).lexically_normal();
}

// The counter lives on the engine, so ids start at 1 and grow by one across all registrars;
// delegates are kept, and later run, in the order they were added.
int PluginRegistrar::AddTopLevelMessageDelegate(TopLevelMessageDelegate delegate) {
  const int id = engine_.nextDelegateId_++;
  engine_.delegates_.emplace_back(id, std::move(delegate));
  return id;
}

// Matches by id only; an unknown id removes nothing.
void PluginRegistrar::RemoveTopLevelMessageDelegate(int id) {
  std::erase_if(engine_.delegates_, [id](const auto& entry) { return entry.first == id; });
}

// Each failure logs a warning and returns null, and ViewController then makes no view.
std::unique_ptr<Engine> Engine::Start(const Project& project) {
  const std::filesystem::path library = ResolveProjectPath(project.appLibraryPath);
  auto* lib = new QLibrary(QString::fromStdString(library.string()));
  // Symbols of the UI stay local to it; it shares only Qt with the host.
  lib->setLoadHints(QLibrary::PreventUnloadHint);
  if (!lib->load()) {
    qWarning("engine: cannot load %s: %s", library.c_str(), qPrintable(lib->errorString()));
    delete lib;
    return nullptr;
  }
  // An empty entrypoint name falls back to kOstrelAppDefaultEntrypoint.
  const std::string symbol = project.entrypoint.empty() ? kOstrelAppDefaultEntrypoint : project.entrypoint;
  auto entry = reinterpret_cast<OstrelAppMainFunction>(lib->resolve(symbol.c_str()));
  if (entry == nullptr) {
    qWarning("engine: %s has no entrypoint %s", library.c_str(), symbol.c_str());
    delete lib;  // the library stays mapped (PreventUnloadHint); only the handle goes
    return nullptr;
  }
  return std::unique_ptr<Engine>(new Engine(project, lib, entry));
}

// No library is loaded here; library_ stays null, and deleting null in the destructor does
// nothing.
std::unique_ptr<Engine> Engine::StartWithEntrypoint(const Project& project, OstrelAppMainFunction entry) {
  if (entry == nullptr) return nullptr;
  return std::unique_ptr<Engine>(new Engine(project, nullptr, entry));
}

Engine::Engine(Project project, QLibrary* library, OstrelAppMainFunction entry)
    : project_(std::move(project)), library_(library), entry_(entry) {}

Engine::~Engine() {
  Stop();
  // The UI's code may still be referenced by objects Qt destroys later, so the
  // library is never unloaded.
  delete library_;
}

// The stopped_ flag makes a second call do nothing. Nulling link_->engine turns every later
// findPlugin or addPostFrameCallback from the UI into a no-op. Clearing registrars_ destroys the
// plug-ins and channels while the engine still exists. After this, stopped_ also blocks
// ScheduleFrame, AddPostFrameCallback and any RenderFrame still queued.
void Engine::Stop() {
  if (stopped_) return;
  stopped_ = true;
  if (link_ != nullptr) link_->engine = nullptr;
  nextFrame_ = nullptr;
  postFrame_.clear();
  delegates_.clear();
  registrars_.clear();
}

std::optional<window::LResult> Engine::HandleTopLevelWindowMessage(window::WindowHandle window,
                                                                   window::Message message, window::WParam wParam,
                                                                   window::LParam lParam) {
  // A copy: a hook may add or remove hooks.
  const auto delegates = delegates_;
  // The first delegate that returns a value wins, and later delegates never see that message.
  for (const auto& [id, delegate] : delegates) {
    if (auto result = delegate(window, message, wParam, lParam)) return result;
  }
  return std::nullopt;
}

// view_ is a QPointer, so once the widget is deleted the font step is skipped, but the signal and
// the frame request still happen.
void Engine::ReloadSystemFonts() {
  if (view_) view_->setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
  emit fontsReloaded();
  ScheduleFrame();
}

// Replaces any earlier next-frame callback instead of queueing it.
void Engine::SetNextFrameCallback(std::function<void()> callback) {
  nextFrame_ = std::move(callback);
  ScheduleFrame();
}

// After Stop the callback is dropped.
void Engine::AddPostFrameCallback(std::function<void()> callback) {
  if (stopped_) return;
  postFrame_.push_back(std::move(callback));
  ScheduleFrame();
}

// A repeated name returns the existing registrar, so names stay unique: asking for "deep_links"
// twice gives one registrar.
PluginRegistrar* Engine::GetRegistrarForPlugin(std::string_view name) {
  for (auto& registrar : registrars_) {
    if (registrar->name() == name) return registrar.get();
  }
  registrars_.push_back(std::make_unique<PluginRegistrar>(*this, std::string(name)));
  return registrars_.back().get();
}

std::vector<std::string> Engine::PluginNames() const {
  std::vector<std::string> names;
  for (const auto& registrar : registrars_) names.push_back(registrar->name());
  return names;
}

// The pointer refers into a registrar and stays valid until Stop clears registrars_.
PluginChannel* Engine::FindPluginChannel(std::string_view name) {
  for (auto& registrar : registrars_) {
    if (registrar->name() == name) return &registrar->Channel();
  }
  return nullptr;
}

// host_ is a member, so its pointers to project_.entrypointArguments and assetsPath_ stay valid as
// long as the engine does.
void Engine::AttachView(QWidget* view) {
  view_ = view;
  host_.abiVersion = kOstrelAppAbiVersion;
  host_.arguments = &project_.entrypointArguments;
  host_.view = view;
  if (link_ == nullptr) link_ = new HostLink{this};  // never freed: see link_
  host_.context = link_;
  // Captureless lambdas convert to the plain C function pointers the ABI expects; the engine is
  // reached only through the context.
  host_.findPlugin = [](void* context, const char* name) -> PluginChannel* {
    Engine* engine = static_cast<HostLink*>(context)->engine;
    return name != nullptr && engine != nullptr ? engine->FindPluginChannel(name) : nullptr;
  };
  std::error_code error;
  const std::filesystem::path assets = ResolveProjectPath(project_.assetsPath);
  // If making the path absolute fails, the resolved path is used as it is; lexically_normal then
  // drops "." and ".." parts.
  const std::filesystem::path absolute = std::filesystem::absolute(assets, error);
  assetsPath_ = (error ? assets : absolute).lexically_normal().string();
  host_.assetsPath = assetsPath_.c_str();
  host_.addPostFrameCallback = [](void* context, void (*callback)(void* data), void* data) {
    Engine* engine = static_cast<HostLink*>(context)->engine;
    if (callback == nullptr || engine == nullptr) return;
    engine->AddPostFrameCallback([callback, data] { callback(data); });
  };
  // The entrypoint runs from the event loop, after whoever made the engine
  // has registered the plug-ins.
  ScheduleFrame();
}

// frameScheduled_ merges requests, so several calls before the timer fires give a single
// RenderFrame. The zero-delay timer is bound to this and runs on the next event-loop pass.
void Engine::ScheduleFrame() {
  if (frameScheduled_ || stopped_ || !view_) return;
  frameScheduled_ = true;
  QTimer::singleShot(0, this, [this] { RenderFrame(); });
}

void Engine::RunEntrypoint() {
  entrypointRan_ = true;
  const int code = entry_(&host_);
  if (code != 0) qWarning("engine: the UI's entrypoint returned %d", code);
}

void Engine::RenderFrame() {
  // Cleared first, so a callback that asks for a frame during this one gets a new timer.
  frameScheduled_ = false;
  if (stopped_ || !view_) return;
  // The entrypoint runs only on the first frame, so plug-ins registered between AttachView and the
  // first loop pass are already visible to it.
  if (!entrypointRan_) RunEntrypoint();
  // The entrypoint may have stopped the engine or deleted the view.
  if (stopped_ || !view_) return;
  // A hidden view is drawn off screen, so the first frame exists before the
  // window is shown.
  if (view_->isVisible()) {
    view_->repaint();
  } else {
    (void)view_->grab();
  }
  ++frames_;
  emit frameRendered();
  // The UI's callbacks first: they start work (the local state's reads) that
  // goes on while the host's callback shows the window. Callbacks registered
  // while these run wait for the frame after.
  auto next = std::exchange(nextFrame_, nullptr);
  auto due = std::exchange(postFrame_, {});
  for (auto& callback : due) {
    // A callback that stops the engine abandons the rest of the list.
    if (stopped_) return;
    callback();
  }
  if (next && !stopped_) next();
}

// update() queues an ordinary repaint; ScheduleFrame also runs RenderFrame, so frame callbacks
// fire.
void View::ForceRedraw() {
  if (widget_) widget_->update();
  engine_.ScheduleFrame();
}

ViewController::ViewController(int width, int height, const Project& project)
    : ViewController(width, height, Engine::Start(project)) {}

// With no engine or a non-positive size, neither widget nor view is made, and view() stays null.
ViewController::ViewController(int width, int height, std::unique_ptr<Engine> engine) : engine_(std::move(engine)) {
  if (!engine_ || width <= 0 || height <= 0) return;
  auto* widget = new QWidget();
  widget->setObjectName(QStringLiteral("engine-view"));
  widget->setFocusPolicy(Qt::StrongFocus);
  widget->resize(width, height);
  view_ = std::make_unique<ostrel::platform::engine::View>(*engine_, widget);
  engine_->AttachView(widget);
}

// The widget is read before the engine goes, because view() reads it from the engine. The engine
// is then stopped before the widget and the UI's children in it are deleted.
ViewController::~ViewController() {
  QWidget* widget = engine_ ? engine_->view() : nullptr;
  view_.reset();
  engine_.reset();
  delete widget;
}

// fflush(nullptr) flushes every C output stream; clear() resets the error flags of the standard
// iostreams.
void ResyncOutputStreams() {
  std::fflush(nullptr);
  std::cout.clear();
  std::cerr.clear();
  std::clog.clear();
}

}  // namespace ostrel::platform::engine
