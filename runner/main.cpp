#include "platform/plugins/audio/media_backend.h"
#include "runner/runner.h"

int main(int argc, char** argv) {
  // Before any Qt object: the multimedia back-end is the process's one choice.
  ostrel::platform::plugins::PreferFfmpegMediaBackend();
  auto environment = ostrel::runner::DefaultRunnerEnvironment(argc, argv);
  return ostrel::runner::RunDesktopProgram(environment);
}
