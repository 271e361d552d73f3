#include "ui/telemetry/tenjin_service.h"

#include "ui/foundation/preference_keys.h"
#include "ui/foundation/preferences.h"
#include "ui/telemetry/firebase_service.h"

namespace ostrel::ui {
namespace {

bool& startedFlag() {
  static bool started = false;
  return started;
}

}  // namespace

QCoro::Task<void> TenjinService::initAtLaunch() {
  auto open = Preferences::instance();
  const std::shared_ptr<Preferences> prefs = co_await open;
  if (!*prefkeys::read(*prefs, prefkeys::kConsentDecided)) co_return;
  auto start = init();
  co_await start;
}

QCoro::Task<void> TenjinService::init() {
  if (!hostedServicesEnabled() || startedFlag()) co_return;
  // The attribution library has nothing to start on a platform that enables it
  // in this build; the flag keeps it to once per process.
  startedFlag() = true;
}

bool TenjinService::started() { return startedFlag(); }

}  // namespace ostrel::ui
