// The stand-in backend's accounts for its run: an account per e-mail address
// (and one for sign-ins that a console approval makes), each with the devices
// signed in to it and one other device of its own from the start, so that the
// device list has something to remove; the session tokens it hands out, each
// bound to an account, a device and the way it signed in. Bounded: accounts,
// devices per account and sessions; the oldest make room.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tools/standins/backend/standin_replies.h"

namespace ostrel::standins {

inline constexpr std::size_t kMaxAccounts = 1000;
inline constexpr std::size_t kMaxDevicesPerAccount = 20;
inline constexpr std::size_t kMaxSessions = 1000;
// The plan every stand-in account has.
inline constexpr int kDeviceLimit = 3;
inline constexpr char kTier[] = "free";
// The bounds of a device id and name that a client sends.
inline constexpr std::size_t kMaxDeviceTextBytes = 128;

// A device as the client names it in a sign-in.
struct DeviceName {
  std::string id;
  std::string name;
};

// Who holds a token.
struct Session {
  std::string accountId;
  std::string deviceId;
  std::string method;  // "email", "phone_qr", "telegram", "link_qr", "tv_qr"
};

class StandinAccounts {
 public:
  // `configLink`: the first configuration link every sign-in payload carries.
  explicit StandinAccounts(std::string configLink);

  // A sign-in payload (token, config, account id, e-mail, tier, limit) for
  // `device` in the account of `email`, made with its other device when new.
  Json SignInByEmail(const std::string& email, const DeviceName& device);
  // The same in the run's account: the one signed in to last, or a new one.
  Json SignInToRunAccount(const DeviceName& device, const std::string& method);
  // The same in the account of the session `approver`; none when it is gone.
  std::optional<Json> SignInBeside(const std::string& approver, const DeviceName& device, const std::string& method);

  std::optional<Session> SessionOf(const std::string& token) const;
  // {"devices": [...], "limit", "tier"} with the token's device marked current.
  std::optional<Json> DeviceList(const std::string& token) const;
  // Removes a device of the token's account and ends its sessions; false when
  // the account has no such device.
  bool RemoveDevice(const std::string& token, const std::string& deviceId);
  void SignOut(const std::string& token);
  // Removes the token's account with every session of it; false when unknown.
  bool DeleteAccount(const std::string& token);

 private:
  struct Device {
    DeviceName name;
    bool active = true;
  };
  struct Account {
    std::string id;
    std::string email;
    std::vector<Device> devices;  // in the order they came
  };

  Account& NewAccount(const std::string& email);
  Json SignIn(Account& account, const DeviceName& device, const std::string& method);
  void DropSessionsWhere(const std::function<bool(const Session&)>& match);

  const std::string configLink_;
  mutable std::mutex mu_;
  std::map<std::string, Account> accounts_;  // by id
  std::deque<std::string> accountOrder_;     // oldest first
  std::string lastAccount_;
  std::map<std::string, Session> sessions_;  // by token
  std::deque<std::string> sessionOrder_;     // oldest first
};

}  // namespace ostrel::standins
