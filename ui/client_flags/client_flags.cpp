/*
 * Converts the four client flags between JSON and ClientFlags. fromResponse picks the
 * "client_flags" object out of a backend answer and hands it to fromJson, which reads each key
 * through flagOf. toJson writes all four keys back, toString wraps that JSON text, and qHash
 * combines the same four fields.
 */
#include "ui/client_flags/client_flags.h"

#include <QHashFunctions>

namespace ostrel::ui {

namespace {
constexpr const char* kEmailOptin = "email_optin";
constexpr const char* kOnboardingCountry = "onboarding_country";
constexpr const char* kOnboardingSniff = "onboarding_sniff";
constexpr const char* kPushPreprompt = "push_preprompt";

// A flag turns off only when its key is present and holds the JSON boolean false. A missing key,
// null, the string "false" or the number 0 all leave it on.
bool flagOf(const Json& object, const char* key) {
  const auto it = object.find(key);
  return !(it != object.end() && it->is_boolean() && !it->get<bool>());
}
}  // namespace

ClientFlags ClientFlags::fromJson(const Json& object) {
  if (!object.is_object()) return defaults();
  ClientFlags flags;
  flags.emailOptin = flagOf(object, kEmailOptin);
  flags.onboardingCountry = flagOf(object, kOnboardingCountry);
  flags.onboardingSniff = flagOf(object, kOnboardingSniff);
  flags.pushPreprompt = flagOf(object, kPushPreprompt);
  return flags;
}

std::optional<ClientFlags> ClientFlags::fromResponse(const std::optional<Json>& answer) {
  if (!answer || !answer->is_object()) return std::nullopt;
  const auto it = answer->find("client_flags");
  // A value that is present but not an object, such as null, [] or "x", counts as no flags at all.
  // fromJson would turn the same value into the defaults.
  if (it == answer->end() || !it->is_object()) return std::nullopt;
  return fromJson(*it);
}

Json ClientFlags::toJson() const {
  Json object = Json::object();
  object[kEmailOptin] = emailOptin;
  object[kOnboardingCountry] = onboardingCountry;
  object[kOnboardingSniff] = onboardingSniff;
  object[kPushPreprompt] = pushPreprompt;
  return object;
}

QString ClientFlags::toString() const {
  return QStringLiteral("ClientFlags(") + QString::fromStdString(toJson().dump()) + QStringLiteral(")");
}

size_t qHash(const ClientFlags& flags, size_t seed) noexcept {
  // Hashes the same four fields the defaulted == compares, so equal flags always hash equally.
  return qHashMulti(seed, flags.emailOptin, flags.onboardingCountry, flags.onboardingSniff, flags.pushPreprompt);
}

}  // namespace ostrel::ui
