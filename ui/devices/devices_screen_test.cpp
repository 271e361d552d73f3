/*
 * Drives DevicesScreen inside a test navigator against a loopback backend with a signed-in
 * account. Each test sets the replies for GET /api/devices and POST /api/devices/delete, opens the
 * screen, then reads state() and widgets found by object name. Gated replies hold a request open,
 * so a test can inspect the spinner or switch accounts before the answer arrives. Analytics events
 * go to a recording sink that each test can inspect.
 */
#include "ui/devices/devices_screen.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include "ui/account/testing/account_test_env.h"
#include "ui/api/testing/api_loopback_fixture.h"
#include "ui/foundation/snack_host.h"
#include "ui/foundation/testing/find_by_key.h"
#include "ui/foundation/testing/input.h"
#include "ui/foundation/testing/run_loop_until.h"
#include "ui/foundation/testing/test_navigator.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/localization_scope.h"
#include "ui/telemetry/testing/recording_analytics_sink.h"
#include "ui/theme/pet_theme.h"

namespace ostrel::ui {
namespace {

using testing::LoopbackGate;
using testing::LoopbackReply;
using testing::findByKey;
using testing::hasKey;
using testing::runLoopUntil;

class DevicesScreenTest : public testing::AccountTestEnvOn<testing::ApiLoopbackTest> {
 protected:
  void SetUp() override {
    AccountTestEnvOn::SetUp();
    start();
    signIn("acc-1", "tok", "A");  // limit 3, tier "pro", not blocked
    // The scope sits on the navigator, so every screen pushed onto it builds with the English
    // catalogue.
    new LocalizationScope(&nav.navigator, lookupAppLocalizations(LocaleCode::fromName(u"en")));
    applyPetTheme(&nav.navigator);
    nav.navigator.resize(420, 720);
    nav.navigator.show();
    auto* opener = new QWidget;
    // Pushed first so the devices screen always lies above another route and popping it leaves the
    // navigator on the opener.
    opener->setObjectName("opener");
    (void)nav.navigator.push(opener);
    // The sink is attached for each test and detached in TearDown, so events of one test never
    // reach another.
    Analytics::attachTestSink(&sink);
  }
  void TearDown() override {
    Analytics::attachTestSink(nullptr);
    AccountTestEnvOn::TearDown();
  }

  // `always` answers every list request the same way until it is called again, which is how the
  // table tests change the answer between cases.
  void answerList(const QByteArray& body) { primary.always("GET", "/api/devices", LoopbackReply::json(200, body)); }

  // Opens the screen and waits until its first load has ended.
  DevicesScreen& open() {
    screen = new DevicesScreen;
    // Events are processed once so the screen builds and starts its load; the wait then lasts
    // until loading is false, on the list or on the error view.
    closed = nav.navigator.push(screen);
    QCoreApplication::processEvents();
    EXPECT_TRUE(untilSettled());
    return *screen;
  }
  bool untilSettled() {
    return runLoopUntil([&] { return !screen->state().loading; });
  }
  int listRequests() { return primary.hits("GET", "/api/devices"); }

  struct Row {
    QString title;
    Icon icon;
    QRgb iconColour;
    QString status;
    QRgb statusColour;
    bool thisChip;
    QString trailing;  // "lock", "remove", "removing"
  };
  // Walks "devices-row-0", "devices-row-1", … and stops at the first row that is missing or not
  // visible to the screen, so the result follows the backend's order.
  QList<Row> rows() {
    QList<Row> out;
    for (int i = 0;; ++i) {
      QWidget* row = screen->findChild<QWidget*>(QStringLiteral("devices-row-%1").arg(i));
      if (row == nullptr || !row->isVisibleTo(screen)) break;
      Row r;
      auto* title = row->findChild<QWidget*>("devices-row-title");
      r.title = title ? title->property("text").toString() : QString();
      auto* icon = row->findChild<QLabel*>("devices-row-icon");
      r.icon = static_cast<Icon>(icon->property("icon").toInt());
      r.iconColour = icon->property("iconColour").value<QRgb>();
      auto* status = row->findChild<QLabel*>("devices-row-status");
      r.status = status->text();
      r.statusColour = status->property("chipColour").value<QRgb>();
      r.thisChip = row->findChild<QLabel*>("devices-row-this") != nullptr;
      // The lock is tested first, then the spinner, then the button; a row with none of them reads
      // as "".
      r.trailing = row->findChild<QWidget*>("devices-row-lock")       ? "lock"
                   : row->findChild<QWidget*>("devices-row-removing") ? "removing"
                   : row->findChild<QWidget*>("devices-row-remove")   ? "remove"
                                                                       : "";
      out << r;
    }
    return out;
  }

  QString headerText() {
    auto* text = findByKey<QLabel>(screen, "devices-header-text");
    return text ? text->text() : QString();
  }
  // Null when the row does not exist or has no remove button, as for the current device.
  QToolButton* removeButton(int row) {
    QWidget* r = screen->findChild<QWidget*>(QStringLiteral("devices-row-%1").arg(row));
    return r ? r->findChild<QToolButton*>("devices-row-remove") : nullptr;
  }
  // The confirmation dialog shows as the navigator's top route, so its content is the dialog.
  QWidget* dialog() { return nav.navigator.currentRoute()->content(); }

  testing::TestNavigator nav;
  testing::RecordingSink sink;
  QPointer<DevicesScreen> screen;
  std::optional<PendingResult<QVariant>> closed;
};


TEST_F(DevicesScreenTest, ListAnswersShowTheirHeaderAndRows) {
  // Icon colours follow deviceIconColour, chip colours the screen's kActiveChip and kInactiveChip.
  const QRgb green = 0xFF19B895, grey = 0xFFA8BBC9, activeChip = 0xFF0E8F73, inactiveChip = 0xFFF5A623;
  struct Case {
    const char* answer;
    QString header;
    QList<Row> rows;
    bool empty;
  };
  // Worked case: the entries 7 and "x" are dropped, leaving five rows; " Windows 11 laptop " is
  // trimmed and gets the laptop; `"active":"true"` as text reads as not active; the nameless
  // current device reads "This device" with the phone and the lock. Elsewhere 998.7 shows 998, and
  // 999 shows as unlimited.
  const Case cases[] = {
      {R"({"limit":3})", "Your plan is active on up to 3 device(s) at a time.", {}, true},
      {R"({"devices":[]})", "Your plan is active on up to 1 device(s) at a time.", {}, true},
      {R"({"devices":[],"limit":999})", "This account has no limit on the number of devices.", {}, true},
      {R"({"devices":[],"limit":998.7})", "Your plan is active on up to 998 device(s) at a time.", {}, true},
      {R"({"devices":[7,{"device_id":"w","name":" Windows 11 laptop ","active":true},"x",
                      {"device_id":"c","name":"windows box","active":true,"current":true},
                      {"device_id":"o","name":"windows box","active":"true"},
                      {"device_id":"n","current":true},
                      {"device_id":"m","name":"<b>x</b>","active":false}],"limit":5})",
       "Your plan is active on up to 5 device(s) at a time.",
       {{"Windows 11 laptop", Icon::laptop, green, "Active", activeChip, false, "remove"},
        {"windows box", Icon::phone, green, "Active", activeChip, true, "lock"},
        {"windows box", Icon::device, grey, "Not active", inactiveChip, false, "remove"},
        {"This device", Icon::phone, grey, "Not active", inactiveChip, true, "lock"},
        {"<b>x</b>", Icon::device, grey, "Not active", inactiveChip, false, "remove"}},
       false},
      {R"({"devices":[{"device_id":"z"}]})", "Your plan is active on up to 1 device(s) at a time.",
       {{"Devices", Icon::device, grey, "Not active", inactiveChip, false, "remove"}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    answerList(c.answer);
    open();
    EXPECT_TRUE(hasKey(screen, "devices-list"));
    EXPECT_EQ(headerText(), c.header);
    EXPECT_EQ(hasKey(screen, "devices-empty"), c.empty);
    if (c.empty) EXPECT_EQ(findByKey<QLabel>(screen, "devices-empty")->text(), "No devices yet.");
    const QList<Row> shown = rows();
    ASSERT_EQ(shown.size(), c.rows.size());
    for (qsizetype i = 0; i < shown.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(shown[i].title, c.rows[i].title);
      EXPECT_EQ(shown[i].icon, c.rows[i].icon);
      EXPECT_EQ(shown[i].iconColour, c.rows[i].iconColour);
      EXPECT_EQ(shown[i].status, c.rows[i].status);
      EXPECT_EQ(shown[i].statusColour, c.rows[i].statusColour);
      EXPECT_EQ(shown[i].thisChip, c.rows[i].thisChip);
      EXPECT_EQ(shown[i].trailing, c.rows[i].trailing);
    }
    // Popped so each case opens a fresh screen with its own first load.
    nav.navigator.pop();
  }
  // Names are shown as written, never as markup.
  answerList(R"({"devices":[{"device_id":"m","name":"<b>x</b>"}]})");
  open();
  // Every label with text on the screen must use plain text, not just the row title.
  for (QLabel* label : screen->findChildren<QLabel*>()) {
    if (!label->text().isEmpty()) EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
  }
}

TEST_F(DevicesScreenTest, TheLoadBringsTheSessionsBlockedFlagInLine) {
  struct Case {
    const char* answer;
    bool blocked;
    qint64 limit;
    QString tier;
  };
  // The cases run in order on one session that starts with limit 3, tier "pro" and not blocked.
  // The third case, with no current device, therefore still reads the 5 and "pro" stored by the
  // second; the fourth blocks while keeping them, since its answer gives no limit or tier.
  const Case cases[] = {
      // The current device not active blocks; an active one lifts it.
      {R"({"devices":[{"device_id":"c","current":true,"active":false}],"limit":4,"tier":"plus"})", true, 4, "plus"},
      {R"({"devices":[{"device_id":"c","current":true,"active":true}],"limit":5,"tier":"pro"})", false, 5, "pro"},
      // No device marked current: nothing stored.
      {R"({"devices":[{"device_id":"c","active":false}],"limit":9,"tier":"max"})", false, 5, "pro"},
      // Without limit and tier the session keeps its own.
      {R"({"devices":[{"device_id":"c","current":true,"active":false}]})", true, 5, "pro"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    answerList(c.answer);
    open();
    // The sync runs after the list is shown, so the test waits for the account's values and not
    // just for loading to end.
    ASSERT_TRUE(runLoopUntil([&] {
      return Account::deviceBlocked() == c.blocked && Account::deviceLimit() == c.limit &&
             Account::deviceTier() == c.tier;
    }));
    EXPECT_EQ(Account::deviceBlocked(), c.blocked);
    EXPECT_EQ(Account::deviceLimit(), c.limit);
    EXPECT_EQ(Account::deviceTier(), c.tier);
    nav.navigator.pop();
  }
}

TEST_F(DevicesScreenTest, AFailedLoadShowsTheErrorViewAndRenewLoadsAgainThroughTheSpinner) {
  // Both primary and fallback fail, so no answer of any backend reaches the load.
  primary.always("GET", "/api/devices", LoopbackReply::json(500, R"({"error":"boom"})"));
  fallback.always("GET", "/api/devices", LoopbackReply::json(500, R"({"error":"boom"})"));
  open();
  ASSERT_TRUE(hasKey(screen, "devices-error"));
  EXPECT_EQ(findByKey<QLabel>(screen, "devices-error-text")->text(), "Couldn't load devices. Check your connection.");
  EXPECT_FALSE(hasKey(screen, "devices-list"));

  // The gate holds the next reply, so the spinner view can be seen before the answer arrives.
  auto gate = std::make_shared<LoopbackGate>();
  LoopbackReply held = LoopbackReply::json(200, R"({"devices":[],"limit":2})");
  held.headGate = gate;
  primary.always("GET", "/api/devices", held);
  findByKey<QPushButton>(screen, "devices-retry")->click();
  // The click sets loading at once, before any event has been processed.
  EXPECT_TRUE(screen->state().loading);
  QCoreApplication::processEvents();
  EXPECT_TRUE(hasKey(screen, "devices-loading"));
  EXPECT_FALSE(hasKey(screen, "devices-error"));
  gate->open();
  ASSERT_TRUE(untilSettled());
  EXPECT_EQ(headerText(), "Your plan is active on up to 2 device(s) at a time.");
}

TEST_F(DevicesScreenTest, ALoadWhoseSessionChangedEndsInTheErrorView) {
  auto gate = std::make_shared<LoopbackGate>();
  LoopbackReply held = LoopbackReply::json(200, R"({"devices":[{"device_id":"c","current":true}],"limit":7})");
  held.headGate = gate;
  primary.always("GET", "/api/devices", held);
  screen = new DevicesScreen;
  closed = nav.navigator.push(screen);
  // The test waits until the request has gone out, then switches accounts before the held answer
  // arrives.
  ASSERT_TRUE(runLoopUntil([&] { return listRequests() == 1; }));
  signIn("acc-2", "tok-2", "B");
  gate->open();
  ASSERT_TRUE(untilSettled());
  EXPECT_TRUE(screen->state().error);
  EXPECT_TRUE(hasKey(screen, "devices-error"));
  EXPECT_FALSE(Account::deviceBlocked()) << "the old session's answer stores nothing";
  EXPECT_EQ(Account::deviceLimit(), 3);
}

TEST_F(DevicesScreenTest, RemovalAsksFirstAndReloadsAfterIt) {
  answerList(R"({"devices":[{"device_id":"c","current":true,"active":true},{"device_id":"d2","name":"Tablet"}]})");
  open();
  primary.always("POST", "/api/devices/delete", LoopbackReply::json(200, R"({"ok":true})"));

  // "Cancel" and a click outside send nothing.
  removeButton(1)->click();
  EXPECT_EQ(dialog()->objectName(), "devices-remove-dialog");
  findByKey<QPushButton>(dialog(), "devices-remove-cancel")->click();
  removeButton(1)->click();
  // A click near the corner of the route, outside the dialog, closes it just as "Cancel" does.
  testing::click(nav.navigator.currentRoute(), QPoint(4, 4));
  QCoreApplication::processEvents();
  EXPECT_EQ(nav.navigator.currentRoute()->content(), screen.data());
  EXPECT_EQ(primary.hits("POST", "/api/devices/delete"), 0);
  EXPECT_FALSE(screen->state().removingDeviceId);

  // Confirmed: the request carries the id, then the list loads again.
  removeButton(1)->click();
  auto* dialogText = findByKey<QLabel>(dialog(), "devices-remove-dialog-body");
  EXPECT_EQ(dialogText->text(), "It will be signed out and won't connect until it signs in again.");
  findByKey<QPushButton>(dialog(), "devices-remove-confirm")->click();
  // The id is recorded as soon as confirmation is clicked, before any reply comes back.
  EXPECT_EQ(screen->state().removingDeviceId, "d2");
  // Two list requests: the first load and the reload that follows the confirmed deletion.
  ASSERT_TRUE(runLoopUntil([&] { return listRequests() == 2 && !screen->state().loading; }));
  const QList<testing::LoopbackRequest> sent = primary.requests();
  auto post = std::find_if(sent.begin(), sent.end(), [](const auto& r) { return r.method == "POST"; });
  ASSERT_NE(post, sent.end());
  EXPECT_EQ(post->path(), "/api/devices/delete");
  // The body is compared as parsed JSON, so key order and spacing do not matter.
  EXPECT_EQ(Json::parse(post->body.toStdString()), Json::parse(R"({"device_id":"d2"})"));
  EXPECT_EQ(nav.navigator.snackHost()->text(), "Device removed");
  EXPECT_EQ(sink.last("device_removed"), Json::parse(R"({"current":false})"));
  EXPECT_FALSE(screen->state().removingDeviceId);
}

TEST_F(DevicesScreenTest, ARemovalRunsAloneAndAFailureIsTold) {
  answerList(R"({"devices":[{"device_id":"a","name":"A"},{"device_id":"b","name":"B"}]})");
  open();
  auto gate = std::make_shared<LoopbackGate>();
  LoopbackReply held = LoopbackReply::json(200, R"({"ok":false})");
  held.headGate = gate;
  primary.always("POST", "/api/devices/delete", held);
  removeButton(0)->click();
  findByKey<QPushButton>(dialog(), "devices-remove-confirm")->click();
  QCoreApplication::processEvents();
  QList<Row> shown = rows();
  ASSERT_EQ(shown.size(), 2);
  EXPECT_EQ(shown[0].trailing, "removing");
  ASSERT_NE(removeButton(1), nullptr);
  // The other row keeps its button, but the button stays disabled while the first removal runs.
  EXPECT_FALSE(removeButton(1)->isEnabled());
  gate->open();
  ASSERT_TRUE(runLoopUntil([&] { return !screen->state().removingDeviceId; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(nav.navigator.snackHost()->text(), "Couldn't remove the device. Try again.");
  EXPECT_TRUE(removeButton(0)->isEnabled());
  EXPECT_EQ(listRequests(), 1) << "a failed removal leaves the list as it was";
  // A failed removal logs no analytics event.
  EXPECT_TRUE(sink.events.empty());
}

TEST_F(DevicesScreenTest, ARemovalWhoseSessionChangedSaysNothingAndStopsSpinning) {
  answerList(R"({"devices":[{"device_id":"a","name":"A"}]})");
  open();
  auto gate = std::make_shared<LoopbackGate>();
  LoopbackReply held = LoopbackReply::json(200, R"({"ok":true})");
  held.headGate = gate;
  primary.always("POST", "/api/devices/delete", held);
  removeButton(0)->click();
  findByKey<QPushButton>(dialog(), "devices-remove-confirm")->click();
  // The test waits until the POST has gone out, then switches accounts so the answer arrives for a
  // session that is no longer current.
  ASSERT_TRUE(runLoopUntil([&] { return primary.hits("POST", "/api/devices/delete") == 1; }));
  signIn("acc-2", "tok-2", "B");
  gate->open();
  ASSERT_TRUE(runLoopUntil([&] { return !screen->state().removingDeviceId; }));
  QCoreApplication::processEvents();
  // A stale removal shows no message, logs no event, does not reload, and its row returns to an
  // enabled remove button.
  EXPECT_FALSE(nav.navigator.snackHost()->isShowing());
  EXPECT_TRUE(sink.events.empty());
  EXPECT_EQ(listRequests(), 1);
  ASSERT_EQ(rows().size(), 1);
  EXPECT_EQ(rows()[0].trailing, "remove");
  EXPECT_TRUE(removeButton(0)->isEnabled());
}

TEST_F(DevicesScreenTest, DeleteDeviceForSessionAnswersByTheBackendAndTheSession) {
  struct Case {
    const char* body;
    bool changeSession;
    DeviceDeleteOutcome outcome;
  };
  // Only the JSON boolean true counts as deleted, so `"ok":"true"` fails; once the session
  // changes, the outcome is staleSession whatever the backend said.
  for (const Case& c : {Case{R"({"ok":true})", false, DeviceDeleteOutcome::deleted},
                        Case{R"({"ok":false})", false, DeviceDeleteOutcome::failed},
                        Case{R"({"ok":"true"})", false, DeviceDeleteOutcome::failed},
                        Case{R"({"ok":true})", true, DeviceDeleteOutcome::staleSession},
                        Case{R"({"ok":false})", true, DeviceDeleteOutcome::staleSession}}) {
    SCOPED_TRACE(c.body);
    primary.always("POST", "/api/devices/delete", LoopbackReply::json(200, c.body));
    const auto session = Account::captureSession();
    ASSERT_TRUE(session);
    auto run = deleteDeviceForSession(*session, "x");
    // The switch happens after the task has started but before it is awaited, so the answer
    // arrives for the new session.
    if (c.changeSession) signIn("acc-2", "tok-2", "B");
    EXPECT_EQ(testing::awaitTask(std::move(run)), c.outcome);
    // The original account signs in again so the next case captures the first session afresh.
    signIn("acc-1", "tok", "A");
  }
}

}  // namespace
}  // namespace ostrel::ui
