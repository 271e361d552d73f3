/*
 * Tests ReviewPrompt's eligibility rules on a fresh fake preferences store per case, with virtual
 * time and a version string the test can change. complete(seconds) advances time and reports a
 * period that began `seconds` ago and ended now, returning whether it made a review eligible.
 * stored() reads a counter back through Preferences, with 0 for a missing key.
 */
#include "ui/pet/review_prompt.h"

#include <gtest/gtest.h>

#include "platform/prefs/fake_backend.h"
#include "ui/analytics.h"
#include "ui/foundation/preferences.h"
#include "ui/foundation/testing/qt_app.h"

namespace ostrel::ui {
namespace {

using namespace std::chrono_literals;
using testing::awaitTask;

class ReviewPromptTest : public testing::QtAppTest {
 protected:
  void SetUp() override { useStore({}); }
  void TearDown() override { Preferences::useBackend(nullptr); }

  // A new backend replaces the old one, so each call starts from exactly `values`.
  void useStore(platform::prefs::Values values) {
    prefs = std::make_shared<platform::prefs::FakeBackend>(std::move(values));
    Preferences::useBackend(prefs);
  }
  // A period of `seconds` that ended now.
  bool complete(qint64 seconds) {
    time.advance(std::chrono::seconds(seconds));
    return awaitTask(prompt.completeSession(seconds, time.now() - std::chrono::seconds(seconds)));
  }
  qint64 stored(const char* key) {
    auto open = Preferences::instance();
    auto p = awaitTask(std::move(open));
    return p->getInt(key).value_or(0);
  }

  VirtualTime time;
  QString version = "1.2.0 (7)";
  // The version is read through the lambda on each call, so changing `version` later affects the
  // next period; time and version are declared first so they exist before the prompt.
  ReviewPrompt prompt{time, [this] { return version; }};
  std::shared_ptr<platform::prefs::FakeBackend> prefs;
};

TEST_F(ReviewPromptTest, ThirdGoodPeriodReachingTheThresholdsIsEligible) {
  struct Case {
    qint64 third;
    qint64 protectedSec;
    bool eligible;
  };
  // 400 + 300 + 200 = 900 and 400 + 300 + 179 = 879; both third periods count as good, but only
  // the first reaches the thresholds.
  for (const Case& c : {Case{200, 900, true}, Case{179, 879, false}}) {
    SCOPED_TRACE(c.third);
    useStore({});
    EXPECT_FALSE(complete(400));
    EXPECT_FALSE(complete(300));
    EXPECT_EQ(complete(c.third), c.eligible);
    EXPECT_EQ(stored("reviewGoodSessions"), 3);
    EXPECT_EQ(stored("reviewProtectedSec"), c.protectedSec);
  }
}

TEST_F(ReviewPromptTest, PromptCountTwoNeverAndZeroSecondsRecordsNothing) {
  // With two prompts already shown nothing is eligible, yet the 600 s period still counts, taking
  // 5 good sessions to 6.
  useStore({{"reviewPromptCount", qint64(2)}, {"reviewGoodSessions", qint64(5)},
            {"reviewProtectedSec", qint64(5000)}});
  EXPECT_FALSE(complete(600));
  // A zero-second period records nothing: the count stays at 6.
  EXPECT_FALSE(awaitTask(prompt.completeSession(0, time.now())));
  EXPECT_EQ(stored("reviewGoodSessions"), 6);
}

TEST_F(ReviewPromptTest, IssuesAndEarlierPromptsHoldTheReviewBack) {
  // An issue during the period: not counted.
  useStore({{"reviewGoodSessions", qint64(5)}, {"reviewProtectedSec", qint64(5000)}});
  time.advance(600s);
  const auto start = time.now() - 600s;
  // The issue is stamped inside the period, so the period is not counted and the count stays at 5.
  awaitTask(prompt.noteIssue());
  EXPECT_EQ(stored("reviewLastIssueAt"), time.nowMs());
  EXPECT_FALSE(awaitTask(prompt.completeSession(600, start)));
  EXPECT_EQ(stored("reviewGoodSessions"), 5);

  // An issue noted in the future blocks like a recent one.
  useStore({{"reviewGoodSessions", qint64(5)}, {"reviewProtectedSec", qint64(5000)},
            {"reviewLastIssueAt", time.nowMs() + 3600000}});
  // The issue lies an hour ahead of now, and the period starts two hours ahead of now; it still
  // blocks.
  EXPECT_FALSE(awaitTask(prompt.completeSession(600, time.now() + 7200s)));

  // The same version was already asked; an empty version skips that rule.
  useStore({{"reviewGoodSessions", qint64(5)}, {"reviewProtectedSec", qint64(5000)},
            {"reviewLastPromptVersion", version}});
  EXPECT_FALSE(complete(600));
  version = "";
  // With an empty version the stored version no longer matches anything, so the same counters
  // become eligible.
  EXPECT_TRUE(complete(600));

  // A prompt within 120 days.
  useStore({{"reviewGoodSessions", qint64(5)}, {"reviewProtectedSec", qint64(5000)},
            {"reviewLastPromptAt", time.nowMs() - 1000}});
  EXPECT_FALSE(complete(600));
}

TEST_F(ReviewPromptTest, AutomaticRequestIsSwitchedOff) {
  EXPECT_FALSE(ReviewPrompt::kAutomaticRequestEnabled);
  // Awaited only to show that the switched-off request completes.
  awaitTask(prompt.requestAutomatic());
}

}  // namespace
}  // namespace ostrel::ui
