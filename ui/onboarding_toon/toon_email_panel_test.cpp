#include "ui/onboarding_toon/toon_email_panel.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "ui/account/testing/account_test_env.h"
#include "ui/foundation/testing/build_assets.h"
#include "ui/foundation/testing/find_by_key.h"
#include "ui/foundation/testing/input.h"
#include "ui/foundation/testing/run_loop_until.h"
#include <qcoro/qcorosignal.h>
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/localization_scope.h"
#include "ui/onboarding_toon/toon_onboarding_model.h"
#include "ui/onboarding_toon/toon_panel_hosts.h"
#include "ui/theme/testing/ink.h"
#include "ui/theme/toon_buttons.h"

namespace ostrel::ui {
namespace {

using platform::prefs::Value;
using testing::findByKey;
using testing::hasKey;

class ToonEmailPanelTest : public testing::AccountTestEnv {
 protected:
  void SetUp() override {
    AccountTestEnv::SetUp();
    testing::useBuildAssetFolder();
    ToonEmailPanel::sendImpl = [this](QString address) -> QCoro::Task<EmailPrefsResult> {
      sent << address;
      if (holding) {
        auto released = qCoro(&release, &Observable::changed);
        co_await released;
      }
      co_return EmailPrefsResult{.ok = answerOk};
    };
  }
  void TearDown() override {
    ToonEmailPanel::sendImpl = nullptr;
    AccountTestEnv::TearDown();
  }

  // The panel with "userEmail" stored as `stored` (nothing when none).
  ToonEmailPanel* open(std::optional<QString> stored) {
    useBackend(stored ? platform::prefs::Values{{"userEmail", Value(*stored)}} : platform::prefs::Values{});
    start();
    host = std::make_unique<QWidget>();
    new LocalizationScope(host.get(), lookupAppLocalizations({"en", {}, {}}));
    host->resize(420, 720);
    auto* panel = new ToonEmailPanel({.palette = ToonPalette(false),
                                      .metrics = ToonMetrics(QSizeF(420, 720)),
                                      .onDone = [this] { ++done; },
                                      .onEvent = [this](const QVariantMap& event) { events << event; },
                                      .back = &back},
                                     host.get());
    panel->resize(380, 680);
    host->show();
    QCoreApplication::processEvents();
    return panel;
  }
  void submitTyped(ToonEmailPanel* panel, const QString& address) {
    findByKey<QLineEdit>(panel, "toon-email-field")->setText(address);
    testing::click(findByKey<QWidget>(panel, "toon-email-accept"));
  }
  // Runs the loop until the panel has left the sending phase and every
  // preference write is done.
  void settle(ToonEmailPanel* panel) {
    EXPECT_TRUE(testing::runLoopUntil([panel] { return panel->phase() != ToonEmailPanel::Phase::sending; }));
    storedPrefs();
  }
  QString errorText(ToonEmailPanel* panel) {
    auto* error = findByKey<QLabel>(panel, "toon-email-error");
    return error && error->isVisibleTo(panel) ? error->text() : QString();
  }

  std::unique_ptr<QWidget> host;
  Observable back;
  QStringList sent;
  bool answerOk = true;
  // While holding, an answer waits for `release`.
  bool holding = false;
  Observable release;
  int done = 0;
  QList<QVariantMap> events;
};

TEST_F(ToonEmailPanelTest, AddressCheck) {
  const std::pair<const char*, bool> cases[] = {
      {"a@b.cd", true},  {"  a@b.cd  ", true}, {"name.last@mail.example.org", true},
      {"@b.cd", false},  {"a@.cd", false},     {"a@b.cd.", false}, {"a@bcd", false},
      {"a b@c.d", false}, {"a.b@cd", false},   {"", false},        {"a@b.c\td", false},
  };
  for (const auto& [address, valid] : cases) EXPECT_EQ(ToonEmailPanel::valid(address), valid) << address;
}

TEST_F(ToonEmailPanelTest, InvalidAddressesStayInTheFormAndSendNothing) {
  ToonEmailPanel* panel = open(std::nullopt);
  for (const char* address : {"@b.cd", "a@.cd", "a@b.cd.", "a@bcd", "a b@c.d", "a.b@cd"}) {
    submitTyped(panel, address);
    EXPECT_EQ(errorText(panel), "Check the address — it should look like name@example.com") << address;
    EXPECT_EQ(panel->phase(), ToonEmailPanel::Phase::form) << address;
  }
  EXPECT_TRUE(sent.isEmpty());
}

TEST_F(ToonEmailPanelTest, BlankStoredAddressOpensTheField) {
  ToonEmailPanel* panel = open(QString("   "));
  EXPECT_EQ(panel->objectName(), "toon-email-form");
  auto* field = findByKey<QLineEdit>(panel, "toon-email-field");
  ASSERT_NE(field, nullptr);
  EXPECT_TRUE(field->isVisibleTo(panel));
  EXPECT_EQ(field->placeholderText(), "Your email");
  EXPECT_FALSE(hasKey(panel, "toon-email-address"));
  EXPECT_FALSE(hasKey(panel, "toon-email-useknown"));
  EXPECT_EQ(findByKey<QLabel>(panel, "toon-title")->text(), "Can Moki write to you?");
  EXPECT_EQ(QAccessible::queryAccessibleInterface(findByKey<QLabel>(panel, "toon-title"))->role(), QAccessible::Heading);
  EXPECT_EQ(findByKey<QAbstractButton>(panel, "toon-email-accept")->text(), "Yes, write to me");
  EXPECT_EQ(findByKey<QAbstractButton>(panel, "toon-email-later")->text(), "Not now");
}

TEST_F(ToonEmailPanelTest, OpensInTheFieldAndEnterSubmitsWhatWasTyped) {
  ToonEmailPanel* panel = open(std::nullopt);
  host->activateWindow();
  auto* field = findByKey<QLineEdit>(panel, "toon-email-field");
  ASSERT_TRUE(testing::runLoopUntil([&] { return field->hasFocus(); })) << "typing lands in the address at once";
  QTest::keyClicks(QApplication::focusWidget(), "me@example.com");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  settle(panel);
  EXPECT_EQ(sent, QStringList{"me@example.com"});
}

// The caret of the empty field, its hint and a typed (Latin) address all
// stand at the reading start, in either direction.
TEST_F(ToonEmailPanelTest, CaretHintAndAddressStandAtTheReadingStart) {
  ToonEmailPanel* panel = open(std::nullopt);
  auto* field = findByKey<QLineEdit>(panel, "toon-email-field");
  for (Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
    SCOPED_TRACE(direction == Qt::RightToLeft ? "right to left" : "left to right");
    host->setLayoutDirection(direction);
    field->clear();
    // Within the inner padding (14) and a little of the reading start's edge.
    const auto atStart = [field, direction](const QRect& drawn) {
      return direction == Qt::RightToLeft ? drawn.right() >= field->width() - 24 : drawn.left() <= 24;
    };
    const QRect hint = testing::inkOf(*field, QColor::fromRgb(0xFF55707A));
    ASSERT_FALSE(hint.isEmpty());
    EXPECT_TRUE(atStart(hint)) << "the hint";
    // Placed by the paint of the grab before.
    EXPECT_TRUE(atStart(field->inputMethodQuery(Qt::ImCursorRectangle).toRect())) << "the caret of the empty field";
    field->setText(QStringLiteral("moki@example.com"));
    const QRect typed = testing::inkOf(*field, ToonPalette(false).ink());
    ASSERT_FALSE(typed.isEmpty());
    EXPECT_TRUE(atStart(typed)) << "the address";
  }
}

TEST_F(ToonEmailPanelTest, KnownAddressBlockAndSwitchingToTheField) {
  ToonEmailPanel* panel = open(QString(" a@b.cd "));
  auto* block = findByKey<QWidget>(panel, "toon-email-address");
  ASSERT_NE(block, nullptr);
  EXPECT_TRUE(block->isVisibleTo(panel));
  EXPECT_EQ(block->accessibleName(), "Moki will write to a@b.cd");
  EXPECT_EQ(findByKey<QLabel>(block, "toon-email-writeto")->text(), "Moki will write to");
  EXPECT_EQ(findByKey<QLabel>(block, "toon-email-known")->text(), "a@b.cd");
  EXPECT_FALSE(findByKey<QWidget>(panel, "toon-email-field")->isVisibleTo(panel));

  host->activateWindow();
  QCoreApplication::processEvents();
  testing::click(findByKey<QWidget>(panel, "toon-email-useother"));
  auto* field = findByKey<QLineEdit>(panel, "toon-email-field");
  EXPECT_TRUE(field->isVisibleTo(panel));
  EXPECT_FALSE(block->isVisibleTo(panel));
  EXPECT_EQ(QApplication::focusWidget(), field);
  auto* useKnown = findByKey<QAbstractButton>(panel, "toon-email-useknown");
  EXPECT_EQ(useKnown->text(), "Use a@b.cd");
  submitTyped(panel, "bad");
  EXPECT_FALSE(errorText(panel).isEmpty());
  testing::click(useKnown);
  EXPECT_TRUE(block->isVisibleTo(panel));
  EXPECT_TRUE(errorText(panel).isEmpty()) << "switching clears the error";
}

TEST_F(ToonEmailPanelTest, AcceptingTheKnownAddressKeepsItAndRecordsConsent) {
  ToonEmailPanel* panel = open(QString("a@b.cd"));
  testing::click(findByKey<QWidget>(panel, "toon-email-accept"));
  settle(panel);
  EXPECT_EQ(sent, QStringList{"a@b.cd"});
  EXPECT_EQ(panel->phase(), ToonEmailPanel::Phase::done);
  EXPECT_EQ(panel->objectName(), "toon-email-done");
  const auto prefs = storedPrefs();
  EXPECT_EQ(prefs.at("userEmail"), Value(QString("a@b.cd")));
  EXPECT_EQ(prefs.at("emailOptinAsked"), Value(true));
  EXPECT_EQ(prefs.at("emailMarketing"), Value(true));
  ASSERT_EQ(events.size(), 1);
  EXPECT_EQ(events[0], (QVariantMap{{"action", "accept"}, {"address", "known"}, {"placement", "onboarding"}}));
  EXPECT_EQ(findByKey<QLabel>(panel, "toon-email-donetitle")->text(), "You're subscribed");
  EXPECT_EQ(findByKey<QLabel>(panel, "toon-email-donebody")->text(),
            "Moki will write to a@b.cd. Every letter has a one-tap unsubscribe link.");
  auto* finish = findByKey<QAbstractButton>(panel, "toon-email-finish");
  EXPECT_EQ(finish->text(), "Done");
  testing::click(finish);
  EXPECT_EQ(done, 1);
  emit back.changed();
  EXPECT_EQ(done, 2) << "back in the done view finishes too";
}

TEST_F(ToonEmailPanelTest, ATypedAddressReplacesTheStoredOne) {
  ToonEmailPanel* panel = open(QString("old@b.cd"));
  testing::click(findByKey<QWidget>(panel, "toon-email-useother"));
  submitTyped(panel, " new@b.cd ");
  settle(panel);
  EXPECT_EQ(sent, QStringList{"new@b.cd"});
  EXPECT_EQ(storedPrefs().at("userEmail"), Value(QString("new@b.cd")));
  ASSERT_EQ(events.size(), 1);
  EXPECT_EQ(events[0].value("address"), "typed");
}

TEST_F(ToonEmailPanelTest, ARefusedAnswerReturnsToTheFormWithTheFailure) {
  answerOk = false;
  ToonEmailPanel* panel = open(std::nullopt);
  submitTyped(panel, "a@b.cd");
  settle(panel);
  EXPECT_EQ(panel->phase(), ToonEmailPanel::Phase::form);
  EXPECT_EQ(errorText(panel), "Couldn't save it. Check the connection and try again.");
  EXPECT_TRUE(events.isEmpty());
  EXPECT_FALSE(storedPrefs().contains("emailOptinAsked"));
  answerOk = true;
  testing::click(findByKey<QWidget>(panel, "toon-email-accept"));
  settle(panel);
  EXPECT_EQ(panel->phase(), ToonEmailPanel::Phase::done) << "the user can submit again";
}

TEST_F(ToonEmailPanelTest, WithoutASessionTheRealRequestFails) {
  ToonEmailPanel::sendImpl = nullptr;  // ApiClient::emailPrefs, which sends nothing without a token
  ToonEmailPanel* panel = open(std::nullopt);
  submitTyped(panel, "a@b.cd");
  testing::runLoopUntil([&] { return panel->phase() == ToonEmailPanel::Phase::form; });
  EXPECT_EQ(errorText(panel), "Couldn't save it. Check the connection and try again.");
}

TEST_F(ToonEmailPanelTest, WhileSendingEverythingWaits) {
  holding = true;
  ToonEmailPanel* panel = open(std::nullopt);
  submitTyped(panel, "a@b.cd");
  EXPECT_EQ(panel->phase(), ToonEmailPanel::Phase::sending);
  auto* accept = findByKey<ToonMintButton>(panel, "toon-email-accept");
  EXPECT_TRUE(accept->busy());
  EXPECT_FALSE(accept->isEnabled());
  EXPECT_FALSE(findByKey<QWidget>(panel, "toon-email-later")->isEnabled());
  EXPECT_FALSE(findByKey<QWidget>(panel, "toon-email-field")->isEnabled());
  emit findByKey<QLineEdit>(panel, "toon-email-field")->returnPressed();  // a second submit
  testing::click(findByKey<QWidget>(panel, "toon-email-later"));
  emit back.changed();
  EXPECT_EQ(done, 0);
  EXPECT_TRUE(events.isEmpty());
  EXPECT_EQ(sent, QStringList{"a@b.cd"});
  emit release.changed();
  settle(panel);
  EXPECT_EQ(sent, QStringList{"a@b.cd"});
  EXPECT_EQ(panel->phase(), ToonEmailPanel::Phase::done);
}

TEST_F(ToonEmailPanelTest, AnAnswerAfterThePanelWentIsDropped) {
  holding = true;
  ToonEmailPanel* panel = open(std::nullopt);
  submitTyped(panel, "a@b.cd");
  delete panel;
  emit release.changed();
  QCoreApplication::processEvents();
  EXPECT_TRUE(events.isEmpty());
  EXPECT_FALSE(storedPrefs().contains("emailOptinAsked"));
}

TEST_F(ToonEmailPanelTest, NotNowAndBackInTheFormDecline) {
  ToonEmailPanel* panel = open(std::nullopt);
  testing::click(findByKey<QWidget>(panel, "toon-email-later"));
  ASSERT_EQ(events.size(), 1);
  EXPECT_EQ(events[0], (QVariantMap{{"action", "dismiss"}, {"placement", "onboarding"}}));
  EXPECT_EQ(done, 1);
  emit back.changed();
  EXPECT_EQ(events.size(), 2);
  EXPECT_EQ(done, 2);

  // A new back signal takes the listener; the old one is let go.
  Observable other;
  panel->setBackSignal(&other);
  emit back.changed();
  EXPECT_EQ(done, 2);
  emit other.changed();
  EXPECT_EQ(done, 3);
}

// The screen's host of the panel: done leaves, each decision goes to the
// model's log as "email_optin", back reaches the panel.
TEST_F(ToonEmailPanelTest, HostHandsDoneDecisionsAndBackOn) {
  useBackend({});
  start();
  QList<std::pair<QString, Json>> logged;
  ToonOnboardingModel model(nullptr, [&](const QString& name, Json properties) { logged.append({name, properties}); },
                            std::optional<QString>());
  host = std::make_unique<QWidget>();
  new LocalizationScope(host.get(), lookupAppLocalizations({"en", {}, {}}));
  QWidget* panel = toonEmailPanelHost(ToonPalette(false), ToonMetrics(QSizeF(420, 720)), [this] { ++done; }, &model,
                                      &back, host.get());
  panel->resize(380, 680);
  host->show();
  QCoreApplication::processEvents();
  testing::click(findByKey<QWidget>(panel, "toon-email-later"));
  EXPECT_EQ(done, 1);
  ASSERT_EQ(logged.size(), 1);
  EXPECT_EQ(logged[0].first, "email_optin");
  EXPECT_EQ(logged[0].second, Json::parse(R"({"action":"dismiss","placement":"onboarding"})"));
  emit back.changed();
  EXPECT_EQ(done, 2);
}

TEST_F(ToonEmailPanelTest, AnAddressThatLooksLikeMarkupShowsAsTyped) {
  ToonEmailPanel* panel = open(std::nullopt);
  submitTyped(panel, "<b>x</b>@y.zz");
  settle(panel);
  ASSERT_EQ(panel->phase(), ToonEmailPanel::Phase::done);
  auto* body = findByKey<QLabel>(panel, "toon-email-donebody");
  EXPECT_EQ(body->textFormat(), Qt::PlainText);
  EXPECT_EQ(body->text(), "Moki will write to <b>x</b>@y.zz. Every letter has a one-tap unsubscribe link.");

  ToonEmailPanel* known = open(QString("<a href='x'>me</a>@y.zz"));
  EXPECT_EQ(findByKey<QLabel>(known, "toon-email-known")->textFormat(), Qt::PlainText);
  EXPECT_EQ(findByKey<QLabel>(known, "toon-email-known")->text(), "<a href='x'>me</a>@y.zz");
}

}  // namespace
}  // namespace ostrel::ui
