/*
 * Turns the process's command line into UTF-8 launch arguments and tells whether one of them is
 * the autostart switch. WideToUtf8 converts UTF-16 strictly and gives an empty string for any
 * surrogate that is not part of a pair.
 */
#include "runner/command_line.h"

#include <algorithm>

#include "common/text.h"
#include "platform/window/process_command_line.h"

namespace ostrel::runner {
namespace {

constexpr std::size_t kMaxWideUnits = 32767;

}  // namespace

std::vector<std::string> CollectLaunchArguments() {
  return LaunchArgumentsFrom(platform::window::ProcessCommandLine());
}

std::vector<std::string> LaunchArgumentsFrom(const std::optional<std::vector<std::string>>& commandLine) {
  std::vector<std::string> arguments;
  if (!commandLine) return arguments;
  // Index 0 is the program name and is skipped.
  for (std::size_t i = 1; i < commandLine->size(); ++i) {
    const std::string& argument = (*commandLine)[i];
    // An invalid argument becomes empty rather than being dropped, so later arguments keep their
    // positions.
    arguments.push_back(IsValidUtf8(argument) ? argument : std::string());
  }
  return arguments;
}

std::string WideToUtf8(const char16_t* utf16) {
  if (utf16 == nullptr) return {};
  std::size_t length = 0;
  while (length < kMaxWideUnits && utf16[length] != 0) ++length;
  std::string out;
  for (std::size_t i = 0; i < length; ++i) {
    const char16_t unit = utf16[i];
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 1 >= length || utf16[i + 1] < 0xDC00 || utf16[i + 1] > 0xDFFF) return {};
      // Example: D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      const char32_t c = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      AppendUtf8(out, c);
      ++i;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      return {};
    } else {
      AppendUtf8(out, unit);
    }
  }
  return out;
}

bool IsValidUtf8(const std::string& text) { return ValidUtf8(text); }

bool IsAutostart(const std::vector<std::string>& arguments) {
  return std::ranges::find(arguments, std::string("--autostart")) != arguments.end();
}

}  // namespace ostrel::runner
