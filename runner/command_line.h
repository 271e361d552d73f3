#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ostrel::runner {

// The launch arguments: the process's own command line without the program
// name, each argument UTF-8; an argument that is not valid UTF-8 becomes an
// empty string. Empty when the command line cannot be read.
std::vector<std::string> CollectLaunchArguments();

// The same from an already split command line (program name first).
std::vector<std::string> LaunchArgumentsFrom(const std::optional<std::vector<std::string>>& commandLine);

// Strict UTF-16 to UTF-8 of a zero-terminated string, reading at most 32767
// units. Null, an invalid sequence (a lone surrogate) or no output give "".
std::string WideToUtf8(const char16_t* utf16);

bool IsValidUtf8(const std::string& text);

// An autostart is any argument equal to "--autostart", byte for byte.
bool IsAutostart(const std::vector<std::string>& arguments);

}  // namespace ostrel::runner
