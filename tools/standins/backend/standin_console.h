// What the stand-in backend's console offers besides reading: approving a
// sign-in that waits for another device (the phone sign-in, Telegram) as that
// device would. `ostrel-standins approve ROOT CODE` leaves the check code in
// the run's approval folder; the backend takes it at the next poll of the
// sign-in that shows that code. A file under the run's own root keeps the
// backend's network side free of any control path.
//
// It also keeps the run's request log: one line per answered request
// (method, path without its query, status, the Host the client named), so a
// run can be checked for paths that were not served and hosts it did not mean.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>

namespace ostrel::standins {

inline constexpr std::size_t kMaxRequestLogLines = 100000;
inline constexpr std::chrono::seconds kApprovalWait{10};

std::filesystem::path ApprovalFolderUnder(const std::string& root);
std::filesystem::path RequestLogUnder(const std::string& root);

// The six digits of a check code as typed ("920 331", "920331"), or none.
std::optional<std::string> CheckCodeOf(const std::string& text);
// Leaves an approval of `code` for the backend (folder 0700, file 0600).
// Throws std::runtime_error when it cannot.
void RequestApproval(const std::string& root, const std::string& code);
// True when the backend took the approval within `wait`; otherwise the
// request is withdrawn.
bool AwaitApprovalTaken(const std::string& root, const std::string& code, std::chrono::milliseconds wait);
// True once for each approval of `code` that lies there: it is taken away.
bool TakeApproval(const std::string& root, const std::string& code);

class RequestLog {
 public:
  explicit RequestLog(const std::string& root);
  void Write(const std::string& method, const std::string& path, int status, const std::string& host);

 private:
  std::mutex mu_;
  std::ofstream out_;
  std::size_t lines_ = 0;
};

}  // namespace ostrel::standins
