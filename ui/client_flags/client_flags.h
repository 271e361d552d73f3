// Switches the backend hands the client for parts of the cartoon onboarding
// and the prompts after the first connection: four booleans, every one on
// unless the backend says exactly false.
#pragma once

#include <QString>
#include <optional>

#include "ui/foundation/json.h"

namespace ostrel::ui {

class ClientFlags {
 public:
  bool emailOptin = true;         // "email_optin"
  bool onboardingCountry = true;  // "onboarding_country"
  bool onboardingSniff = true;    // "onboarding_sniff"
  bool pushPreprompt = true;      // "push_preprompt"

  // Every flag on.
  static ClientFlags defaults() { return {}; }
  // From the JSON form: a flag is off only for a JSON false under its key;
  // anything that is not an object gives the defaults.
  static ClientFlags fromJson(const Json& object);
  // From the backend's answer: the flags under "client_flags" when that is an
  // object, else none.
  static std::optional<ClientFlags> fromResponse(const std::optional<Json>& answer);
  Json toJson() const;
  // "ClientFlags(" + the JSON form + ")".
  QString toString() const;

  bool operator==(const ClientFlags&) const = default;
};

size_t qHash(const ClientFlags& flags, size_t seed = 0) noexcept;

}  // namespace ostrel::ui
