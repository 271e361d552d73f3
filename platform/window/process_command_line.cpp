/*
 * Reads the process's own command line from the Linux proc file and splits its NUL-separated bytes
 * into arguments; an unopenable file, a read error or an empty file gives no value.
 */
#include "platform/window/process_command_line.h"

#include <fstream>
#include <iterator>

namespace ostrel::platform::window {

std::optional<std::vector<std::string>> ProcessCommandLine() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  if (!in) return std::nullopt;
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Reading to the end of the file is expected here, so only bad() counts as a read error.
  if (in.bad() || bytes.empty()) return std::nullopt;
  return SplitNulSeparated(bytes);
}

std::vector<std::string> SplitNulSeparated(const std::string& bytes) {
  std::vector<std::string> arguments;
  std::string::size_type start = 0;
  // A trailing NUL ends the loop without an extra empty argument: "a\0\0b" gives "a", "", "b", and
  // "a\0" stops when start reaches 2.
  while (start < bytes.size()) {
    auto end = bytes.find('\0', start);
    if (end == std::string::npos) end = bytes.size();
    arguments.emplace_back(bytes, start, end - start);
    start = end + 1;
  }
  return arguments;
}

}  // namespace ostrel::platform::window
