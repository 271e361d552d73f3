/*
 * Tests the toon onboarding's stored step, its interrupted finish and its one-time completion
 * event against a fake preference backend, with sent events caught by a test sink. Each case calls
 * start to install the backend, reset the static state, set the sink and await init before
 * querying. TearDown clears the static state and the choice and setting overrides so that no case
 * leaks into the next.
 */
#include "ui/onboarding_toon/toon_onboarding.h"

#include <gtest/gtest.h>

#include "platform/prefs/fake_backend.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/settings/settings.h"

namespace ostrel::ui {
namespace {

using S = OnboardingToonStep;

class ToonOnboardingTest : public testing::QtAppTest {
 protected:
  // ToonOnboarding and OnboardingChoice keep static state, so each test resets it here.
  void TearDown() override {
    ToonOnboarding::resetForTests();
    OnboardingChoice::overrideForTests(std::nullopt);
    Settings::uiV3Override.setValue(false);
    Settings::onbToonOverride.setValue(false);
  }
  // The backend is installed before the reset and init so that init reads the given values. Loops
  // call this once per case, and each call replaces the backend and the sink.
  void start(platform::prefs::Values values) {
    backend = std::make_shared<platform::prefs::FakeBackend>(std::move(values));
    Preferences::useBackend(backend);
    ToonOnboarding::resetForTests();
    ToonOnboarding::useSinkForTests([this](const QString& name, Json p) { events.emplace_back(name, std::move(p)); });
    testing::awaitTask(ToonOnboarding::init());
  }
  // Returns what the fake backend holds, read after awaiting the preferences instance.
  platform::prefs::Values stored() {
    testing::awaitTask(Preferences::instance());
    return backend->Stored();
  }

  std::shared_ptr<platform::prefs::FakeBackend> backend;
  std::vector<std::pair<QString, Json>> events;
};

// Even with both settings overrides on, the choice stays legacy, and stored toon steps give no
// start step and neither state.
TEST_F(ToonOnboardingTest, ThisBuildAlwaysChoosesTheLegacyOnboarding) {
  Settings::uiV3Override.setValue(true);
  Settings::onbToonOverride.setValue(true);
  EXPECT_EQ(OnboardingChoice::current(), OnboardingKind::legacy);
  EXPECT_FALSE(OnboardingChoice::isToon());
  for (const char* step : {"toon_connect", "toon_done"}) {
    SCOPED_TRACE(step);
    start({{"onboarding.toon.step", QString(step)}});
    EXPECT_EQ(ToonOnboarding::startStep(), std::nullopt);
    EXPECT_FALSE(ToonOnboarding::inProgress());
    EXPECT_FALSE(ToonOnboarding::finished());
  }
}

TEST_F(ToonOnboardingTest, InProgressAndFinishedWithTheCartoonChosen) {
  OnboardingChoice::overrideForTests(OnboardingKind::toon);
  struct Case {
    std::optional<QString> stored;
    bool inProgress, finished;
  };
  // A missing step or an unknown text gives neither state. Only "toon_done" counts as finished,
  // and other toon steps count as in progress.
  const Case cases[] = {{std::nullopt, false, false},
                        {"toon_connect", true, false},
                        {"toon_slide_hub", true, false},
                        {"toon_done", false, true},
                        {"no step", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored.value_or("(none)").toStdString());
    platform::prefs::Values values;
    if (c.stored) values["onboarding.toon.step"] = *c.stored;
    start(values);
    EXPECT_EQ(ToonOnboarding::inProgress(), c.inProgress);
    EXPECT_EQ(ToonOnboarding::finished(), c.finished);
  }
}

TEST_F(ToonOnboardingTest, AnInterruptedOnboardingIsFinishedAndItsCompletionSentOnce) {
  struct Case {
    const char* step;
    bool interrupted;
  };
  // finishInterrupted rewrites toon_protected and toon_email to toon_done and stores
  // completePending. toon_connecting and toon_done are left unchanged, with no flag.
  for (const Case c : {Case{"toon_protected", true}, Case{"toon_email", true}, Case{"toon_connecting", false},
                       Case{"toon_done", false}}) {
    SCOPED_TRACE(c.step);
    start({{"onboarding.toon.step", QString(c.step)}});
    testing::awaitTask(ToonOnboarding::finishInterrupted());
    const platform::prefs::Values after = stored();
    EXPECT_EQ(after.contains("onboarding.toon.completePending"), c.interrupted);
    EXPECT_EQ(std::get<QString>(after.at("onboarding.toon.step")), c.interrupted ? "toon_done" : c.step);

    events.clear();
    // The flag is gone afterwards in every case. Only an interrupted case sends one
    // onboarding_complete event, with its payload values as strings, and a second call sends
    // nothing more.
    testing::awaitTask(ToonOnboarding::sendPendingComplete());
    EXPECT_FALSE(stored().contains("onboarding.toon.completePending"));
    ASSERT_EQ(events.size(), c.interrupted ? 1u : 0u);
    if (c.interrupted) {
      EXPECT_EQ(events[0].first, "onboarding_complete");
      EXPECT_EQ(events[0].second.dump(), R"({"connected":"1","flow":"toon","interrupted":"1"})");
      testing::awaitTask(ToonOnboarding::sendPendingComplete());
      EXPECT_EQ(events.size(), 1u);
    }
  }
}

// If the pending flag cannot be removed, no event is sent, so the removal comes before the send.
TEST_F(ToonOnboardingTest, APendingCompletionThatCannotBeRemovedIsNotSent) {
  start({{"onboarding.toon.completePending", QString("1")}});
  backend->FailRemove("locked");
  testing::awaitTask(ToonOnboarding::sendPendingComplete());
  EXPECT_TRUE(events.empty());
}

// Without init, the queries give empty or false and both tasks still complete.
TEST_F(ToonOnboardingTest, BeforeInitNothingHappens) {
  ToonOnboarding::resetForTests();
  OnboardingChoice::overrideForTests(OnboardingKind::toon);
  EXPECT_EQ(ToonOnboarding::startStep(), std::nullopt);
  EXPECT_FALSE(ToonOnboarding::inProgress());
  EXPECT_FALSE(ToonOnboarding::firstConnectionDone());
  testing::awaitTask(ToonOnboarding::finishInterrupted());
  testing::awaitTask(ToonOnboarding::sendPendingComplete());
}

TEST_F(ToonOnboardingTest, DeviceRegion) {
  struct Case {
    const char* territory;
    std::optional<QString> region;
  };
  // Lowercase input is accepted (de gives DE, fx gives FR), an empty territory gives no region,
  // and RU passes through unchanged.
  const Case cases[] = {{"DD", "DE"}, {"ZR", "CD"}, {"de", "DE"}, {"", std::nullopt},
                        {"BU", "MM"}, {"fx", "FR"}, {"TP", "TL"}, {"YD", "YE"}, {"RU", "RU"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.territory);
    EXPECT_EQ(ToonOnboarding::regionOf(c.territory), c.region);
  }
}

}  // namespace
}  // namespace ostrel::ui
