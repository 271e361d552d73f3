#include <malloc.h>

#include "platform/plugins/audio/media_backend.h"
#include "runner/runner.h"

int main(int argc, char** argv) {
  // The start decodes the home map (6 MB) and drops it once scaled: a fixed
  // threshold keeps blocks that large in their own mappings, returned on free
  // (glibc would raise it to the largest block freed and leave the map in the
  // heap). A frame's blocks stay below it, in the heap, as before.
  mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
  // Before any Qt object: the multimedia back-end is the process's one choice.
  ostrel::platform::plugins::PreferFfmpegMediaBackend();
  auto environment = ostrel::runner::DefaultRunnerEnvironment(argc, argv);
  return ostrel::runner::RunDesktopProgram(environment);
}
