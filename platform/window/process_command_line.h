#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ostrel::platform::window {

// The process's own command line split into arguments, the program name
// first, as raw bytes; empty when it cannot be read.
std::optional<std::vector<std::string>> ProcessCommandLine();

// Splits a NUL-separated command line (the kernel's form) into arguments.
std::vector<std::string> SplitNulSeparated(const std::string& bytes);

}  // namespace ostrel::platform::window
