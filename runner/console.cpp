/*
 * Decides at start-up where standard output and error go. They are left alone when either already
 * goes to a terminal. Otherwise, under a debugger, they are redirected to the controlling
 * terminal.
 */
#include "runner/console.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "platform/engine/engine.h"

namespace ostrel::runner {

bool AttachParentConsole() { return isatty(STDOUT_FILENO) == 1 || isatty(STDERR_FILENO) == 1; }

bool IsDebuggerAttached() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // Skipping the 10 characters of "TracerPid:" leaves the tracer's process id. A value of 0, or
    // no such line, means the process is not traced.
    if (line.rfind("TracerPid:", 0) == 0) return std::strtol(line.c_str() + 10, nullptr, 10) != 0;
  }
  return false;
}

void OpenDebugConsole() {
  // The terminal device plays the part of a console of our own.
  const int probe = open("/dev/tty", O_WRONLY | O_CLOEXEC);
  if (probe < 0) return;
  // Opening the terminal once only tests that one exists; freopen then does the actual
  // redirection.
  close(probe);
  if (std::freopen("/dev/tty", "w", stdout) == nullptr) dup2(fileno(stdout), STDOUT_FILENO);
  if (std::freopen("/dev/tty", "w", stderr) == nullptr) dup2(fileno(stdout), STDERR_FILENO);
  std::ios::sync_with_stdio(true);
  std::cout.clear();
  std::cerr.clear();
  std::clog.clear();
  platform::engine::ResyncOutputStreams();
}

void PrepareConsole() {
  if (!AttachParentConsole() && IsDebuggerAttached()) OpenDebugConsole();
}

}  // namespace ostrel::runner
