#include "tools/standins/backend/standin_accounts.h"

#include <algorithm>
#include <functional>

#include "tools/standins/backend/standin_signin.h"

namespace ostrel::standins {

StandinAccounts::StandinAccounts(std::string configLink) : configLink_(std::move(configLink)) {}

StandinAccounts::Account& StandinAccounts::NewAccount(const std::string& email) {
  // At the cap the oldest account by creation goes, even one signed in to moments ago. Its
  // sessions go with it, so no token names an account that accounts_.at would fail to find.
  if (accountOrder_.size() >= kMaxAccounts) {
    const std::string oldest = accountOrder_.front();
    accountOrder_.pop_front();
    accounts_.erase(oldest);
    DropSessionsWhere([&](const Session& s) { return s.accountId == oldest; });
  }
  Account account{"acc_" + RandomHex(8), email, {}};
  // The account's other device, signed in somewhere else before this run.
  const std::string other = RandomHex(8);
  account.devices.push_back({{"standin-phone-" + other, "iPhone · " + other.substr(0, 4)}, true});
  const std::string id = account.id;
  accountOrder_.push_back(id);
  // std::map keeps element references valid across later insertions, so callers may hold this
  // reference while SignIn adds a session.
  return accounts_[id] = std::move(account);
}

Json StandinAccounts::SignIn(Account& account, const DeviceName& device, const std::string& method) {
  auto known = std::find_if(account.devices.begin(), account.devices.end(),
                            [&](const Device& d) { return d.name.id == device.id; });
  // A device already listed keeps its place and active flag and only takes the new name, so
  // signing in again never counts against the device cap.
  if (known != account.devices.end()) {
    known->name.name = device.name;
  } else {
    // The 21st new device evicts the earliest listed one, which in an account still holding its
    // seed is the seeded phone.
    if (account.devices.size() >= kMaxDevicesPerAccount) {
      const std::string dropped = account.devices.front().name.id;
      account.devices.erase(account.devices.begin());
      DropSessionsWhere([&](const Session& s) { return s.accountId == account.id && s.deviceId == dropped; });
    }
    account.devices.push_back({device, true});
  }
  // The oldest token goes whatever its account, and the map and the order deque lose it together.
  if (sessionOrder_.size() >= kMaxSessions) {
    sessions_.erase(sessionOrder_.front());
    sessionOrder_.pop_front();
  }
  const std::string token = RandomHex(24);
  sessions_[token] = Session{account.id, device.id, method};
  sessionOrder_.push_back(token);
  lastAccount_ = account.id;
  Json payload{{"token", token}, {"config", configLink_}, {"account_id", account.id}};
  // Accounts made by SignInToRunAccount have an empty e-mail, so their payload carries no "email"
  // key.
  if (!account.email.empty()) payload["email"] = account.email;
  payload["tier"] = kTier;
  payload["device_limit"] = kDeviceLimit;
  return payload;
}

void StandinAccounts::DropSessionsWhere(const std::function<bool(const Session&)>& match) {
  std::erase_if(sessions_, [&](const auto& entry) { return match(entry.second); });
  // Pruning must follow the map erase, because it keeps exactly the tokens that still have a
  // session.
  std::erase_if(sessionOrder_, [&](const std::string& token) { return !sessions_.contains(token); });
}

Json StandinAccounts::SignInByEmail(const std::string& email, const DeviceName& device) {
  std::lock_guard lock(mu_);
  // First exact match wins, with no case folding; an address with no match always makes a new
  // account.
  for (auto& [id, account] : accounts_) {
    if (account.email == email) return SignIn(account, device, "email");
  }
  return SignIn(NewAccount(email), device, "email");
}

Json StandinAccounts::SignInToRunAccount(const DeviceName& device, const std::string& method) {
  std::lock_guard lock(mu_);
  const auto last = accounts_.find(lastAccount_);
  // lastAccount_ may name an account since evicted or deleted; find then fails and a fresh account
  // with an empty e-mail takes its place.
  return SignIn(last != accounts_.end() ? last->second : NewAccount(""), device, method);
}

std::optional<Json> StandinAccounts::SignInBeside(const std::string& approver, const DeviceName& device,
                                                  const std::string& method) {
  std::lock_guard lock(mu_);
  const auto session = sessions_.find(approver);
  if (session == sessions_.end()) return std::nullopt;
  // Every path that erases an account also drops its sessions, so a live session's account is
  // always present here.
  return SignIn(accounts_.at(session->second.accountId), device, method);
}

std::optional<Session> StandinAccounts::SessionOf(const std::string& token) const {
  std::lock_guard lock(mu_);
  const auto found = sessions_.find(token);
  if (found == sessions_.end()) return std::nullopt;
  return found->second;
}

std::optional<Json> StandinAccounts::DeviceList(const std::string& token) const {
  std::lock_guard lock(mu_);
  const auto session = sessions_.find(token);
  if (session == sessions_.end()) return std::nullopt;
  Json devices = Json::array();
  for (const Device& device : accounts_.at(session->second.accountId).devices) {
    devices.push_back({{"device_id", device.name.id},
                       {"name", device.name.name},
                       {"active", device.active},
                       {"current", device.name.id == session->second.deviceId}});
  }
  return Json{{"devices", devices}, {"limit", kDeviceLimit}, {"tier", kTier}};
}

bool StandinAccounts::RemoveDevice(const std::string& token, const std::string& deviceId) {
  std::lock_guard lock(mu_);
  const auto session = sessions_.find(token);
  if (session == sessions_.end()) return false;
  const std::string accountId = session->second.accountId;
  auto& devices = accounts_.at(accountId).devices;
  if (std::erase_if(devices, [&](const Device& d) { return d.name.id == deviceId; }) == 0) return false;
  // A removed device is signed out, the one asking included.
  DropSessionsWhere([&](const Session& s) { return s.accountId == accountId && s.deviceId == deviceId; });
  return true;
}

void StandinAccounts::SignOut(const std::string& token) {
  std::lock_guard lock(mu_);
  sessions_.erase(token);
  std::erase(sessionOrder_, token);
}

bool StandinAccounts::DeleteAccount(const std::string& token) {
  std::lock_guard lock(mu_);
  const auto session = sessions_.find(token);
  if (session == sessions_.end()) return false;
  const std::string accountId = session->second.accountId;
  accounts_.erase(accountId);
  std::erase(accountOrder_, accountId);
  // Cleared so the next run-account sign-in makes a new account rather than reusing the deleted
  // id.
  if (lastAccount_ == accountId) lastAccount_.clear();
  DropSessionsWhere([&](const Session& s) { return s.accountId == accountId; });
  return true;
}

}  // namespace ostrel::standins
