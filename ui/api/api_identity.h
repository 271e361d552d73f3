// What the API client sends of this device and of its session: the account's
// readers, behind a small seam because the account sits above the API. The
// account installs its form as soon as it is linked in; until then every
// reader answers empty.
#pragma once

#include <QString>
#include <memory>

namespace ostrel::ui {

class ApiIdentity {
 public:
  virtual ~ApiIdentity() = default;
  virtual QString deviceId() const = 0;
  virtual QString deviceName() const = 0;
  virtual bool emailMarketing() const = 0;
  virtual QString token() const = 0;

  static const ApiIdentity& current();
  // `identity` serves until replaced; null restores the empty one.
  static void install(std::shared_ptr<const ApiIdentity> identity);
};

}  // namespace ostrel::ui
