// Text helpers shared by the service packages: Go-style quoting and durations
// (the log formats print them that way), UTF-8 checks, trimming.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace ostrel {

// The text in double quotes with backslash escapes, control characters and
// invalid bytes escaped (the "%q" of the log formats).
std::string Quote(std::string_view s);

// "1m0s", "2m5s", "3s", "750ms", "1.5s", "0s": hours, minutes and seconds with
// unit letters; below one second in ms, µs or ns.
std::string FormatDuration(std::chrono::nanoseconds d);

bool ValidUtf8(std::string_view s);
// Appends the UTF-8 bytes of `rune` (at most U+10FFFF; callers replace
// surrogates first).
void AppendUtf8(std::string& out, char32_t rune);
// Length of the valid UTF-8 sequence at s[i], or 0 when the bytes there are invalid.
size_t Utf8SeqLen(std::string_view s, size_t i);

// White space removed at both ends: ASCII and Unicode spaces (NEL, no-break
// space, the wide spaces).
std::string_view TrimSpace(std::string_view s);
std::string ToLowerAscii(std::string_view s);
bool EqualFoldAscii(std::string_view a, std::string_view b);
bool HasPrefix(std::string_view s, std::string_view prefix);
bool HasSuffix(std::string_view s, std::string_view suffix);

}  // namespace ostrel
