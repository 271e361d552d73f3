#include "platform/version/version.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string_view>
#include <vector>

namespace ostrel::platform::version {
namespace {

constexpr size_t kChunk = 64 * 1024;
// The longest note: the marker and "65535.65535.65535.65535" and one more byte.
constexpr size_t kMaxNote = kNoteMarker.size() + 4 * 5 + 3 + 1;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Parses the numbers after a marker. `more` tells whether the file goes on
// after `s`, in which case a note that runs to the end of `s` is undecided.
enum class Parse { Ok, Bad, Undecided };
Parse ParseNumbers(std::string_view s, bool more, Version& out) {
  uint16_t parts[4] = {};
  size_t i = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (i >= s.size()) return more ? Parse::Undecided : Parse::Bad;
      if (s[i] != '.') return Parse::Bad;
      ++i;
    }
    size_t digits = 0;
    uint32_t value = 0;
    while (i < s.size() && IsDigit(s[i])) {
      if (++digits > 5) return Parse::Bad;
      value = value * 10 + static_cast<uint32_t>(s[i] - '0');
      ++i;
    }
    if (i >= s.size() && more) return Parse::Undecided;
    if (digits == 0 || value > 65535) return Parse::Bad;
    parts[part] = static_cast<uint16_t>(value);
  }
  if (i < s.size() && (IsDigit(s[i]) || s[i] == '.')) return Parse::Bad;
  if (i >= s.size() && more) return Parse::Undecided;
  out = Version{parts[0], parts[1], parts[2], parts[3]};
  return Parse::Ok;
}

}  // namespace

std::string Note(const Version& v) {
  return fmt::format("{}{}.{}.{}.{}", kNoteMarker, v.major, v.minor, v.patch, v.build);
}

Result<Version> ReadFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return Fail(ErrnoErr("open " + path, errno));
  // A window of the file that always keeps the last kMaxNote bytes of the
  // previous chunk, so a note that straddles two chunks is still found.
  std::string window;
  std::vector<char> buf(kChunk);
  bool eof = false;
  std::optional<Version> found;
  Status status;
  while (!found && !eof) {
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      status = Fail(ErrnoErr("read " + path, errno));
      break;
    }
    eof = n == 0;
    window.append(buf.data(), static_cast<size_t>(n));
    size_t keep_from = window.size() > kMaxNote ? window.size() - kMaxNote : 0;
    for (size_t at = window.find(kNoteMarker); at != std::string::npos; at = window.find(kNoteMarker, at + 1)) {
      Version v;
      const auto r = ParseNumbers(std::string_view(window).substr(at + kNoteMarker.size()), !eof, v);
      if (r == Parse::Ok) {
        found = v;
        break;
      }
      if (r == Parse::Undecided) {
        keep_from = std::min(keep_from, at);
        break;
      }
    }
    window.erase(0, keep_from);
  }
  ::close(fd);
  if (!status) return Fail(status.error());
  if (!found) return Fail(Errf("{}: no version note", path));
  return *found;
}

}  // namespace ostrel::platform::version
