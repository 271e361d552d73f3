/*
 * Keeps the consent choices and the push-permission question in the preferences, which init opens
 * once into a shared handle. Every other method goes through prefs(), which throws logic_error
 * until init has finished.
 */
#include "ui/account/consent.h"

#include <memory>
#include <stdexcept>

#include "ui/foundation/preference_keys.h"

namespace ostrel::ui {
namespace {

std::shared_ptr<Preferences>& handle() {
  // A function-local static, so every call shares one handle; it stays null until init stores the
  // opened preferences.
  static std::shared_ptr<Preferences> p;
  return p;
}

Preferences& prefs() {
  if (!handle()) throw std::logic_error("Consent used before init");
  return *handle();
}

}  // namespace

using prefkeys::name;

QCoro::Task<void> Consent::init() {
  auto open = Preferences::instance();
  handle() = co_await open;
}

QCoro::Task<void> Consent::save(bool ads, bool analytics) {
  Preferences& p = prefs();
  // "consentDecided" is written last, so if an earlier write fails the decision stays unset and
  // the consent screen is shown again.
  auto first = p.setBool(name(prefkeys::kConsentAnalytics), analytics);
  co_await first;
  auto second = p.setBool(name(prefkeys::kConsentAds), ads);
  co_await second;
  auto third = p.setBool(name(prefkeys::kConsentDecided), true);
  co_await third;
}

// A missing value reads as false, so a fresh install counts as undecided.
bool Consent::decided() { return prefkeys::read(prefs(), prefkeys::kConsentDecided).value_or(false); }

bool Consent::pushAsked() { return prefkeys::read(prefs(), prefkeys::kPushAsked).value_or(false); }

QCoro::Task<void> Consent::markPushAsked() {
  auto write = prefs().setBool(name(prefkeys::kPushAsked), true);
  co_await write;
}

}  // namespace ostrel::ui
