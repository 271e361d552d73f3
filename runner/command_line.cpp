#include "runner/command_line.h"

#include <algorithm>

#include "platform/window/process_command_line.h"

namespace ostrel::runner {
namespace {

constexpr std::size_t kMaxWideUnits = 32767;

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

std::vector<std::string> CollectLaunchArguments() {
  return LaunchArgumentsFrom(platform::window::ProcessCommandLine());
}

std::vector<std::string> LaunchArgumentsFrom(const std::optional<std::vector<std::string>>& commandLine) {
  std::vector<std::string> arguments;
  if (!commandLine) return arguments;
  for (std::size_t i = 1; i < commandLine->size(); ++i) {
    const std::string& argument = (*commandLine)[i];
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

bool IsValidUtf8(const std::string& text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    const auto b = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    char32_t c = 0;
    if (b < 0x80) {
      ++i;
      continue;
    } else if ((b & 0xE0) == 0xC0) {
      extra = 1;
      c = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
      extra = 2;
      c = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
      extra = 3;
      c = b & 0x07;
    } else {
      return false;
    }
    if (i + extra >= n) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto cont = static_cast<unsigned char>(text[i + k]);
      if ((cont & 0xC0) != 0x80) return false;
      c = (c << 6) | (cont & 0x3F);
    }
    static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (c < kMin[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

bool IsAutostart(const std::vector<std::string>& arguments) {
  return std::ranges::find(arguments, std::string("--autostart")) != arguments.end();
}

}  // namespace ostrel::runner
