/*
 * Tests the review prompt over an in-memory preferences store on virtual time. ReviewPromptTest
 * drives completeSession with periods ending at the current virtual time and reads the stored
 * counters; AutomaticReviewTest adds a fake store and a recording analytics sink and switches the
 * automatic request on, to check what is asked, stored and logged.
 */
#include "ui/messages/review_prompt.h"

#include <gtest/gtest.h>

#include "platform/prefs/fake_backend.h"
#include "ui/foundation/platform_exception.h"
#include "ui/foundation/preferences.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/telemetry/analytics.h"
#include "ui/telemetry/testing/recording_analytics_sink.h"

namespace ostrel::ui {
namespace {

using namespace std::chrono_literals;
using testing::awaitTask;

class ReviewPromptTest : public testing::QtAppTest {
 protected:
  void SetUp() override { useStore({}); }
  void TearDown() override { Preferences::useBackend(nullptr); }

  void useStore(platform::prefs::Values values) {
    prefs = std::make_shared<platform::prefs::FakeBackend>(std::move(values));
    Preferences::useBackend(prefs);
  }
  // A period of `seconds` that ended now.
  bool complete(qint64 seconds) {
    // The clock moves first, so the period starts `seconds` before the new now and ends at it.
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
  // The label reads the member at each call, so a test can change version between periods; time is
  // declared above, so it exists when the prompt binds to it.
  ReviewPrompt prompt{time, [this] { return version; }};
  std::shared_ptr<platform::prefs::FakeBackend> prefs;
};

// Periods of 400 and 300 s leave too few sessions; the third makes 3, and 200 s gives 900
// protected seconds and clears the 180 s minimum, while 179 s gives 879 and misses both.
TEST_F(ReviewPromptTest, ThirdGoodPeriodReachingTheThresholdsIsEligible) {
  struct Case {
    qint64 third;
    qint64 protectedSec;
    bool eligible;
  };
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

// A prompt count of 2 exceeds the limit, yet the 600 s period is still counted; the 0 s call
// returns before touching the store, so sessions stay at 6.
TEST_F(ReviewPromptTest, PromptCountTwoNeverAndZeroSecondsRecordsNothing) {
  useStore({{"reviewPromptCount", qint64(2)}, {"reviewGoodSessions", qint64(5)},
            {"reviewProtectedSec", qint64(5000)}});
  EXPECT_FALSE(complete(600));
  EXPECT_FALSE(awaitTask(prompt.completeSession(0, time.now())));
  EXPECT_EQ(stored("reviewGoodSessions"), 6);
}

TEST_F(ReviewPromptTest, IssuesAndEarlierPromptsHoldTheReviewBack) {
  // An issue during the period: not counted.
  useStore({{"reviewGoodSessions", qint64(5)}, {"reviewProtectedSec", qint64(5000)}});
  time.advance(600s);
  const auto start = time.now() - 600s;
  awaitTask(prompt.noteIssue());
  EXPECT_EQ(stored("reviewLastIssueAt"), time.nowMs());
  // The issue was noted at the period's end, after its start, so the period is not counted.
  EXPECT_FALSE(awaitTask(prompt.completeSession(600, start)));
  EXPECT_EQ(stored("reviewGoodSessions"), 5);

  // An issue noted in the future blocks like a recent one.
  useStore({{"reviewGoodSessions", qint64(5)}, {"reviewProtectedSec", qint64(5000)},
            {"reviewLastIssueAt", time.nowMs() + 3600000}});
  // The period begins after the future issue, so it counts, but an issue later than now is still
  // recent.
  EXPECT_FALSE(awaitTask(prompt.completeSession(600, time.now() + 7200s)));

  // The same version was already asked; an empty version skips that rule.
  useStore({{"reviewGoodSessions", qint64(5)}, {"reviewProtectedSec", qint64(5000)},
            {"reviewLastPromptVersion", version}});
  EXPECT_FALSE(complete(600));
  version = "";
  // Every other rule passes here, so only the version rule decided the previous call.
  EXPECT_TRUE(complete(600));

  // A prompt within 120 days.
  useStore({{"reviewGoodSessions", qint64(5)}, {"reviewProtectedSec", qint64(5000)},
            {"reviewLastPromptAt", time.nowMs() - 1000}});
  EXPECT_FALSE(complete(600));
}

// A store whose answers the test chooses, counting what it is asked.
class FakeStoreReview : public StoreReview {
 public:
  bool available = true;
  bool questionFails = false;
  bool showFails = false;
  int questions = 0;
  int shown = 0;

  // A throw here reaches requestAutomatic when it awaits the task.
  QCoro::Task<bool> isAvailable() override {
    ++questions;
    if (questionFails) throw PlatformException("store_error", "no answer");
    co_return available;
  }
  QCoro::Task<void> requestReview() override {
    if (showFails) throw PlatformException("store_error", "could not show");
    ++shown;
    co_return;
  }
};

class AutomaticReviewTest : public ReviewPromptTest {
 protected:
  void SetUp() override {
    ReviewPromptTest::SetUp();
    Analytics::attachTestSink(&sink);
    // Only this prompt is switched on; prompts built inside the tests keep the build's setting.
    automatic.setAutomaticRequestEnabled(true);
  }
  void TearDown() override {
    Analytics::attachTestSink(nullptr);
    ReviewPromptTest::TearDown();
  }
  QStringList eventNames() const {
    QStringList names;
    for (const auto& [name, properties] : sink.events) names << name;
    return names;
  }
  QString storedText(const char* key) {
    auto open = Preferences::instance();
    auto p = awaitTask(std::move(open));
    return p->getString(key).value_or("");
  }

  FakeStoreReview store;
  testing::RecordingSink sink;
  ReviewPrompt automatic{time, [] { return QStringLiteral("1.4.2 (57)"); }, store};
};

TEST_F(AutomaticReviewTest, SwitchedOffAsksTheStoreNothing) {
  EXPECT_FALSE(ReviewPrompt::kAutomaticRequestEnabled);
  ReviewPrompt off{time, [] { return QStringLiteral("1.4.2 (57)"); }, store};
  awaitTask(off.requestAutomatic());
  EXPECT_EQ(store.questions, 0);
  EXPECT_TRUE(sink.events.empty());
  awaitTask(ReviewPrompt(time).requestAutomatic());  // the platform's stand-in, switched off
}

TEST_F(AutomaticReviewTest, AStoreThatCanShowItCountsTheRequestAndShowsIt) {
  awaitTask(automatic.requestAutomatic());
  EXPECT_EQ(stored("reviewPromptCount"), 1);
  EXPECT_EQ(stored("reviewLastPromptAt"), time.nowMs());
  EXPECT_EQ(storedText("reviewLastPromptVersion"), "1.4.2 (57)");
  EXPECT_EQ(store.shown, 1);
  EXPECT_EQ(eventNames(), QStringList{"review_prompt_requested"});
  EXPECT_EQ(sink.last("review_prompt_requested")["available"], true);

  // requestAutomatic checks no eligibility itself, so a second call counts again.
  awaitTask(automatic.requestAutomatic());
  EXPECT_EQ(stored("reviewPromptCount"), 2);
}

TEST_F(AutomaticReviewTest, AStoreThatCannotLogsFalseAndStoresNothing) {
  store.available = false;
  awaitTask(automatic.requestAutomatic());
  EXPECT_EQ(eventNames(), QStringList{"review_prompt_requested"});
  EXPECT_EQ(sink.last("review_prompt_requested")["available"], false);
  EXPECT_TRUE(prefs->Stored().empty());
  EXPECT_EQ(store.shown, 0);
}

TEST_F(AutomaticReviewTest, FailuresAfterTheQuestionAreLoggedAndAFailingQuestionIsNot) {
  store.questionFails = true;
  awaitTask(automatic.requestAutomatic());
  EXPECT_TRUE(sink.events.empty()) << "a failing question ends the request silently";

  store.questionFails = false;
  store.showFails = true;
  awaitTask(automatic.requestAutomatic());
  EXPECT_EQ(eventNames(), (QStringList{"review_prompt_requested", "review_prompt_failed"}));
  EXPECT_EQ(stored("reviewPromptCount"), 1) << "counted before the store failed to show it";

  sink.events.clear();
  store.showFails = false;
  // The count write now fails, so the request is logged as failed and requestReview is never
  // reached.
  prefs->FailWrite("disk_full");
  awaitTask(automatic.requestAutomatic());
  EXPECT_EQ(eventNames(), (QStringList{"review_prompt_requested", "review_prompt_failed"}));
  EXPECT_EQ(store.shown, 0) << "nothing shown when the count could not be written";
}

TEST_F(AutomaticReviewTest, ThePlatformStandInNeverOffersAReview) {
  ReviewPrompt standIn{time, [] { return QStringLiteral("1.4.2 (57)"); }};
  standIn.setAutomaticRequestEnabled(true);
  awaitTask(standIn.requestAutomatic());
  EXPECT_EQ(sink.last("review_prompt_requested")["available"], false);
  EXPECT_TRUE(prefs->Stored().empty());
}

}  // namespace
}  // namespace ostrel::ui
