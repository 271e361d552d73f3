// The stand-in backend's pairing: sign-ins that wait for another device's
// approval (the phone sign-in, Telegram, a TV), each under a nonce with the
// six-digit check code that both screens show, and device-link codes that a
// signed-in device makes and a new device claims. Each lives for its lifetime
// and is bounded in number; the oldest makes room.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "tools/standins/backend/standin_accounts.h"

namespace ostrel::standins {

inline constexpr std::chrono::seconds kSignInLifetime{600};
inline constexpr std::chrono::seconds kLinkLifetime{300};
inline constexpr std::size_t kMaxWaitingSignIns = 200;
inline constexpr std::size_t kMaxLinkCodes = 200;

// A sign-in that waits for an approval.
struct WaitingSignIn {
  std::string nonce;
  DeviceName device;
  std::string client;     // "windows", "tv", or "" for Telegram
  std::string checkCode;  // six digits, no blank
  std::optional<Json> payload;  // the sign-in payload once approved
};

enum class LinkState { waiting, claimed, approved, denied };

// A device-link code.
struct LinkCode {
  std::string code;
  std::string ownerAccount;
  std::string ownerDevice;
  LinkState state = LinkState::waiting;
  DeviceName claimer;
  std::string claimSecret;
  std::optional<Json> payload;  // the claimer's sign-in payload once allowed
  int expiresIn = 0;            // seconds left
};

class StandinPairing {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  explicit StandinPairing(Clock clock = {});

  // A new waiting sign-in; a repeated non-empty idempotency key gives the same one.
  WaitingSignIn Start(const DeviceName& device, const std::string& client, const std::string& idempotencyKey);
  // None when the nonce is unknown or its time is over.
  std::optional<WaitingSignIn> SignIn(const std::string& nonce) const;
  enum class Approval { approved, unknown, used };
  // Approves a waiting sign-in with the payload `signIn` makes for it (none: unknown).
  Approval Approve(const std::string& nonce, const std::function<std::optional<Json>(const WaitingSignIn&)>& signIn);

  LinkCode CreateLink(const std::string& ownerAccount, const std::string& ownerDevice);
  std::optional<LinkCode> Link(const std::string& code) const;
  enum class Claim { claimed, unknown, sameDevice, taken };
  Claim ClaimLink(const std::string& code, const DeviceName& device, const std::string& secret);
  enum class Answer { answered, unknown, notClaimed, used };
  // Allows (with the payload `signIn` makes for the claimer) or denies a claimed code.
  Answer AnswerLink(const std::string& code, bool allow,
                    const std::function<std::optional<Json>(const LinkCode&)>& signIn);

 private:
  struct TimedSignIn {
    WaitingSignIn signIn;
    std::string idempotencyKey;
    std::chrono::steady_clock::time_point expires;
  };
  struct TimedLink {
    LinkCode link;
    std::chrono::steady_clock::time_point expires;
  };
  void DropExpired(std::chrono::steady_clock::time_point now);

  Clock clock_;
  mutable std::mutex mu_;
  std::map<std::string, TimedSignIn> signIns_;  // by nonce
  std::map<std::string, TimedLink> links_;      // by code
};

}  // namespace ostrel::standins
