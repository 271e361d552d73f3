#include "tools/standins/backend/standin_console.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

namespace ostrel::standins {
namespace {

// Printable ASCII only, at most `max` bytes: the log is read on a console.
std::string Printable(const std::string& text, std::size_t max) {
  // Truncates before replacing, and also turns spaces into '?', so each field stays one
  // whitespace-free token: "a b" logs as "a?b", and an empty field logs as "-".
  std::string out;
  for (const char c : text.substr(0, max)) out.push_back(c > 0x20 && c < 0x7F ? c : '?');
  return out.empty() ? "-" : out;
}

}  // namespace

std::filesystem::path ApprovalFolderUnder(const std::string& root) {
  return std::filesystem::path(root) / "run" / "ostrel-standins" / "approvals";
}

std::filesystem::path RequestLogUnder(const std::string& root) {
  return std::filesystem::path(root) / "var" / "log" / "ostrel-standins" / "requests.log";
}

std::optional<std::string> CheckCodeOf(const std::string& text) {
  std::string digits;
  // Blanks are skipped anywhere and any other non-digit rejects the whole text, so "920-331" gives
  // none and only digits can reach a file name.
  for (const char c : text) {
    if (c == ' ') continue;
    if (c < '0' || c > '9') return std::nullopt;
    digits.push_back(c);
  }
  // Exactly six: "92033" and "9203311" both fail here.
  if (digits.size() != 6) return std::nullopt;
  return digits;
}

void RequestApproval(const std::string& root, const std::string& code) {
  const auto digits = CheckCodeOf(code);
  // Validates before touching the filesystem, so a bad code creates no folder.
  if (!digits) throw std::runtime_error("a check code is six digits");
  const std::filesystem::path folder = ApprovalFolderUnder(root);
  std::filesystem::create_directories(folder);
  // Runs on every call, so an existing folder is re-restricted to 0700; a folder that is a symlink
  // is refused.
  if (std::filesystem::is_symlink(folder) || ::chmod(folder.c_str(), 0700) != 0) {
    throw std::runtime_error("cannot use " + folder.string());
  }
  const std::filesystem::path file = folder / *digits;
  // O_NOFOLLOW refuses a symlink planted at the file name; the file stays empty because its
  // presence alone is the approval.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot write " + file.string());
  ::close(fd);
}

bool AwaitApprovalTaken(const std::string& root, const std::string& code, std::chrono::milliseconds wait) {
  // An invalid code is not rejected here; it maps to the name "-".
  const std::filesystem::path file = ApprovalFolderUnder(root) / CheckCodeOf(code).value_or("-");
  const auto end = std::chrono::steady_clock::now() + wait;
  std::error_code ignored;
  // A zero wait skips the loop and goes straight to the final removal.
  while (std::chrono::steady_clock::now() < end) {
    if (!std::filesystem::exists(file, ignored)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // remove reports true when it deleted the file, which means nobody took it and the request is
  // now withdrawn (false); if the file was already gone, the backend took it (true).
  return !std::filesystem::remove(file, ignored);  // taken at the last moment
}

bool TakeApproval(const std::string& root, const std::string& code) {
  const auto digits = CheckCodeOf(code);
  if (!digits) return false;
  std::error_code ignored;
  // remove is true only for the call that actually deleted the file, so a second take of the same
  // approval is false.
  return std::filesystem::remove(ApprovalFolderUnder(root) / *digits, ignored);
}

RequestLog::RequestLog(const std::string& root) {
  const std::filesystem::path path = RequestLogUnder(root);
  std::filesystem::create_directories(path.parent_path());
  // Appends, so lines from earlier runs under the same root are kept.
  out_.open(path, std::ios::app);
  if (!out_) throw std::runtime_error("cannot write " + path.string());
}

void RequestLog::Write(const std::string& method, const std::string& path, int status, const std::string& host) {
  std::lock_guard lock(mu_);
  // Once the marker is written lines_ is past the cap, and every later request is dropped
  // silently.
  if (lines_ > kMaxRequestLogLines) return;
  // The call that finds lines_ exactly at the cap writes the marker instead. With a cap of 100000,
  // calls 1 to 100000 log lines and call 100001 writes the marker.
  if (lines_++ == kMaxRequestLogLines) {
    out_ << "(request log full)\n" << std::flush;
    return;
  }
  // Flushed per line so the log can be read while the backend still runs.
  out_ << Printable(method, 16) << ' ' << Printable(path, 256) << ' ' << status << ' ' << Printable(host, 256) << '\n'
       << std::flush;
}

}  // namespace ostrel::standins
