/*
 * Normalizes e-mail addresses, then issues and checks six-digit codes per address. IssueCode and
 * Verify share the pending_ map under mu_, and each first drops codes whose expiry has passed by
 * the injected clock. A code is spent by a right guess, by its last wrong try, by expiry, by being
 * replaced, or by eviction when the map is full.
 */
#include "tools/standins/backend/standin_signin.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "ui/foundation/crypto.h"

namespace ostrel::standins {

std::optional<std::string> NormalizeEmail(const std::string& address) {
  const auto first = address.find_first_not_of(" \t");
  if (first == std::string::npos) return std::nullopt;
  std::string text = address.substr(first, address.find_last_not_of(" \t") - first + 1);
  if (text.size() > kMaxEmailBytes) return std::nullopt;
  for (char& c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // An inner space is refused; an inner tab is refused as a control byte.
    if (byte < 0x20 || byte == 0x7F || c == ' ') return std::nullopt;
    c = static_cast<char>(std::tolower(byte));
  }
  const auto at = text.rfind('@');
  // The last '@' splits the address, and both the local part and the domain must be non-empty.
  if (at == std::string::npos || at == 0 || at + 1 == text.size()) return std::nullopt;
  if (text.find('.', at) == std::string::npos) return std::nullopt;
  return text;
}

std::string RandomHex(std::size_t bytes) {
  return ui::secureRandomBytes(static_cast<int>(bytes)).toHex().toStdString();
}

EmailSignIn::EmailSignIn(Clock clock) : clock_(std::move(clock)) {
  if (!clock_) clock_ = [] { return std::chrono::steady_clock::now(); };
}

void EmailSignIn::DropExpired(std::chrono::steady_clock::time_point now) {
  // Expiry is inclusive: a code is gone at exactly kCodeLifetime.
  std::erase_if(pending_, [now](const auto& entry) { return entry.second.expires <= now; });
}

std::string EmailSignIn::IssueCode(const std::string& address) {
  // Six decimal digits, evenly drawn: a 32-bit number below the largest
  // multiple of a million.
  std::uint32_t number = 0;
  do {
    const QByteArray raw = ui::secureRandomBytes(4);
    // 4294000000 is 4294 × 1,000,000, so any number that is kept maps onto each remainder equally
    // often.
    std::memcpy(&number, raw.constData(), sizeof(number));
  } while (number >= 4294000000u);
  std::string code = std::to_string(number % 1000000);
  // Pads to six digits, e.g. 4294000123 would be redrawn, while 123 gives "000123".
  code.insert(0, 6 - code.size(), '0');

  std::lock_guard lock(mu_);
  const auto now = clock_();
  DropExpired(now);
  // Only a new address is refused room; reissuing for an address already waiting simply replaces
  // its entry.
  if (pending_.size() >= kMaxPendingCodes && !pending_.contains(address)) {
    // The code that runs out first makes room.
    pending_.erase(std::min_element(pending_.begin(), pending_.end(), [](const auto& a, const auto& b) {
      return a.second.expires < b.second.expires;
    }));
  }
  // A replacement also resets triesLeft to kMaxCodeTries.
  pending_[address] = Pending{code, now + kCodeLifetime};
  return code;
}

bool EmailSignIn::Verify(const std::string& address, const std::string& code) {
  std::lock_guard lock(mu_);
  DropExpired(clock_());
  auto found = pending_.find(address);
  // An address with no live code counts no try.
  if (found == pending_.end()) return false;
  if (found->second.code != code) {
    // With kMaxCodeTries 5, the fifth wrong code erases the entry, so even the right code then
    // fails.
    if (--found->second.triesLeft <= 0) pending_.erase(found);
    return false;
  }
  pending_.erase(found);
  return true;
}

}  // namespace ostrel::standins
