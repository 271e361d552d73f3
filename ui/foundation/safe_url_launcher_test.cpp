/*
 * Tests safeLaunchUrl against a fake url_launcher plug-in channel, installed in SetUp and removed
 * in TearDown. The fake records each address and mode it receives and returns whatever `answer`
 * holds. Tests can therefore tell what reached the launcher and steer its reply. launch runs the
 * coroutine to its end through awaitTask.
 */
#include "ui/foundation/safe_url_launcher.h"

#include <gtest/gtest.h>

#include <QVariantMap>

#include "platform/engine/plugin_channel.h"
#include "ui/foundation/plugin_channels.h"
#include "ui/foundation/testing/qt_app.h"

namespace ostrel::ui {
namespace {

using platform::engine::PluginResult;

class SafeLaunchUrlTest : public testing::QtAppTest {
 protected:
  void SetUp() override {
    launcher.SetMethod("launchUrl", [this](const QVariant& arguments) {
      const QVariantMap map = arguments.toMap();
      opened.append(map.value("url").toString());
      modes.append(map.value("mode").toString());
      // Returns the fixture's current `answer`, so a test can change the reply between launches.
      return answer;
    });
    installPluginChannel("url_launcher", &launcher);
  }
  void TearDown() override { installPluginChannel("url_launcher", nullptr); }

  bool launch(const QString& url) { return testing::awaitTask(safeLaunchUrl(QUrl(url))); }

  platform::engine::PluginChannel launcher;
  PluginResult answer = PluginResult::Value(true);
  QStringList opened;
  QStringList modes;
};

TEST_F(SafeLaunchUrlTest, OpensHttpsMailtoAndOwnLinksInTheExternalProgram) {
  EXPECT_TRUE(launch("https://ostrel.app/privacy/"));
  EXPECT_TRUE(launch("mailto:support@ostrel.app?subject=Help"));
  // The scheme matches without regard to case, and the address handed on carries the lower-case
  // scheme.
  EXPECT_TRUE(launch("OSTREL://connect"));
  EXPECT_EQ(opened, (QStringList{"https://ostrel.app/privacy/", "mailto:support@ostrel.app?subject=Help",
                                 "ostrel://connect"}));
  EXPECT_EQ(modes, (QStringList{"externalApplication", "externalApplication", "externalApplication"}));
}

TEST_F(SafeLaunchUrlTest, RefusesOtherSchemesWithoutAskingTheLauncher) {
  // Each is refused on its own ground: an unlisted scheme, plain http, a relative path, https
  // without a host, an empty string, or mailto with no recipient.
  const char* refused[] = {"file:///etc/passwd", "javascript:x",   "http://ostrel.app/", "tg://resolve?domain=x",
                           "ms-settings:",       "relative/path", "https:///nohost",    "",
                           "mailto:",            "data:text/html,<b>x</b>"};
  for (const char* url : refused) EXPECT_FALSE(launch(url)) << url;
  // Refused addresses never reach the fake, so it recorded nothing.
  EXPECT_TRUE(opened.isEmpty());
}

TEST_F(SafeLaunchUrlTest, AnyFailureOfTheLauncherAnswersFalse) {
  answer = PluginResult::Value(false);
  EXPECT_FALSE(launch("https://example.org/"));
  answer = PluginResult::Error("no_handler", "nothing opens this");
  EXPECT_FALSE(launch("https://example.org/"));
  // A non-boolean answer counts as failure even when it reads as yes.
  answer = PluginResult::Value(QString("yes"));
  EXPECT_FALSE(launch("https://example.org/"));

  // A throwing handler must still come back as false, through the catch in safeLaunchUrl.
  launcher.SetMethod("launchUrl", [](const QVariant&) -> PluginResult { throw std::runtime_error("launcher broke"); });
  EXPECT_FALSE(launch("https://example.org/"));

  // With the channel removed, the plug-in call cannot be answered; that too ends as false.
  installPluginChannel("url_launcher", nullptr);  // no plug-in at all
  EXPECT_FALSE(launch("https://example.org/"));
}

}  // namespace
}  // namespace ostrel::ui
