#include "runner/runner.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/engine/engine.h"
#include "platform/plugins/deep_links/deep_links_plugin.h"
#include "platform/window/named_mutex.h"
#include "platform/window/window.h"
#include "runner/command_line.h"
#include "runner/console.h"
#include "runner/engine_window.h"

namespace ostrel::runner {

using platform::window::NamedMutex;

namespace {

QtMessageHandler previousHandler = nullptr;

// The toolkit ends the process when it cannot reach the display. That is a
// window that cannot be opened: exit code 1, not an abort.
void FatalEndsWithOne(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type != QtFatalMsg) {
    if (previousHandler != nullptr) previousHandler(type, context, message);
    return;
  }
  std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
  std::fflush(stderr);
  std::_Exit(1);
}

}  // namespace

RunnerEnvironment DefaultRunnerEnvironment(int argc, char** argv) {
  RunnerEnvironment environment;
  environment.collectArguments = CollectLaunchArguments;
  environment.handOver = platform::plugins::HandOverToRunningInstance;
  environment.pause = [](std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); };
  environment.prepareConsole = PrepareConsole;
  // The toolkit sees the program name only: every launch argument is the
  // UI's, and none may switch the toolkit's own options (platform, plug-in
  // paths, style sheets, layout direction).
  static char fallbackName[] = "ostrel";
  char* programName = argc > 0 && argv[0] != nullptr ? argv[0] : fallbackName;
  environment.makeApplication = [programName] {
    static int toolkitArgc = 1;
    static char* toolkitArgv[] = {programName, nullptr};
    previousHandler = qInstallMessageHandler(FatalEndsWithOne);
    auto app = std::make_unique<QApplication>(toolkitArgc, toolkitArgv);
    qInstallMessageHandler(previousHandler);
    // The window's destruction ends the program, not the last hidden window.
    QApplication::setQuitOnLastWindowClosed(false);
    return app;
  };
  return environment;
}

int HandOverLaunch(const std::function<bool()>& handOver,
                   const std::function<void(std::chrono::milliseconds)>& pause) {
  int calls = 0;
  while (calls < kHandOverTries) {
    ++calls;
    if (handOver()) break;
    pause(kHandOverPause);
  }
  return calls;
}

int RunDesktopProgram(const RunnerEnvironment& environment) {
  // 1-2: the launch, and whether the log-on entry started it.
  std::vector<std::string> arguments = environment.collectArguments ? environment.collectArguments()
                                                                     : std::vector<std::string>{};
  const bool autostart = IsAutostart(arguments);

  // 3: one instance per log-on session.
  NamedMutex mutex = environment.lockFolder.empty()
                         ? NamedMutex::Create(kSingleInstanceMutexName)
                         : NamedMutex::Create(kSingleInstanceMutexName, environment.lockFolder);

  // 4: a second instance hands a manual launch over and ends.
  if (mutex.hasHandle() && mutex.alreadyExisted()) {
    if (!autostart && environment.handOver) HandOverLaunch(environment.handOver, environment.pause);
    mutex.Close();
    return 0;
  }

  // 5-6: the primary instance (also without a lock when none could be made).
  if (environment.prepareConsole) environment.prepareConsole();

  std::unique_ptr<QApplication> application;
  if (environment.makeApplication) application = environment.makeApplication();

  // 8-9: the engine's project gets every argument, "--autostart" included.
  platform::engine::Project project = platform::engine::Project::InFolder(environment.dataFolder);
  project.entrypointArguments = std::move(arguments);
  auto window = std::make_unique<EngineWindow>(project, autostart);

  // 10
  if (!window->OpenWindow("Ostrel", Win32Window::Point{10, 10}, Win32Window::Size{420, 720})) {
    mutex.Close();
    window.reset();
    return 1;
  }

  // 11: the window's destruction ends the message loop.
  window->CenterOnPrimaryWorkArea();
  window->SetExitOnClose(true);

  // 12
  platform::window::RunMessageLoop();

  // 13
  mutex.Close();
  window.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return 0;
}

}  // namespace ostrel::runner
