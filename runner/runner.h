#pragma once

// The desktop program from its launch to its exit code: one instance per
// log-on session, a second launch handed over to the first, the window with
// the UI engine, and the message loop.

#include <QApplication>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ostrel::runner {

inline constexpr char kSingleInstanceMutexName[] = "Local\\Ostrel.App.SingleInstance.5d0c8a8e";
inline constexpr int kHandOverTries = 50;
inline constexpr std::chrono::milliseconds kHandOverPause{100};

// What the program takes from its surroundings; tests replace parts.
struct RunnerEnvironment {
  std::function<std::vector<std::string>()> collectArguments;
  // Folder of the single-instance lock; empty means the session's runtime folder.
  std::filesystem::path lockFolder;
  // The deep-link plug-in's hand-over of this launch to the running instance.
  std::function<bool()> handOver;
  std::function<void(std::chrono::milliseconds)> pause;
  std::function<void()> prepareConsole;
  // The engine project's folder; relative to the executable's folder.
  std::filesystem::path dataFolder = "data";
  // Makes the application object once this is the primary instance; may
  // return null when one already exists.
  std::function<std::unique_ptr<QApplication>()> makeApplication;
};

// The real surroundings: this process's arguments, the deep-link plug-in,
// real sleeps, the terminal, and a QApplication that is given the program
// name alone.
RunnerEnvironment DefaultRunnerEnvironment(int argc, char** argv);

// Second instance: calls the hand-over until it succeeds, at most
// kHandOverTries times, pausing kHandOverPause after each failed call.
// Returns the number of calls made.
int HandOverLaunch(const std::function<bool()>& handOver,
                   const std::function<void(std::chrono::milliseconds)>& pause);

// Runs the program; the result is the process exit code.
int RunDesktopProgram(const RunnerEnvironment& environment);

}  // namespace ostrel::runner
