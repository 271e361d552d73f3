#pragma once

namespace ostrel::runner {

// True when the process already writes to its parent's terminal.
bool AttachParentConsole();
// True when a debugger traces the process.
bool IsDebuggerAttached();
// Points standard output and error at the process's controlling terminal, so
// a start under a debugger without a terminal of its own still shows its
// output; does nothing when there is no terminal to open.
void OpenDebugConsole();
// Start-up: the parent's terminal, else under a debugger the debug console.
void PrepareConsole();

}  // namespace ostrel::runner
