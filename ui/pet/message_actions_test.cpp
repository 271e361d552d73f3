/*
 * Tests the message actions against MessageTestEnv, whose opener collects URLs in env.opened and
 * answers env.opens, and whose center keeps stats by id. A table runs each kind of action with a
 * fresh environment and checks what was opened, whether m1 got actioned, the one click event with
 * segment s1 and bucket b1, and the refusal log line. Further tests check that the click comes
 * before the action, that the update action survives a throwing opener, and which links are
 * openable.
 */
#include "ui/pet/message_actions.h"

#include <gtest/gtest.h>

#include "ui/messages/testing/message_test_env.h"
#include "ui/records/deployment_settings.h"

namespace ostrel::ui {
namespace {

using testing::awaitTask;
using testing::messageOf;

TEST(MessageActionsTest, EachActionMarksAndOpensAsItShould) {
  struct Row {
    const char* name;
    const char* action;  // none: no "cta_action"
    const char* deeplink;
    bool opens;
    QStringList opened;
    bool actioned;
    bool refusedLine;
  };
  // The URL the update action opens, built from the deployment's web host.
  const QString download = "https://" + DeploymentSettings::current().webHost + "/download/";
  const Row rows[] = {
      {"update, opened", "update_store", "", true, {download}, true, false},
      {"update, not opened", "update_store", "", false, {download}, false, false},
      {"https link", "url", "https://example.com/offer", true, {"https://example.com/offer"}, true, false},
      {"https link the opener refuses", "url", "https://example.com/offer", false, {"https://example.com/offer"}, true, false},
      {"own scheme", "url", "ostrel://main", true, {"ostrel://main"}, true, false},
      {"own scheme, other case", "url", "OSTREL://main", true, {"ostrel://main"}, true, false},
      {"empty link", "url", "", true, {}, true, false},
      {"local file", "url", "file:///etc/passwd", true, {}, true, true},
      {"script", "url", "javascript:alert(1)", true, {}, true, true},
      {"mail", "url", "mailto:help@example.com", true, {}, true, true},
      {"plain http", "url", "http://example.com", true, {}, true, true},
      {"https without host", "url", "https:///offer", true, {}, true, true},
      {"another action", "share", "https://example.com/offer", true, {}, true, false},
      {"no action", nullptr, "https://example.com/offer", true, {}, true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh environment per row, so the opened list, stats and log lines start empty.
    testing::MessageTestEnv env;
    env.opens = row.opens;
    Json json = {{"id", "m1"}, {"deeplink", row.deeplink}};
    // A null action leaves "cta_action" out of the JSON.
    if (row.action) json["cta_action"] = row.action;
    awaitTask(runMessageAction(AppMessage::fromJson(json), *env.center, env.opener()));
    QStringList opened;
    for (const QUrl& uri : env.opened) opened << uri.toString();
    EXPECT_EQ(opened, row.opened);
    EXPECT_EQ(env.stat("m1").actioned, row.actioned);
    EXPECT_FALSE(env.stat("m1").dismissed);
    // Exactly one event per run, whatever the action.
    EXPECT_EQ(env.messageEvents(), QStringList{"message_click:m1"});
    const Json& click = env.sink.last("message_click");
    EXPECT_EQ(click.value("segment", std::string()), "s1");
    EXPECT_EQ(click.value("bucket", std::string()), "b1");
    const bool refused = !env.logLines.filter("message action: refused a link of scheme").isEmpty();
    EXPECT_EQ(refused, row.refusedLine) << env.logLines.join('\n').toStdString();
  }
}

TEST(MessageActionsTest, TheClickIsLoggedBeforeTheActionRuns) {
  testing::MessageTestEnv env;
  QStringList order;
  // The opener records how many events were logged when it ran; one means the click came first.
  MessageUrlOpener opener = [&](QUrl) -> QCoro::Task<bool> {
    order << QString::number(env.sink.events.size()) + " events when opened";
    co_return true;
  };
  awaitTask(runMessageAction(messageOf(R"({"id":"m2","cta_action":"url","deeplink":"https://example.com"})"),
                             *env.center, opener));
  EXPECT_EQ(order, QStringList{"1 events when opened"});
  EXPECT_EQ(env.sink.events.at(0).first, "message_click");
}

TEST(MessageActionsTest, UpdateActionMarksOnlyWhatOpenedAndSurvivesAFailingOpener) {
  testing::MessageTestEnv env;
  // The co_return after the throw is what makes the lambda a coroutine returning Task<bool>.
  MessageUrlOpener failing = [](QUrl) -> QCoro::Task<bool> {
    throw std::runtime_error("no handler");
    co_return true;
  };
  EXPECT_FALSE(awaitTask(AppMessage::performUpdateAction(failing, "u1", env.center.get())));
  EXPECT_FALSE(env.stat("u1").actioned);
  EXPECT_TRUE(awaitTask(AppMessage::performUpdateAction(env.opener(), "u1", env.center.get())));
  EXPECT_TRUE(env.stat("u1").actioned);
  // Only the second call's URL appears, because the throwing opener records nothing.
  EXPECT_EQ(env.opened, QList<QUrl>{QUrl(AppMessage::updateStoreUri())});
}

TEST(MessageActionsTest, OpenableLinks) {
  // "https:/offer" has no host, and "tg:" is a scheme the check does not accept.
  const std::pair<const char*, bool> rows[] = {
      {"https://example.com/offer", true}, {"HTTPS://EXAMPLE.COM", true}, {"ostrel://main", true},
      {"Ostrel://go/devices", true},       {"https:/offer", false},        {"http://example.com", false},
      {"mailto:a@b.c", false},             {"file:///etc/passwd", false},  {"javascript:alert(1)", false},
      {"tg://resolve?domain=x", false},    {"/relative", false},           {"", false},
  };
  for (const auto& [link, openable] : rows) {
    EXPECT_EQ(isOpenableMessageLink(QUrl(QString::fromUtf8(link))), openable) << link;
  }
}

}  // namespace
}  // namespace ostrel::ui
