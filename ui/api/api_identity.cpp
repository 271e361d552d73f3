/*
 * Keeps one process-wide identity in a function-local static: current() reads whatever install()
 * last stored, and install() puts the empty identity back on null, so current() never dereferences
 * a null pointer.
 */
#include "ui/api/api_identity.h"

namespace ostrel::ui {
namespace {

class NoIdentity final : public ApiIdentity {
 public:
  QString deviceId() const override { return {}; }
  QString deviceName() const override { return {}; }
  bool emailMarketing() const override { return false; }
  QString token() const override { return {}; }
};

std::shared_ptr<const ApiIdentity>& installed() {
  static std::shared_ptr<const ApiIdentity> identity = std::make_shared<NoIdentity>();
  return identity;
}

}  // namespace

// The reference is valid only until a later install() drops the last owner of this identity.
const ApiIdentity& ApiIdentity::current() { return *installed(); }

void ApiIdentity::install(std::shared_ptr<const ApiIdentity> identity) {
  installed() = identity ? std::move(identity) : std::make_shared<NoIdentity>();
}

}  // namespace ostrel::ui
