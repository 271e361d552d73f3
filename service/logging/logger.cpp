/*
 * Implements the file log. Print builds a stamped single line, echoes it, and rotates the file to
 * "<path>.1" when the line would pass the size limit. It then appends the line, all under mu_.
 * Tail reads the older generation and then the current file into one bounded deque, so the newest
 * n lines across both remain. Close and a failed reopen both leave fd_ at -1, and from then on
 * lines reach only the echo.
 */
#include "service/logging/logger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <deque>

namespace ostrel::logging {
namespace {

// A line past this length ends the tail's reading of that file.
constexpr size_t kMaxTailLine = 1024 * 1024;

// "2006-01-02T15:04:05.000Z": UTC, milliseconds truncated.
std::string Stamp(WallTime t) {
  using namespace std::chrono;
  // Flooring to whole milliseconds first keeps the truncation: 61.007999 s after a minute prints
  // as "01.007".
  const auto ms = floor<milliseconds>(t.time_since_epoch()).count();
  const auto days = floor<std::chrono::days>(sys_time<milliseconds>(milliseconds(ms)));
  const year_month_day ymd{days};
  const auto in_day = milliseconds(ms) - days.time_since_epoch();
  const hh_mm_ss hms{in_day};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                     hms.hours().count(), hms.minutes().count(), hms.seconds().count(),
                     hms.subseconds().count());
}

// Trailing line breaks dropped, inner line feeds as " | ".
std::string OneLine(std::string_view message) {
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) {
    message.remove_suffix(1);
  }
  std::string out;
  out.reserve(message.size());
  for (char c : message) {
    // Only LF is replaced; a lone CR inside the message stays as it is.
    if (c == '\n') {
      out += " | ";
    } else {
      out += c;
    }
  }
  return out;
}

// Loops because write may accept only part of the data. `written` counts the bytes that landed
// even when a later write fails, so size_ follows the file's real length.
bool WriteAll(int fd, std::string_view data, int64_t& written) {
  written = 0;
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    written += n;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Appends the lines of `path` to `lines`, keeping at most n. A missing or
// unreadable file adds nothing; an over-long line ends the reading.
void TailFile(const std::string& path, size_t n, std::deque<std::string>& lines) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  auto keep = [&](std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    // Dropping the front once past n bounds memory to n lines. Because the ".1" file is read
    // first, the deque ends up holding the newest n lines over both files.
    if (lines.size() > n) lines.pop_front();
  };
  std::string current;
  char buf[64 * 1024];
  bool too_long = false;
  for (;;) {
    const ssize_t got = ::read(fd, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    std::string_view chunk(buf, static_cast<size_t>(got));
    while (!chunk.empty()) {
      const size_t nl = chunk.find('\n');
      const size_t take = nl == std::string_view::npos ? chunk.size() : nl;
      current.append(chunk.substr(0, take));
      // Checked while bytes accumulate, so a line with no LF cannot grow without bound. The
      // partial line and the rest of this file are dropped, but lines already kept stay.
      if (current.size() > kMaxTailLine) {
        too_long = true;
        break;
      }
      if (nl == std::string_view::npos) break;
      keep(std::move(current));
      current.clear();
      chunk.remove_prefix(nl + 1);
    }
    if (too_long) break;
  }
  // A last line without a line feed still counts as a line.
  if (!too_long && !current.empty()) keep(std::move(current));
  ::close(fd);
}

}  // namespace

Echo StdoutEcho() {
  return [](std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  };
}

Logger::Logger(std::string path, Echo echo, const Clock& clock)
    : path_(std::move(path)), echo_(std::move(echo)), clock_(&clock) {}

Logger::~Logger() {
  if (fd_ >= 0) ::close(fd_);
}

Result<std::unique_ptr<Logger>> Logger::Open(std::string path, Echo echo, const Clock& clock) {
  std::unique_ptr<Logger> log(new Logger(std::move(path), std::move(echo), clock));
  // OpenFile expects mu_ to be held; no other thread can see the logger yet.
  std::lock_guard lock(log->mu_);
  if (auto s = log->OpenFile(); !s) return Fail(s.error());
  return log;
}

Status Logger::OpenFile() {
  const int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return Fail(ErrnoErr("open " + path_, errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int e = errno;
    ::close(fd);
    return Fail(ErrnoErr("stat " + path_, e));
  }
  fd_ = fd;
  // Starting from the existing file's size makes rotation count lines written by earlier runs.
  size_ = st.st_size;
  return {};
}

void Logger::Rotate() {
  ::close(fd_);
  fd_ = -1;
  // Only one older generation is kept: any earlier ".1" is removed before the current file takes
  // that name.
  const std::string old = path_ + ".1";
  ::unlink(old.c_str());
  ::rename(path_.c_str(), old.c_str());
  (void)OpenFile();  // on failure the log goes on with the echo alone
}

void Logger::Print(std::string_view message) {
  const std::string body = OneLine(message);
  // The stamp, write and size update all happen under mu_, so lines from concurrent callers never
  // interleave.
  std::lock_guard lock(mu_);
  std::string line = Stamp(clock_->WallNow());
  line += ' ';
  line += body;
  line += '\n';
  if (echo_) echo_(line);
  if (fd_ < 0) return;
  const auto len = static_cast<int64_t>(line.size());
  // The size_ > 0 test lets an over-long line go whole into an empty file rather than rotate a
  // file that is empty. Example: with size_ 10 below the limit, a 36-byte line rotates first.
  if (size_ > 0 && size_ + len > max_size_) Rotate();
  // The reopen inside Rotate may have failed.
  if (fd_ < 0) return;
  int64_t written = 0;
  WriteAll(fd_, line, written);
  size_ += written;
}

std::string Logger::Tail(int64_t n) {
  // Checked before the cast to size_t, which would turn a negative n into a huge count.
  if (n <= 0) return {};
  std::lock_guard lock(mu_);
  std::deque<std::string> lines;
  TailFile(path_ + ".1", static_cast<size_t>(n), lines);
  TailFile(path_, static_cast<size_t>(n), lines);
  std::string out;
  for (const std::string& l : lines) {
    out += l;
    out += '\n';
  }
  return out;
}

Status Logger::Close() {
  std::lock_guard lock(mu_);
  if (fd_ < 0) return {};
  const int fd = fd_;
  fd_ = -1;
  // fd_ is cleared before close, so a failed close is neither retried nor repeated by a second
  // Close.
  if (::close(fd) != 0) return Fail(ErrnoErr("close " + path_, errno));
  return {};
}

}  // namespace ostrel::logging
