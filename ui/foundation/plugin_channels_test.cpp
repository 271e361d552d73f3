/*
 * Tests the plug-in registry with in-process channels: the value, error and missing outcomes of
 * invokePlugin, the engine lookup serving names that tests did not install, and the single event
 * listener of a channel. The fixture installs `channel` as test_plugin before each test and
 * removes it afterwards, so the registry never keeps a pointer to a destroyed channel.
 */
#include "ui/foundation/plugin_channels.h"

#include <gtest/gtest.h>

#include "ui/foundation/platform_exception.h"
#include "ui/foundation/testing/qt_app.h"

namespace ostrel::ui {
namespace {

using platform::engine::PluginChannel;
using platform::engine::PluginResult;
using testing::awaitTask;

class PluginChannelsTest : public testing::QtAppTest {
 protected:
  void SetUp() override {
    // "echo" answers its arguments unchanged, so "hi" comes back as "hi".
    channel.SetMethod("echo", [](const QVariant& arguments) { return PluginResult::Value(arguments); });
    // An error result whose code and message must reach the PlatformException unchanged.
    channel.SetMethod("broken", [](const QVariant&) { return PluginResult::Error("io_failed", "disk gone"); });
    installPluginChannel("test_plugin", &channel);
  }
  void TearDown() override { installPluginChannel("test_plugin", nullptr); }

  PluginChannel channel;
};

TEST_F(PluginChannelsTest, ValuesErrorsAndMissingPlugins) {
  EXPECT_EQ(awaitTask(invokePlugin("test_plugin", "echo", QStringLiteral("hi"))).toString(), "hi");

  try {
    awaitTask(invokePlugin("test_plugin", "broken"));
    ADD_FAILURE() << "no failure";
  } catch (const PlatformException& e) {
    EXPECT_EQ(e.code(), "io_failed");
    EXPECT_EQ(e.message(), "disk gone");
  }
  // A method the channel lacks and an unknown plug-in both end in MissingPluginException, not in
  // PlatformException.
  EXPECT_THROW(awaitTask(invokePlugin("test_plugin", "nothing")), MissingPluginException);
  EXPECT_THROW(awaitTask(invokePlugin("no_such_plugin", "echo")), MissingPluginException);
}

PluginChannel* hostChannel = nullptr;
PluginChannel* FindInHost(void* context, const char* name) {
  // The context given to installPluginHost comes back unchanged on every lookup.
  EXPECT_EQ(context, &hostChannel);
  return QByteArray(name) == "host_plugin" ? hostChannel : nullptr;
}

TEST_F(PluginChannelsTest, HostLookupServesWhatTestsDoNotInstall) {
  PluginChannel host;
  host.SetMethod("where", [](const QVariant&) { return PluginResult::Value(QStringLiteral("host")); });
  hostChannel = &host;
  installPluginHost(&FindInHost, &hostChannel);
  EXPECT_EQ(awaitTask(invokePlugin("host_plugin", "where")).toString(), "host");
  // The installed test channel is still found first, even with a host lookup in place.
  EXPECT_EQ(findPluginChannel("test_plugin"), &channel);
  EXPECT_EQ(findPluginChannel("other"), nullptr);
  // Without a host lookup, only installed channels can be found.
  installPluginHost(nullptr, nullptr);
  EXPECT_EQ(findPluginChannel("host_plugin"), nullptr);
}

TEST_F(PluginChannelsTest, EventsReachTheOneListenerOfTheChannel) {
  // Sent while nobody listens; it reaches the listener as soon as one is set, ahead of later
  // events.
  channel.Emit("early", 1);  // sent before anybody listened
  QStringList heard;
  ASSERT_TRUE(listenToPlugin("test_plugin", [&](const QString& event, const QVariant& data) {
    heard << event + ':' + data.toString();
  }));
  channel.Emit("link", QStringLiteral("ostrel://x"));
  EXPECT_EQ(heard, (QStringList{"early:1", "link:ostrel://x"}));

  QStringList second;
  ASSERT_TRUE(listenToPlugin("test_plugin", [&](const QString& event, const QVariant&) { second << event; }));
  channel.Emit("again");
  EXPECT_EQ(heard.size(), 2) << "the new listener replaced the first";
  EXPECT_EQ(second, QStringList{"again"});

  // An empty function stops listening and still answers true, because the plug-in exists.
  ASSERT_TRUE(listenToPlugin("test_plugin", {}));
  EXPECT_FALSE(channel.HasEventListener());
  // False only because no channel is found under that name.
  EXPECT_FALSE(listenToPlugin("no_such_plugin", [](const QString&, const QVariant&) {}));
}

}  // namespace
}  // namespace ostrel::ui
