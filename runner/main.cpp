#include <malloc.h>

#include "platform/plugins/audio/media_backend.h"
#include "runner/runner.h"

int main(int argc, char** argv) {
  // Pictures are decoded into blocks of a few MB and dropped once scaled:
  // a fixed threshold keeps such blocks in their own mappings, returned on
  // free (glibc would otherwise raise it to the largest block freed and leave
  // the freed pictures in the heap for good).
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  // Before any Qt object: the multimedia back-end is the process's one choice.
  ostrel::platform::plugins::PreferFfmpegMediaBackend();
  auto environment = ostrel::runner::DefaultRunnerEnvironment(argc, argv);
  return ostrel::runner::RunDesktopProgram(environment);
}
