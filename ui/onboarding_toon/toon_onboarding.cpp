/*
 * Keeps process-wide onboarding state in function-local statics: the test override for the
 * onboarding kind, the preferences handle with its OnboardingToonStore, the covering flag, and a
 * test event sink. Until init completes, store() and the preferences are null, and each hook
 * returns false or nullopt, or ends at once. The step queries combine the stored step with the
 * chosen kind and with account and consent state. finishInterrupted and sendPendingComplete
 * cooperate through a pending-completion preference: the first writes it, and the second removes
 * it before sending the event.
 */
#include "ui/onboarding_toon/toon_onboarding.h"

#include <QLocale>

#include "ui/account/account.h"
#include "ui/account/consent.h"
#include "ui/foundation/debug_log.h"
#include "ui/foundation/preference_keys.h"
#include "ui/l10n/language.h"
#include "ui/onboarding_toon/toon_live_sink.h"
#include "ui/settings/settings.h"
#include "ui/ui_v3/ui_rollout.h"

namespace ostrel::ui {

namespace {
std::optional<OnboardingKind>& kindForTests() {
  static std::optional<OnboardingKind> kind;
  return kind;
}

struct Handle {
  std::shared_ptr<Preferences> preferences;
  std::shared_ptr<OnboardingToonStore> store;
};
Handle& handle() {
  static Handle h;
  return h;
}

constexpr char kComponent[] = "toonOnboarding";

std::function<void(const QString&, Json)>& sinkForTests() {
  static std::function<void(const QString&, Json)> sink;
  return sink;
}
}  // namespace

OnboardingKind OnboardingChoice::current() {
  // A test override beats everything else.
  if (kindForTests()) return *kindForTests();
  // Read as the choice would read them; none of them picks the cartoon here.
  (void)Settings::uiV3Override.value();
  (void)Settings::onbToonOverride.value();
  (void)UiRollout::shared();
  return OnboardingKind::legacy;
}

void OnboardingChoice::overrideForTests(std::optional<OnboardingKind> kind) { kindForTests() = kind; }

QCoro::Task<void> ToonOnboarding::init() {
  auto opening = Preferences::instance();
  // Both handle fields are set after the preferences open, with no suspension between them.
  std::shared_ptr<Preferences> preferences = co_await opening;
  handle().preferences = preferences;
  handle().store = std::make_shared<OnboardingToonStore>(std::move(preferences));
}

std::shared_ptr<OnboardingToonStore> ToonOnboarding::store() { return handle().store; }

std::optional<OnboardingToonStep> ToonOnboarding::startStep() {
  if (!store() || !OnboardingChoice::isToon()) return std::nullopt;
  const bool onboarded = Account::onboarded();
  // Resume receives: signed in and onboarded together, consent still undecided, onboarded, and the
  // stored step (nullopt when nothing is stored).
  return OnboardingFlowToon::resume(onboarded && Account::loggedIn(), !Consent::decided(), onboarded,
                                    store()->stored());
}

bool ToonOnboarding::inProgress() {
  if (!store()) return false;
  const std::optional<OnboardingToonStep> stored = store()->stored();
  // Both must hold; a stored step means nothing unless the cartoon kind is chosen.
  if (!OnboardingChoice::isToon()) return false;
  return stored && *stored != OnboardingToonStep::done;
}

bool ToonOnboarding::finished() {
  if (!store()) return false;
  const std::optional<OnboardingToonStep> stored = store()->stored();
  if (!OnboardingChoice::isToon()) return false;
  return stored == OnboardingToonStep::done;
}

QCoro::Task<void> ToonOnboarding::finishInterrupted() {
  const std::shared_ptr<Preferences> preferences = handle().preferences;
  if (!preferences || !store()) co_return;
  const std::optional<OnboardingToonStep> stored = store()->stored();
  // Only a stop at protected_ or email is finished here; any other stored step, or none, is left
  // as it is.
  if (stored != OnboardingToonStep::protected_ && stored != OnboardingToonStep::email) co_return;
  try {
    // The marker is written before done, so done is never stored without a completion waiting to
    // be sent. A failure in either write is logged and swallowed.
    auto marking = preferences->setString(prefkeys::name(prefkeys::kOnboardingToonCompletePending), "1");
    co_await marking;
    auto ending = preferences->setString(prefkeys::name(prefkeys::kOnboardingToonStep),
                                         storedForm(OnboardingToonStep::done));
    co_await ending;
  } catch (const std::exception& e) {
    debugLog(kComponent, QStringLiteral("finishing an interrupted onboarding failed: ") + e.what());
  }
}

QCoro::Task<void> ToonOnboarding::sendPendingComplete() {
  const std::shared_ptr<Preferences> preferences = handle().preferences;
  const QString key = prefkeys::name(prefkeys::kOnboardingToonCompletePending);
  // With no marker there is nothing to send, so calls after a successful one return here.
  if (!preferences || !preferences->containsKey(key)) co_return;
  try {
    // The marker is removed before sending: if removal fails, no event goes out and the key stays
    // for a later start. If removal succeeds, the event goes out once.
    auto removing = preferences->remove(key);
    co_await removing;
  } catch (const std::exception& e) {
    debugLog(kComponent, QStringLiteral("the pending completion stays: ") + e.what());
    co_return;
  }
  Json event{{"connected", "1"}, {"flow", "toon"}, {"interrupted", "1"}};
  // A test sink, when set, replaces the live sink completely.
  if (sinkForTests()) {
    sinkForTests()(QStringLiteral("onboarding_complete"), std::move(event));
  } else {
    ToonLiveSink::shared().log(QStringLiteral("onboarding_complete"), std::move(event));
  }
}

QCoro::Task<void> ToonOnboarding::markFirstConnectionDone() {
  const std::shared_ptr<Preferences> preferences = handle().preferences;
  if (!preferences) co_return;
  auto writing = preferences->setBool(prefkeys::name(prefkeys::kOnboardingToonFirstConnectionDone), true);
  co_await writing;
}

std::optional<QString> ToonOnboarding::regionOf(const QString& territory) {
  // Blank or all-space input gives nullopt, as does an empty canonical code; otherwise the trimmed
  // code is canonicalised and then upper-cased.
  if (territory.trimmed().isEmpty()) return std::nullopt;
  const QString code = canonicalRegionCode(territory.trimmed()).toUpper();
  return code.isEmpty() ? std::nullopt : std::optional<QString>(code);
}

std::optional<QString> ToonOnboarding::deviceRegion() {
  const QLocale locale = QLocale::system();
  // A locale with no country has no region.
  if (locale.territory() == QLocale::AnyTerritory) return std::nullopt;
  return regionOf(QLocale::territoryToCode(locale.territory()));
}

bool ToonOnboarding::firstConnectionDone() {
  const std::shared_ptr<Preferences> preferences = handle().preferences;
  if (!preferences) return false;
  // No preferences, or no stored value, both count as not done.
  return preferences->getBool(prefkeys::name(prefkeys::kOnboardingToonFirstConnectionDone)).value_or(false);
}

ObservableValue<bool>& ToonOnboarding::covering() {
  static ObservableValue<bool> value{false};
  return value;
}

void ToonOnboarding::resetForTests() {
  // Clears both handle fields, so every hook behaves as it does before init.
  handle() = {};
  covering().setValue(false);
  sinkForTests() = {};
}

void ToonOnboarding::useSinkForTests(std::function<void(const QString&, Json)> sink) {
  sinkForTests() = std::move(sink);
}

}  // namespace ostrel::ui
