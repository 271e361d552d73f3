// The stand-in backend's e-mail sign-in: a code per address that the backend
// "sends" (its console shows it), checked once. Bounded in every direction:
// addresses waiting for a code, wrong tries per code, a code's lifetime.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace ostrel::standins {

inline constexpr std::size_t kMaxEmailBytes = 254;
inline constexpr std::size_t kMaxPendingCodes = 100;
inline constexpr int kMaxCodeTries = 5;
inline constexpr std::chrono::minutes kCodeLifetime{10};

// The address as the backend keys it (trimmed, lower case), or none for one
// that is no plausible address: empty, too long, without a local part and a
// domain, or with a control character (it is written to the console).
std::optional<std::string> NormalizeEmail(const std::string& address);

// Unpredictable text: `bytes` bytes of the secure random source as lower-case hex.
std::string RandomHex(std::size_t bytes);

class EmailSignIn {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  explicit EmailSignIn(Clock clock = {});

  // A fresh six-digit code for `address` (normalized), replacing an earlier one.
  std::string IssueCode(const std::string& address);
  // True when `code` is the address's live code; the code is then spent. A
  // wrong code counts a try; the last allowed try spends it.
  bool Verify(const std::string& address, const std::string& code);

 private:
  struct Pending {
    std::string code;
    std::chrono::steady_clock::time_point expires;
    int triesLeft = kMaxCodeTries;
  };

  void DropExpired(std::chrono::steady_clock::time_point now);

  Clock clock_;
  mutable std::mutex mu_;
  std::map<std::string, Pending> pending_;
};

}  // namespace ostrel::standins
