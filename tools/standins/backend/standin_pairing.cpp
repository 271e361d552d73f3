/*
 * Holds waiting sign-ins by nonce and link codes by code in two maps under one mutex, timed by an
 * injectable clock. Calls that change state first drop expired entries; the const lookups cannot,
 * so they treat an expired entry as absent. A full map evicts the entry that expires soonest. A
 * sign-in goes from Start to one Approve; a link goes from CreateLink through ClaimLink to
 * AnswerLink, moving from waiting to claimed and then to approved or denied.
 */
#include "tools/standins/backend/standin_pairing.h"

#include <QString>
#include <algorithm>

#include "tools/standins/backend/standin_signin.h"
#include "ui/records/pairing_link.h"

namespace ostrel::standins {
namespace {

// The entry of `table` that runs out first.
template <typename Table>
typename Table::iterator Soonest(Table& table) {
  // Only called when the map holds the maximum number of entries, so it never returns end.
  return std::min_element(table.begin(), table.end(),
                          [](const auto& a, const auto& b) { return a.second.expires < b.second.expires; });
}

}  // namespace

StandinPairing::StandinPairing(Clock clock) : clock_(std::move(clock)) {
  // An empty clock falls back to the steady clock; tests can pass their own clock to move time.
  if (!clock_) clock_ = [] { return std::chrono::steady_clock::now(); };
}

void StandinPairing::DropExpired(std::chrono::steady_clock::time_point now) {
  // An entry whose expiry equals now is dropped, matching the <= used by the lookups.
  std::erase_if(signIns_, [now](const auto& entry) { return entry.second.expires <= now; });
  std::erase_if(links_, [now](const auto& entry) { return entry.second.expires <= now; });
}

WaitingSignIn StandinPairing::Start(const DeviceName& device, const std::string& client,
                                    const std::string& idempotencyKey) {
  std::lock_guard lock(mu_);
  const auto now = clock_();
  DropExpired(now);
  // An empty key never matches. A key reused by another device id gets a new sign-in, and a match
  // returns the stored sign-in unchanged, payload included, without extending its expiry.
  if (!idempotencyKey.empty()) {
    for (const auto& [nonce, entry] : signIns_) {
      if (entry.idempotencyKey == idempotencyKey && entry.signIn.device.id == device.id) return entry.signIn;
    }
  }
  // Evicts before inserting, so the map never exceeds kMaxWaitingSignIns.
  if (signIns_.size() >= kMaxWaitingSignIns) signIns_.erase(Soonest(signIns_));
  // A pairing code of 32 characters (the unpadded base64url alphabet holds hex).
  WaitingSignIn signIn{RandomHex(16), device, client, {}, std::nullopt};
  signIn.checkCode = ui::pairingCheckCode(QString::fromStdString(signIn.nonce)).remove(QChar(u' ')).toStdString();
  signIns_[signIn.nonce] = TimedSignIn{signIn, idempotencyKey, now + kSignInLifetime};
  return signIn;
}

std::optional<WaitingSignIn> StandinPairing::SignIn(const std::string& nonce) const {
  std::lock_guard lock(mu_);
  const auto found = signIns_.find(nonce);
  if (found == signIns_.end() || found->second.expires <= clock_()) return std::nullopt;
  return found->second.signIn;
}

StandinPairing::Approval StandinPairing::Approve(
    const std::string& nonce, const std::function<std::optional<Json>(const WaitingSignIn&)>& signIn) {
  std::lock_guard lock(mu_);
  DropExpired(clock_());
  const auto found = signIns_.find(nonce);
  if (found == signIns_.end()) return Approval::unknown;
  // A payload means the sign-in was already approved, so the callback never runs twice for one
  // nonce.
  if (found->second.signIn.payload) return Approval::used;
  std::optional<Json> payload = signIn(found->second.signIn);
  // A failed payload leaves the sign-in waiting, so a later approval can still succeed.
  if (!payload) return Approval::unknown;
  (*payload)["status"] = "ok";
  found->second.signIn.payload = std::move(payload);
  return Approval::approved;
}

LinkCode StandinPairing::CreateLink(const std::string& ownerAccount, const std::string& ownerDevice) {
  std::lock_guard lock(mu_);
  const auto now = clock_();
  DropExpired(now);
  if (links_.size() >= kMaxLinkCodes) links_.erase(Soonest(links_));
  LinkCode link;
  link.code = RandomHex(16);
  link.ownerAccount = ownerAccount;
  link.ownerDevice = ownerDevice;
  link.expiresIn = static_cast<int>(kLinkLifetime.count());
  links_[link.code] = TimedLink{link, now + kLinkLifetime};
  return link;
}

std::optional<LinkCode> StandinPairing::Link(const std::string& code) const {
  std::lock_guard lock(mu_);
  const auto now = clock_();
  const auto found = links_.find(code);
  if (found == links_.end() || found->second.expires <= now) return std::nullopt;
  LinkCode link = found->second.link;
  // Rounds up, so 299.2 s left reports 300, and a live link never reports 0.
  link.expiresIn = static_cast<int>(
      std::chrono::ceil<std::chrono::seconds>(found->second.expires - now).count());
  return link;
}

StandinPairing::Claim StandinPairing::ClaimLink(const std::string& code, const DeviceName& device,
                                                const std::string& secret) {
  std::lock_guard lock(mu_);
  DropExpired(clock_());
  const auto found = links_.find(code);
  if (found == links_.end()) return Claim::unknown;
  LinkCode& link = found->second.link;
  // The owner is refused before the state is looked at.
  if (device.id == link.ownerDevice) return Claim::sameDevice;
  if (link.state != LinkState::waiting) {
    // The same device claiming again with its secret is the same claim.
    const bool again = link.claimer.id == device.id && link.claimSecret == secret;
    // A repeated claim counts only while the link is still claimed; once it is approved or denied,
    // or the device or secret differ, it is taken.
    return again && link.state == LinkState::claimed ? Claim::claimed : Claim::taken;
  }
  link.state = LinkState::claimed;
  link.claimer = device;
  link.claimSecret = secret;
  return Claim::claimed;
}

StandinPairing::Answer StandinPairing::AnswerLink(
    const std::string& code, bool allow, const std::function<std::optional<Json>(const LinkCode&)>& signIn) {
  std::lock_guard lock(mu_);
  DropExpired(clock_());
  const auto found = links_.find(code);
  if (found == links_.end()) return Answer::unknown;
  LinkCode& link = found->second.link;
  if (link.state == LinkState::waiting) return Answer::notClaimed;
  // Approved or denied links are answered once only.
  if (link.state != LinkState::claimed) return Answer::used;
  if (!allow) {
    link.state = LinkState::denied;
    return Answer::answered;
  }
  std::optional<Json> payload = signIn(link);
  // A failed payload leaves the link claimed, so it can be answered again.
  if (!payload) return Answer::unknown;
  (*payload)["status"] = "ok";
  link.payload = std::move(payload);
  link.state = LinkState::approved;
  return Answer::answered;
}

}  // namespace ostrel::standins
