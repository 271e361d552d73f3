// Ending the UI's process at once with an exit code: the exit for an update
// hands the machine to the installer and must not wait for the event loop,
// the window or any pending work.
//
//   exitProcess(0);   // does not return in production
//
// Tests install a hook that records the code instead (and returns).
#pragma once

#include <functional>

namespace ostrel::ui {

// Flushes the standard streams and ends the process with `code`; with a hook
// installed, calls the hook instead.
void exitProcess(int code);

using ProcessExitHook = std::function<void(int code)>;

// Tests: replaces the ending (null: the real one again); answers the previous hook.
ProcessExitHook setProcessExitHook(ProcessExitHook hook);

}  // namespace ostrel::ui
