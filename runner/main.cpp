#include "runner/runner.h"

int main(int argc, char** argv) {
  auto environment = ostrel::runner::DefaultRunnerEnvironment(argc, argv);
  return ostrel::runner::RunDesktopProgram(environment);
}
