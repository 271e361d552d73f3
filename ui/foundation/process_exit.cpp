#include "ui/foundation/process_exit.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace ostrel::ui {
namespace {

ProcessExitHook& hook() {
  static ProcessExitHook installed;
  return installed;
}

}  // namespace

void exitProcess(int code) {
  if (const ProcessExitHook call = hook()) {
    call(code);
    return;
  }
  std::fflush(nullptr);
  // No static destructors: the UI's objects may still be in use by the loop
  // that this call interrupts.
  std::_Exit(code);
}

ProcessExitHook setProcessExitHook(ProcessExitHook next) { return std::exchange(hook(), std::move(next)); }

}  // namespace ostrel::ui
