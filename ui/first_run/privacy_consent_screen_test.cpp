/*
 * Checks the consent screen and its static acceptance sequence. The ConsentTest fixture wraps
 * every step in ConsentAcceptSteps so that it records its name into `calls` in order. It keeps the
 * real save over the in-memory preferences, and lets a test make init, push or the account hook
 * fail either at once or from the event loop. reportPending and syncBackend wait on a
 * PendingResult that is never completed, so the tests can show that the sequence does not wait on
 * them. The screen tests find widgets by key and check texts, sizes, the trust chip in both
 * directions, the fallback picture, scrolling and the link URLs.
 */
#include "ui/first_run/privacy_consent_screen.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QUrl>
#include <QTest>
#include <QTimer>
#include <stdexcept>

#include "ui/first_run/testing/first_run_env.h"
#include "ui/foundation/pending_result.h"
#include "ui/foundation/preference_keys.h"
#include "ui/foundation/testing/find_by_key.h"
#include "ui/foundation/testing/run_loop_until.h"
#include "ui/settings/app_config.h"
#include "ui/theme/asset_picture.h"

namespace ostrel::ui {
namespace {

using testing::awaitTask;
using testing::findByKey;

// Fails in its first run, before any suspension; the unreachable co_return is what makes this
// function a coroutine rather than a plain throwing function.
QCoro::Task<void> failsNow() {
  throw std::runtime_error("failed at once");
  co_return;
}

// Fails from the event loop, after the caller has begun to wait.
QCoro::Task<void> failsLater() {
  // The failure is delivered by a 1 ms single-shot timer on qApp, so the awaiting coroutine has
  // already suspended when fail() runs; the lambda is mutable so fail() can be called on the
  // captured value.
  PendingResult<void> later;
  QTimer::singleShot(1, qApp, [later]() mutable {
    later.fail(std::make_exception_ptr(std::runtime_error("failed later")));
  });
  auto wait = later.result();
  co_await wait;
}

// Every step recorded in its order, each answering as the test sets it.
class ConsentTest : public testing::FirstRunEnv {
 protected:
  // The opposite of what acceptance stores, from an earlier run.
  platform::prefs::Values initialPrefs() override {
    // Each value is the opposite of what acceptance stores (analytics true, ads false, decided
    // true), so the assertions on storedAtInit can only pass once save has written.
    return {{"consentAnalytics", false}, {"consentAds", true}, {"consentDecided", false}};
  }

  // Starts from defaults() and replaces every step with a recording one, keeping the real save
  // inside its wrapper; the result goes into the static acceptSteps, which TearDown resets to
  // defaults().
  void SetUp() override {
    FirstRunEnv::SetUp();
    ConsentAcceptSteps steps = ConsentAcceptSteps::defaults();
    auto save = steps.save;
    // The default save is captured by value and called after recording, so the consent really
    // reaches the preferences backend; note the parameter order is ads, then analytics.
    steps.save = [this, save](bool ads, bool analytics) {
      calls << "save";
      return save(ads, analytics);
    };
    steps.applyConsent = [this]() -> QCoro::Task<void> {
      calls << "applyConsent";
      co_return;
    };
    // Never finishes, because `never` is never completed; applyAccept still returns in the tests
    // only because it starts this step without awaiting it.
    steps.reportPending = [this]() -> QCoro::Task<int> {
      calls << "reportPending";
      auto wait = never.result();  // never completes
      co_await wait;
      co_return 0;
    };
    steps.analyticsInit = [this]() -> QCoro::Task<void> {
      calls << "init";
      // A snapshot of the backend taken as init begins, so a test can prove that all three consent
      // values were written before any analytics started.
      storedAtInit = prefsBackend->Stored();  // what the file holds as init starts
      // With no failure set, returns an already finished task; otherwise it returns the failure
      // chosen by the test (failsNow or failsLater), which the sequence must swallow.
      return failingInit ? failingInit() : QCoro::Task<void>([]() -> QCoro::Task<void> { co_return; }());
    };
    steps.requestPushPermission = [this]() -> QCoro::Task<void> {
      calls << "push";
      return failingPush ? failingPush() : QCoro::Task<void>([]() -> QCoro::Task<void> { co_return; }());
    };
    // Returns the fixture's accountId; an empty QString stands for no account, which makes the
    // sequence skip the hook.
    steps.accountId = [this] {
      calls << "accountId";
      return accountId;
    };
    steps.accountHook = [this](QString id) -> QCoro::Task<void> {
      calls << "hook:" + id;
      return failingHook ? failingHook() : QCoro::Task<void>([]() -> QCoro::Task<void> { co_return; }());
    };
    // Like reportPending, it waits forever; "sync" appearing in calls shows the step was started
    // even though it never completes.
    steps.syncBackend = [this]() -> QCoro::Task<void> {
      calls << "sync";
      auto wait = never.result();
      co_await wait;
    };
    PrivacyConsentScreen::acceptSteps = steps;
  }

  // Pushes a fresh screen as the navigator's first page; its callback only counts acceptances in
  // `accepted`.
  PrivacyConsentScreen* open(QString picture = QString::fromLatin1(PrivacyConsentScreen::kPicture)) {
    return show(new PrivacyConsentScreen([this] { ++accepted; }, std::move(picture)));
  }
  void tapAccept(PrivacyConsentScreen* screen) {
    findByKey<QPushButton>(screen, "privacy-consent-accept")->click();
  }
  // Until the acceptance sequence ran to its end (or failed).
  void settle() {
    // Twenty event-loop rounds plus a 20 ms wait, for tests that expect no callback and so cannot
    // wait for one to arrive.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    QTest::qWait(20);
  }

  // Public: the failure table names them by member pointer.
 public:
  QStringList calls;
  QString accountId;
  std::function<QCoro::Task<void>()> failingInit, failingPush, failingHook;
  // Never completed; both never-ending steps await its result.
  PendingResult<bool> never;
  platform::prefs::Values storedAtInit;
  int accepted = 0;
};

// Awaits applyAccept directly, with no screen. The expected order is save, applyConsent,
// reportPending started, init, push, accountId, hook with the id, and sync started.
TEST_F(ConsentTest, AcceptingStoresTheFixedChoicesBeforeAnyAnalyticsStarts) {
  accountId = "acc-7";
  awaitTask(PrivacyConsentScreen::applyAccept());
  // reportPending and syncBackend never complete, and hold nothing up.
  EXPECT_EQ(calls, (QStringList{"save", "applyConsent", "reportPending", "init", "push", "accountId", "hook:acc-7",
                                "sync"}));
  // All three values read true, false and true, the reverse of initialPrefs, so the write happened
  // before init.
  EXPECT_EQ(storedAtInit.at("consentAnalytics"), platform::prefs::Value(true));
  EXPECT_EQ(storedAtInit.at("consentAds"), platform::prefs::Value(false));
  EXPECT_EQ(storedAtInit.at("consentDecided"), platform::prefs::Value(true));
  EXPECT_TRUE(Consent::decided());
}

// Two runs on one fixture: the empty id leaves no "hook:" entry, "acc-1" gives "hook:acc-1", and
// sync is started in both runs.
TEST_F(ConsentTest, TheAccountHookRunsOnlyForAnAccount) {
  for (const QString& id : {QString(), QStringLiteral("acc-1")}) {
    SCOPED_TRACE(id.toStdString());
    calls.clear();
    accountId = id;
    awaitTask(PrivacyConsentScreen::applyAccept());
    EXPECT_EQ(calls.contains("hook:" + id), !id.isEmpty());
    EXPECT_TRUE(calls.contains("sync"));
  }
}

// Six cases, with init, push and hook each failing at once and later, all on the same screen
// instance.
TEST_F(ConsentTest, LaterFailuresAreSwallowedAndTheCallbackStillRuns) {
  struct Case {
    const char* name;
    std::function<QCoro::Task<void>()> ConsentTest::*slot;
    std::function<QCoro::Task<void>()> failure;
  };
  const Case cases[] = {
      {"init at once", &ConsentTest::failingInit, failsNow},   {"init later", &ConsentTest::failingInit, failsLater},
      {"push at once", &ConsentTest::failingPush, failsNow},   {"push later", &ConsentTest::failingPush, failsLater},
      {"hook at once", &ConsentTest::failingHook, failsNow},   {"hook later", &ConsentTest::failingHook, failsLater},
  };
  accountId = "acc-2";
  auto* screen = open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All three slots are cleared, then the one under test is set through its member pointer, so
    // exactly one step fails in each case.
    failingInit = failingPush = failingHook = nullptr;
    this->*c.slot = c.failure;
    calls.clear();
    const int before = accepted;
    tapAccept(screen);
    // Waits for the callback count to rise; exactly one more shows that the failure was swallowed
    // and that the tap ran one sequence.
    testing::runLoopUntil([&] { return accepted > before; });
    EXPECT_EQ(accepted, before + 1);
    EXPECT_TRUE(calls.contains("sync")) << "the sequence went on to its end";
  }
}

TEST_F(ConsentTest, AFailedWriteOrConsentEndsItWithoutTheCallback) {
  for (const char* failing : {"write", "applyConsent"}) {
    SCOPED_TRACE(failing);
    calls.clear();
    ConsentAcceptSteps steps = PrivacyConsentScreen::acceptSteps;
    // The "write" round makes the backend's writes fail, so save fails; the other round replaces
    // applyConsent with a step that records and then fails at once.
    if (std::string(failing) == "write") {
      prefsBackend->FailWrite(QStringLiteral("disk_full"));
    } else {
      steps.applyConsent = [this]() -> QCoro::Task<void> {
        calls << "applyConsent";
        return failsNow();
      };
      PrivacyConsentScreen::acceptSteps = steps;
    }
    auto* screen = open();
    tapAccept(screen);
    settle();
    // Neither round reaches the callback, init or sync, and the screen stays visible.
    EXPECT_EQ(accepted, 0);
    EXPECT_FALSE(calls.contains("init"));
    EXPECT_FALSE(calls.contains("sync"));
    EXPECT_TRUE(screen->isVisible()) << "the consent stays";
    // Writes are restored at the end of each round, so in the second round save succeeds and only
    // applyConsent fails.
    prefsBackend->FailWrite(std::nullopt);
  }
}

// Two clicks before the loop runs start two full sequences: each one saves and each one calls
// back.
TEST_F(ConsentTest, TwoQuickTapsRunTwoSequences) {
  auto* screen = open();
  tapAccept(screen);
  tapAccept(screen);
  testing::runLoopUntil([&] { return accepted == 2; });
  EXPECT_EQ(accepted, 2);
  EXPECT_EQ(calls.count("save"), 2);
}

// Checks the English catalogue's texts by widget key, the 54-pixel accept button spanning the
// 420-pixel window less 24 on each side, the 128-pixel picture and the 170-pixel glow.
TEST_F(ConsentTest, ShowsItsTextsPictureAndButton) {
  auto* screen = open();
  const struct {
    const char* key;
    const char* text;
  } texts[] = {
      {"privacy-consent-title", "We value your privacy"},
      {"privacy-consent-trust-text", "No activity logs · Encrypted"},
      {"privacy-consent-lead",
       "Ostrel is built to feel fast, smooth, and effortless. To make that possible, we collect only the minimum "
       "data we need — and nothing more."},
      {"privacy-consent-body2",
       "Your connection is encrypted through our own servers. We do not log your browsing or online activity. "
       "Limited connection metadata is retained for up to 30 days for security and reliability."},
  };
  for (const auto& [key, text] : texts) {
    auto* label = findByKey<QLabel>(screen, key);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QString::fromUtf8(text));
    // Plain text, so Qt does not treat any characters in a translation as rich-text markup.
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
  }
  EXPECT_EQ(findByKey<QPushButton>(screen, "privacy-consent-terms")->text(), "Terms of Service");
  EXPECT_EQ(findByKey<QPushButton>(screen, "privacy-consent-privacy")->text(), "Privacy Policy");
  auto* accept = findByKey<QPushButton>(screen, "privacy-consent-accept");
  EXPECT_EQ(accept->text(), "Accept");
  EXPECT_EQ(accept->height(), 54);
  EXPECT_EQ(accept->width(), 420 - 2 * 24);
  EXPECT_FALSE(screen->picture()->showsFallback());
  EXPECT_EQ(screen->picture()->width(), 128);
  EXPECT_EQ(findByKey<QWidget>(screen, "privacy-consent-glow")->size(), QSize(170, 170));
}

// The trust chip: a pill at its height, the lock before the text in
// reading order with the lock's inset on its own side.
TEST_F(ConsentTest, TheTrustChipIsAPillWithItsLockOnTheReadingSide) {
  // The lock sits 12 px from the leading edge. In right-to-left it is measured as width - 1 -
  // right() because QRect::right() is inclusive.
  for (Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
    SCOPED_TRACE(direction == Qt::RightToLeft ? "right to left" : "left to right");
    nav.navigator.setLayoutDirection(direction);
    auto* screen = open();
    auto* chip = findByKey<QWidget>(screen, "privacy-consent-trust");
    const QRect lock = findByKey<QWidget>(chip, "privacy-consent-lock")->geometry();
    const QRect text = findByKey<QWidget>(chip, "privacy-consent-trust-text")->geometry();
    if (direction == Qt::LeftToRight) {
      EXPECT_LT(lock.right(), text.left());
      EXPECT_EQ(lock.left(), 12);
    } else {
      EXPECT_GT(lock.left(), text.right());
      EXPECT_EQ(chip->width() - 1 - lock.right(), 12);
    }
    // Renders the chip onto a transparent image. Pixels near the corners, at (2,2) and (w-3,h-3),
    // stay transparent, which means the ends are round; the midpoints of the left and top edges
    // are fully opaque fill.
    QImage drawn(chip->size(), QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::transparent);
    chip->render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
    const int h = chip->height();
    EXPECT_EQ(qAlpha(drawn.pixel(2, 2)), 0) << "a round end, not a square corner";
    EXPECT_EQ(qAlpha(drawn.pixel(chip->width() - 3, h - 3)), 0);
    EXPECT_EQ(qAlpha(drawn.pixel(1, h / 2)), 255);
    EXPECT_EQ(qAlpha(drawn.pixel(chip->width() / 2, 1)), 255);
    // Removes the screen's route, so the next direction opens a new first page.
    nav.navigator.removeRoute(nav.navigator.currentRoute());
  }
}

// A missing file makes the picture show its fallback at 72 px and draw at least one pixel exactly
// in kGreen.
TEST_F(ConsentTest, AMissingPictureLeavesTheShieldIconInItsPlace) {
  auto* screen = open("assets/pet/no_such_picture.png");
  ASSERT_TRUE(screen->picture()->showsFallback());
  EXPECT_EQ(screen->picture()->size(), QSize(72, 72));
  const QImage drawn = screen->picture()->grab().toImage();
  bool green = false;
  for (int y = 0; y < drawn.height() && !green; ++y) {
    for (int x = 0; x < drawn.width() && !green; ++x) green = drawn.pixel(x, y) == 0xFF19B895;
  }
  EXPECT_TRUE(green) << "the shield in the accent green";
}

TEST_F(ConsentTest, InALowWindowTheContentScrollsAndTheButtonStaysWhole) {
  // 400 pixels high, lower than the fixture's 720: the accept button, mapped into navigator
  // coordinates, must lie fully inside, and the scroll area must have room to scroll.
  nav.navigator.resize(420, 400);
  auto* screen = open();
  QCoreApplication::processEvents();
  auto* accept = findByKey<QPushButton>(screen, "privacy-consent-accept");
  const QRect button(accept->mapTo(&nav.navigator, QPoint(0, 0)), accept->size());
  EXPECT_TRUE(QRect(0, 0, 420, 400).contains(button)) << button.y() << "+" << button.height();
  EXPECT_GT(screen->scrollArea()->verticalScrollBar()->maximum(), 0) << "the content scrolls";
}

TEST_F(ConsentTest, LinksOpenThePagesOfTheTextsLanguage) {
  const struct {
    const char16_t* language;
    const char* terms;
    const char* privacy;
  } cases[] = {{u"ru", "/ru/terms/", "/ru/privacy/"}, {u"de", "/terms/", "/privacy/"}, {u"en", "/terms/", "/privacy/"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(QString::fromUtf16(c.language).toStdString());
    scope->setCatalogue(language(c.language));
    opened.clear();
    auto* screen = open();
    findByKey<QPushButton>(screen, "privacy-consent-terms")->click();
    findByKey<QPushButton>(screen, "privacy-consent-privacy")->click();
    // Opening a link is a coroutine, so the test waits until the launcher has recorded both URLs,
    // in click order: terms, then privacy.
    testing::runLoopUntil([&] { return opened.size() == 2; });
    ASSERT_EQ(opened.size(), 2);
    const QUrl terms(opened[0]), privacy(opened[1]);
    EXPECT_EQ(terms.path(), c.terms);
    EXPECT_EQ(privacy.path(), c.privacy);
    EXPECT_EQ(terms.host(), QUrl(AppConfig::termsUrlFor("en")).host());
    EXPECT_EQ(terms.scheme(), "https");
    // Following a link leaves the screen as the current route and does not count as acceptance.
    EXPECT_EQ(nav.navigator.currentRoute()->content(), screen) << "the screen does not change";
    EXPECT_EQ(accepted, 0);
  }
}

}  // namespace
}  // namespace ostrel::ui
